// The object mask's edge kernels: the vector variant against the portable one, bit for bit, over
// row lengths that leave every tail length and over every alignment of the rows in a vector.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/analysis/EdgeKernels.h"

namespace mq {
namespace ostrel {
namespace {

using detail::KernelIsa;
using detail::kEdgeRowCapacity;

// Shifts run from 0 to 15, which covers each byte offset within a 16-byte SSE2 vector. The rows
// are longer by the same amount, so a full row still fits at the largest shift.
constexpr int kMaxShift = 16;

// Three rows of grey and edge bytes at one shift from a 64-byte boundary.
struct RowBlock {
    alignas(64) uint8_t grey[3][kEdgeRowCapacity + kMaxShift];
    alignas(64) uint8_t edge[3][kEdgeRowCapacity + kMaxShift];

    // Fills the padding as well, so that a row read at any shift sees the same kind of data.
    // Patterns 1 and 2 draw nothing from the generator.
    void fill(std::mt19937& random, int pattern) {
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> dim(0, 6);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < kEdgeRowCapacity + kMaxShift; ++c) {
                // Random; the strongest gradients (alternating 0 and 255); flat saturation; and
                // dim bytes, whose values straddle the lower clamp.
                switch (pattern) {
                    case 0:
                        grey[r][c] = static_cast<uint8_t>(byte(random));
                        edge[r][c] = static_cast<uint8_t>(byte(random));
                        break;
                    case 1:
                        grey[r][c] = static_cast<uint8_t>(((c + r) % 2) * 255);
                        edge[r][c] = 255;
                        break;
                    case 2:
                        grey[r][c] = 255;
                        edge[r][c] = 255;
                        break;
                    default:
                        // For flat bytes the blur gives 14 * value >> 4: a value of 2 yields 1,
                        // which is raised to the lower clamp of 2, while 6 yields 5 and passes
                        // unchanged.
                        grey[r][c] = static_cast<uint8_t>(dim(random));
                        edge[r][c] = static_cast<uint8_t>(dim(random));
                        break;
                }
            }
        }
    }
};

// One run's result: the whole output buffer including its padding, and the running maximum after
// the row.
struct RawRow {
    std::vector<uint8_t> out;
    int largest;
};

// Columns begin up to but not including end are counted from the shifted pointers, so column c
// lands in out[shift + c]. The maximum passed in is the starting value that the kernel may raise.
RawRow rawRow(KernelIsa isa, const RowBlock& block, int shift, int begin, int end, int largest) {
    const uint8_t* const grey[3] = {block.grey[0] + shift, block.grey[1] + shift, block.grey[2] + shift};
    const uint8_t* const edge[3] = {block.edge[0] + shift, block.edge[1] + shift, block.edge[2] + shift};
    // Prefilled with 7, so a write outside the requested columns changes a byte that the callers
    // compare.
    RawRow row{std::vector<uint8_t>(kEdgeRowCapacity + kMaxShift, 7), largest};
    EXPECT_TRUE(detail::rawMapRowWith(isa, grey, edge, begin, end, row.out.data() + shift, row.largest));
    return row;
}

// Whether the processor runs the vector variants, which these kernels then have.
bool hasSse2() { return detail::runsKernelIsa(KernelIsa::Sse2); }

TEST(EdgeKernels, RawMapRowVectorMatchesPortableOverLengthsAndAlignments) {
    if (!hasSse2()) GTEST_SKIP() << "no vector variant in this build";
    std::mt19937 random(99);
    RowBlock block;
    for (int pattern = 0; pattern < 4; ++pattern) {
        block.fill(random, pattern);
        for (int shift = 0; shift < kMaxShift; ++shift) {
            // The columns start at 1 or later, and the full row below ends one short of the
            // capacity, which leaves a neighbouring column on both sides.
            for (int begin : {1, 2, 7, 9}) {
                // From an empty range up to two 16-byte vectors and a tail of 8, so each tail
                // length from 0 to 15 occurs both alone and after a full vector.
                for (int count = 0; count <= 40; ++count) {
                    const int end = begin + count;
                    // 2 is the lower clamp, so the maximum then comes from the row itself. 200 has
                    // to survive a row whose own maximum is lower and give way to one that is
                    // higher.
                    for (int largest : {2, 200}) {
                        SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " shift " << shift << " columns "
                                                          << begin << " .. " << end << " from " << largest);
                        const RawRow portable = rawRow(KernelIsa::Portable, block, shift, begin, end, largest);
                        const RawRow vector = rawRow(KernelIsa::Sse2, block, shift, begin, end, largest);
                        // Compares the complete buffers, so a vector store that spills past the
                        // last column fails here too.
                        ASSERT_EQ(vector.out, portable.out);
                        ASSERT_EQ(vector.largest, portable.largest);
                    }
                }
            }
            const RawRow portable = rawRow(KernelIsa::Portable, block, shift, 1, kEdgeRowCapacity - 1, 2);
            const RawRow vector = rawRow(KernelIsa::Sse2, block, shift, 1, kEdgeRowCapacity - 1, 2);
            ASSERT_EQ(vector.out, portable.out) << "pattern " << pattern << " full row, shift " << shift;
            ASSERT_EQ(vector.largest, portable.largest);
        }
    }
}

