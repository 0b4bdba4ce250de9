// The guards' shared grey table: every reduction read from it is bit for bit the one read from
// the frame's bytes, in every grey format, for regions inside the frame, across its edges and
// beyond them, at whole and fractional steps, on a frame whose bytes end early, and with several
// threads asking for the table of one frame at once.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "guard/GreyImage.h"
#include "guard/GreyTable.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

// An odd size, so that no step divides it and the last rows and columns of every format show.
constexpr uint32_t kW = 61;
constexpr uint32_t kH = 43;

Frame randomFrame(Fourcc fourcc, unsigned seed) {
    Frame frame(kW, kH, fourcc);
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < frame.size; ++i) frame.data[i] = static_cast<uint8_t>(random());
    return frame;
}

struct Reduction {
    double x0, y0;
    int cols, rows;
    double step;
};

// Inside, across each edge, over the whole frame and wholly outside it; whole and fractional steps.
const Reduction kReductions[] = {
    {3.0, 5.0, 10, 7, 2.0},     {0.0, 0.0, 61, 43, 1.0},   {0.0, 0.0, 20, 14, 3.0},   {-7.0, 2.0, 9, 6, 4.0},
    {50.0, -9.5, 8, 9, 2.5},    {40.3, 30.6, 12, 10, 2.7}, {-20.0, -20.0, 40, 30, 3.3}, {70.0, 50.0, 4, 4, 2.0},
    {-30.0, 10.0, 5, 3, 1.5},   {10.25, 8.75, 30, 20, 1.4}, {-3.0, -3.0, 35, 25, 2.0},  {2.0, 1.0, 4, 4, 16.0},
};

std::vector<float> reduce(GreyReducer& reducer, const Frame& frame, const Reduction& r) {
    std::vector<float> out(static_cast<std::size_t>(r.cols) * static_cast<std::size_t>(r.rows), -1.0f);
    reducer.reduce(frame, r.x0, r.y0, r.cols, r.rows, r.step, out.data());
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class EveryGreyFormat : public ::testing::TestWithParam<Fourcc> {};

TEST_P(EveryGreyFormat, TheTableGivesTheBytesReductionBitForBit) {
    const Frame full = randomFrame(GetParam(), 7u);
    // The same bytes, ending in the middle of row 30: what lies beyond reads as 0 both ways.
    Frame truncated;
    truncated.width = full.width;
    truncated.height = full.height;
    truncated.fourcc = full.fourcc;
    truncated.size = full.size * 30 / 43;
    truncated.data = full.data;
    for (const Frame* frame : {&full, static_cast<const Frame*>(&truncated)}) {
        GreyReducer bytes;
        bytes.reserve(80, 16.0);
        GreyReducer tabled;
        tabled.reserve(80, 16.0);
        GreyTable table;
        table.reserve(kW, kH);
        ASSERT_TRUE(table.acquire(*frame));
        tabled.useTable(&table);
        for (const Reduction& r : kReductions) {
            SCOPED_TRACE(::testing::Message() << "size " << frame->size << ", region at " << r.x0 << ", " << r.y0
                                              << ", " << r.cols << " x " << r.rows << " by " << r.step);
            const std::vector<float> expected = reduce(bytes, *frame, r);
            EXPECT_TRUE(sameBits(reduce(tabled, *frame, r), expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryGreyFormat,
                         ::testing::Values(Fourcc::GRAY, Fourcc::NV12, Fourcc::YU12, Fourcc::YUV3, Fourcc::YUYV,
                                           Fourcc::UYVY, Fourcc::RGB3, Fourcc::BGR3));

TEST(GreyTable, BuiltOnlyForALargeRegionOrAFrameOfItsSizeAndForgottenWithTheFrame) {
    const Frame first = randomFrame(Fourcc::GRAY, 1u);
    const Frame second = randomFrame(Fourcc::GRAY, 2u);
    GreyTable table;
    GreyReducer reducer;
    reducer.reserve(80, 4.0);
    reducer.useTable(&table);
    GreyReducer bytes;
    bytes.reserve(80, 4.0);
    // Not sized yet: the bytes are read, and the table stays empty.
    const Reduction whole{0.0, 0.0, 30, 21, 2.0};
    EXPECT_TRUE(sameBits(reduce(reducer, first, whole), reduce(bytes, first, whole)));
    EXPECT_FALSE(table.ready());
    table.reserve(kW, kH);
    // A small region leaves the table unbuilt; the whole frame has it built.
    const Reduction small{10.0, 10.0, 4, 4, 2.0};
    EXPECT_TRUE(sameBits(reduce(reducer, first, small), reduce(bytes, first, small)));
    EXPECT_FALSE(table.ready());
    EXPECT_TRUE(sameBits(reduce(reducer, first, whole), reduce(bytes, first, whole)));
    EXPECT_TRUE(table.ready());
    // The next frame is never read from the last one's table.
    table.nextFrame();
    EXPECT_FALSE(table.ready());
    EXPECT_TRUE(sameBits(reduce(reducer, second, small), reduce(bytes, second, small)));
    EXPECT_TRUE(sameBits(reduce(reducer, second, whole), reduce(bytes, second, whole)));
    // A frame of another size than the table's is read from its bytes.
    table.nextFrame();
    const Frame other(kW + 2, kH, Fourcc::GRAY);
    EXPECT_FALSE(table.acquire(other));
    EXPECT_TRUE(sameBits(reduce(reducer, other, whole), reduce(bytes, other, whole)));
}

TEST(GreyTable, ThreadsAskingForOneFrameAtOnceReadTheSameSums) {
    const Frame frame = randomFrame(Fourcc::NV12, 5u);
    GreyReducer bytes;
    bytes.reserve(80, 4.0);
    std::vector<std::vector<float>> expected;
    for (const Reduction& r : kReductions)
        if (r.step <= 4.0) expected.push_back(reduce(bytes, frame, r));
    GreyTable table;
    table.reserve(kW, kH);
    for (int round = 0; round < 3; ++round) {
        table.nextFrame();
        constexpr int kThreads = 4;
        std::vector<int> mismatches(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                GreyReducer reducer;
                reducer.reserve(80, 4.0);
                reducer.useTable(&table);
                std::size_t i = 0;
                for (const Reduction& r : kReductions) {
                    if (r.step > 4.0) continue;
                    if (!sameBits(reduce(reducer, frame, r), expected[i++])) ++mismatches[t];
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", round " << round;
        EXPECT_TRUE(table.ready());
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