TEST(EdgeKernels, RawMapRowStaysWithinItsColumnsAndClampsToTwoAndTwoFiftyFive) {
    std::mt19937 random(5);
    RowBlock block;
    block.fill(random, 2);  // flat 255: no gradient, and the blur's weights add up to 14
    const RawRow flat = rawRow(KernelIsa::Portable, block, 0, 3, 20, 2);
    for (int c = 0; c < kEdgeRowCapacity + kMaxShift; ++c) {
        // The blur gives 3570 >> 4 = 223 in columns 3 to 19; the bytes on either side keep the
        // prefilled 7.
        EXPECT_EQ(flat.out[c], c >= 3 && c < 20 ? (14 * 255) >> 4 : 7) << c;
    }
    EXPECT_EQ(flat.largest, (14 * 255) >> 4);

    // A dark row above a bright one: strength 4 * 255 on top of the blur, far above 255.
    std::fill(std::begin(block.grey[0]), std::end(block.grey[0]), uint8_t{0});
    // The maximum is expected to be 255 as well, so it is taken from the clamped bytes and not
    // from the raw strength.
    const RawRow step = rawRow(KernelIsa::Portable, block, 0, 3, 20, 2);
    for (int c = 3; c < 20; ++c) EXPECT_EQ(step.out[c], 255) << c;
    EXPECT_EQ(step.largest, 255);

    for (auto& row : block.grey) std::fill(std::begin(row), std::end(row), uint8_t{0});
    for (auto& row : block.edge) std::fill(std::begin(row), std::end(row), uint8_t{0});
    // Without gradient or blur the raw value is 0, and the lower clamp lifts it to 2.
    const RawRow dark = rawRow(KernelIsa::Portable, block, 0, 3, 20, 2);
    for (int c = 3; c < 20; ++c) EXPECT_EQ(dark.out[c], 2) << c;
    EXPECT_EQ(dark.largest, 2);
}

// The column totals after the row was added, and the summed-area row computed from them.
struct AreaRow {
    std::vector<int32_t> totals;
    std::vector<int32_t> out;
};

AreaRow areaRow(KernelIsa isa, const std::vector<uint8_t>& bytes, const std::vector<int32_t>& totals, int shift,
                int width) {
    // The kernel updates the totals in place, so each run gets its own copy and both variants
    // start from the same values. The output starts at -1, which sums of these non-negative inputs
    // cannot produce.
    AreaRow row{totals, std::vector<int32_t>(totals.size(), -1)};
    // The shift counts elements: one step moves the bytes by 1 but the totals and the output by 4
    // bytes, so their offsets within a vector vary against each other.
    EXPECT_TRUE(detail::summedAreaRowWith(isa, bytes.data() + shift, width, row.totals.data() + shift,
                                          row.out.data() + shift));
    return row;
}

TEST(EdgeKernels, SummedAreaRowVectorMatchesPortableOverLengthsAndAlignments) {
    if (!hasSse2()) GTEST_SKIP() << "no vector variant in this build";
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Up to 65025, what a column holds after 255 rows of 255. That is beyond a signed 16-bit
    // value, so a vector variant that narrows the totals would be caught.
    std::uniform_int_distribution<int32_t> total(0, 255 * 255);
    std::vector<uint8_t> bytes(kEdgeRowCapacity + kMaxShift);
    std::vector<int32_t> totals(kEdgeRowCapacity + kMaxShift);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    for (int32_t& t : totals) t = total(random);
    std::vector<int> widths;
    for (int w = 0; w <= 40; ++w) widths.push_back(w);
    // Lengths around 128 and the full capacity add long runs of whole vectors, with and without a
    // tail.
    for (int w : {127, 128, 129, kEdgeRowCapacity}) widths.push_back(w);
    for (int shift = 0; shift < kMaxShift; ++shift) {
        for (int width : widths) {
            SCOPED_TRACE(::testing::Message() << "shift " << shift << " width " << width);
            const AreaRow portable = areaRow(KernelIsa::Portable, bytes, totals, shift, width);
            const AreaRow vector = areaRow(KernelIsa::Sse2, bytes, totals, shift, width);
            // The totals are compared too, because they carry over into the next row: an error
            // there would spread downwards even if this row's sums were right.
            ASSERT_EQ(vector.totals, portable.totals);
            ASSERT_EQ(vector.out, portable.out);
        }
    }
}

TEST(EdgeKernels, SummedAreaRowAddsTheRowToTheColumnsAndSumsThemAlongIt) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    const std::vector<int32_t> totals = {10, 20, 30, 40, 50, 60};
    // The second entry is the variant engineIsa picks from the list, so the hand-worked numbers
    // are checked on that one as well as on the portable one.
    for (KernelIsa isa : {KernelIsa::Portable, detail::engineIsa(detail::kEdgeKernelIsas)}) {
        // The width is 5 of 6 elements. Column 1 becomes 20 + 2 = 22 and its sum 11 + 22 = 33; the
        // last total stays 60 and the last output stays -1.
        const AreaRow row = areaRow(isa, bytes, totals, 0, 5);
        EXPECT_EQ(row.totals, (std::vector<int32_t>{11, 22, 33, 44, 55, 60}));
        EXPECT_EQ(row.out, (std::vector<int32_t>{11, 33, 66, 110, 165, -1}));
    }
}

// Three planes of a frame row and a row of the smoothed window, at one shift from a 64-byte
// boundary; blendRow runs the kernel on copies and returns the blended window row.
struct BlendBlock {
    alignas(64) uint8_t plane[3][kEdgeRowCapacity + kMaxShift];
    alignas(64) uint8_t window[kEdgeRowCapacity + kMaxShift];
};

std::vector<uint8_t> blendRow(KernelIsa isa, const BlendBlock& block, int planeCount, int shift, int count) {
    // The kernel blends into the window row in place. Working on a copy leaves the block unchanged
    // for the other variant, and the copy keeps the 64-byte alignment, so a shift means the same
    // offset in both runs.
    BlendBlock copy = block;
    const uint8_t* const planes[3] = {copy.plane[0] + shift, copy.plane[1] + shift, copy.plane[2] + shift};
    EXPECT_TRUE(detail::blendRowWith(isa, planes, planeCount, count, copy.window + shift));
    // Returns the padding too, so that writes before the shift or after the last column are seen
    // by the comparison.
    return std::vector<uint8_t>(std::begin(copy.window), std::end(copy.window));
}

TEST(EdgeKernels, BlendRowVectorMatchesPortableOverPlanesLengthsAndAlignments) {
    if (!hasSse2()) GTEST_SKIP() << "no vector variant in this build";
    std::mt19937 random(12);
    std::uniform_int_distribution<int> byte(0, 255);
    BlendBlock block;
    for (int round = 0; round < 3; ++round) {
        for (int c = 0; c < kEdgeRowCapacity + kMaxShift; ++c) {
            // Random bytes, then the extremes, whose sums over three planes are the largest.
            for (auto& plane : block.plane) plane[c] = static_cast<uint8_t>(round == 1 ? 255 : byte(random));
            block.window[c] = static_cast<uint8_t>(round == 2 ? 255 : byte(random));
        }
        for (int planes = 1; planes <= 3; ++planes) {
            for (int shift = 0; shift < kMaxShift; ++shift) {
                // Lengths just below, at and just above multiples of 16, plus an empty row that
                // must leave the window as it was.
                for (int count : {0, 1, 15, 16, 17, 31, 33, 47, 128, 255, kEdgeRowCapacity}) {
                    SCOPED_TRACE(::testing::Message() << "round " << round << " planes " << planes << " shift "
                                                      << shift << " count " << count);
                    ASSERT_EQ(blendRow(KernelIsa::Sse2, block, planes, shift, count),
                              blendRow(KernelIsa::Portable, block, planes, shift, count));
                }
            }
        }
    }
}

TEST(EdgeKernels, BlendRowIsTheFusedMultiplyAddOfTheFloorMeanForEveryPair) {
    // Window row `old` against every grey value: planes 0 and 1 add up to 2 * grey + 1 and
    // planes 0 .. 2 to 3 * grey + 2 (where a byte allows), so the means round down to grey.
    BlendBlock block{};
    for (int grey = 0; grey < kEdgeRowCapacity; ++grey) {
        // For grey 10 the planes hold 10, 11 and 11: two of them average 21 / 2 = 10 and three 32
        // / 3 = 10. Rounding to nearest instead would give 11 in both cases.
        block.plane[0][grey] = static_cast<uint8_t>(grey);
        block.plane[1][grey] = static_cast<uint8_t>(std::min(grey + 1, 255));
        block.plane[2][grey] = static_cast<uint8_t>(std::min(grey + 1, 255));
    }
    for (KernelIsa isa : {KernelIsa::Portable, detail::engineIsa(detail::kEdgeKernelIsas)}) {
        for (int planes = 1; planes <= 3; ++planes) {
            for (int old = 0; old < 256; ++old) {
                std::fill(std::begin(block.window), std::end(block.window), static_cast<uint8_t>(old));
                const std::vector<uint8_t> row = blendRow(isa, block, planes, 0, kEdgeRowCapacity);
                for (int grey = 0; grey < kEdgeRowCapacity; ++grey) {
                    int sum = 0;
                    for (int p = 0; p < planes; ++p) sum += block.plane[p][grey];
                    // The division is done on integers, so the mean is already rounded down before
                    // it becomes a float.
                    const float g = static_cast<float>(sum / planes);
                    // 0.100000024f is what 1.0f - 0.9f gives in float, not 0.1f. The fused step
                    // rounds only once, after the addition; rounding the product separately could
                    // tip a result across an integer, which the truncation below would turn into a
                    // difference of 1. With old 100 and grey 55 the sum is about 95.5, stored as
                    // 95.
                    const float fused = std::fma(g, 0.100000024f, static_cast<float>(old) * 0.9f);
                    ASSERT_EQ(row[grey], static_cast<int>(fused)) << "planes " << planes << " old " << old << " grey " << grey;
                }
                // The first byte past the blended columns must still hold the old value.
                EXPECT_EQ(row[kEdgeRowCapacity], old);
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
