/*
 * Checks the search for the highest point of a correlation surface, and the peak-to-sidelobe ratio
 * it returns, against slow reference code. search() wraps the engine's call;
 * elementByElementSearch finds the same peak with plain loops and passes it to sidelobeRatio,
 * which measures the surroundings. Position and value must agree exactly, while sameRatio allows
 * the ratio one rounding step. Further tests fix the rules for ties, surfaces without a positive
 * element, sizes that are refused, and the border of the excluded block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/analysis/PeakSearch.h"

namespace mq {
namespace ostrel {
namespace {

// Result of one search. The fields start at -1 so that an output the engine failed to write cannot
// pass for the zeros expected of empty surfaces.
struct Peak {
    int x = -1;
    int y = -1;
    float value = -1.0f;
    float ratio = -1.0f;
};

// The ratio is the return value; position and height of the peak come back through the last three
// arguments.
Peak search(const std::vector<float>& surface, int width, int height) {
    Peak p;
    p.ratio = findCorrelationMaximum(surface.data(), width, height, p.x, p.y, p.value);
    return p;
}

// Peak-to-sidelobe ratio around (px, py) over the elements outside the 11 x 11 block. Each
// distance from the mean and its square are rounded to single precision as the engine does; the
// sums are taken in long double, so that they are all but exact whatever their order.
float sidelobeRatio(const std::vector<float>& s, int width, int height, int px, int py, float value) {
    // The block reaches 5 elements to each side of the peak, 5 + 1 + 5 = 11. Near an edge it is
    // simply cut off, because the loops below visit only elements of the surface.
    const auto outside = [&](int r, int c) { return r < py - 5 || r > py + 5 || c < px - 5 || c > px + 5; };
    long double sum = 0.0L;
    int count = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (outside(r, c)) {
                sum += s[r * width + c];
                ++count;
            }
        }
    }
    // If the block covers the whole surface, count is 0 and this is 0 / 0, a NaN. It passes
    // through the deviation to the final test, which turns it into a ratio of 0.
    const float mean = static_cast<float>(sum / count);
    long double squares = 0.0L;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const float d = s[r * width + c] - mean;
            if (outside(r, c)) squares += d * d;
        }
    }
    const float deviation = std::sqrt(static_cast<float>(squares) / static_cast<float>(count));
    // The comparison is false for a flat sidelobe and for a NaN deviation alike, so both give 0
    // instead of an infinity or a NaN.
    return deviation > 0.0f ? (value - mean) / deviation : 0.0f;
}

// The engine's sums run in double precision, in an order of its own: its ratio may differ from
// the all-but-exact reference by a rounding of the last bit, never more.
::testing::AssertionResult sameRatio(float actual, float expected) {
    if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
    // Also settles equal infinities, whose difference further down would be NaN.
    if (actual == expected) return ::testing::AssertionSuccess();
    // The distance from |expected| to the next float above it. For 10 that is 2^-20, about
    // 0.00000095; for 0 it is the smallest subnormal, which in effect demands equality.
    const float step = std::nextafter(std::fabs(expected), std::numeric_limits<float>::infinity()) - std::fabs(expected);
    if (std::isfinite(expected) && std::fabs(actual - expected) <= step) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " against " << expected << " (one step is " << step << ")";
}

// The search one element at a time: the first element in row-major order strictly above 0 and
// above every element before it, then the ratio around it.
Peak elementByElementSearch(const std::vector<float>& s, int width, int height) {
    Peak p;
    // Starting from 0 at the origin is part of the contract: a surface with no positive element
    // reports exactly this.
    p.x = 0;
    p.y = 0;
    p.value = 0.0f;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // The strict > decides three cases: an equal value later on does not replace the
            // first, -0.0 does not beat 0.0, and a NaN never wins because comparisons with it are
            // false.
            if (s[r * width + c] > p.value) {
                p.value = s[r * width + c];
                p.x = c;
                p.y = r;
            }
        }
    }
    p.ratio = sidelobeRatio(s, width, height, p.x, p.y, p.value);
    return p;
}

// Gives the bit pattern, to tell 0.0 from -0.0, which == treats as equal. memcpy reads it without
// breaking the aliasing rules.
uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(PeakSearch, MatchesAnElementByElementSearchOnRandomSurfaces) {
    using Fill = std::function<void(std::vector<float>&, int, int, std::mt19937&)>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto uniform = [](std::vector<float>& s, float low, float high, std::mt19937& random) {
        std::uniform_real_distribution<float> value(low, high);
        for (float& v : s) v = value(random);
    };
    // Positions are drawn independently and may repeat, so up to count elements are changed.
    // Callers add 1 to a share of the size so that even the 1 x 1 surface gets one.
    const auto sprinkle = [](std::vector<float>& s, float v, int count, std::mt19937& random) {
        std::uniform_int_distribution<std::size_t> index(0, s.size() - 1);
        for (int i = 0; i < count; ++i) s[index(random)] = v;
    };
    const struct {
        const char* name;
        Fill fill;
    } surfaces[] = {
        {"signed noise", [&](std::vector<float>& s, int, int, std::mt19937& r) { uniform(s, -1.0f, 1.0f, r); }},
        // Four levels only: the maximum occurs many times, and its first occurrence must win.
        {"few levels",
         [](std::vector<float>& s, int, int, std::mt19937& r) {
             const float levels[] = {-0.5f, 0.0f, 0.25f, 0.5f};
             std::uniform_int_distribution<int> level(0, 3);
             for (float& v : s) v = levels[level(r)];
         }},
        {"NaN among noise",
         [&](std::vector<float>& s, int, int, std::mt19937& r) {
             uniform(s, -1.0f, 1.0f, r);
             sprinkle(s, nan, static_cast<int>(s.size() / 8) + 1, r);
             // A search that took its first maximum from s[0] would hold NaN from then on, as no
             // value compares greater than it.
             s[0] = nan;
         }},
        {"NaN and negative only",
         [&](std::vector<float>& s, int, int, std::mt19937& r) {
             uniform(s, -2.0f, -0.1f, r);
             // Nothing here is above 0, so the origin and the value 0 are expected even with NaN
             // in the way.
             sprinkle(s, nan, static_cast<int>(s.size() / 4) + 1, r);
         }},
        {"negative with negative zeros",
         [&](std::vector<float>& s, int, int, std::mt19937& r) {
             uniform(s, -2.0f, -0.1f, r);
             // Here -0.0 is the largest value present, yet it must be neither chosen nor reported:
             // the value stays 0.0.
             sprinkle(s, -0.0f, static_cast<int>(s.size() / 4) + 1, r);
         }},
        {"signed zeros", [&](std::vector<float>& s, int, int, std::mt19937& r) {
             std::fill(s.begin(), s.end(), 0.0f);
             sprinkle(s, -0.0f, static_cast<int>(s.size() / 2) + 1, r);
         }},
        {"infinities",
         [&](std::vector<float>& s, int, int, std::mt19937& r) {
             uniform(s, -1.0f, 1.0f, r);
             // Two positive infinities may tie, in which case the first is reported.
             sprinkle(s, inf, 2, r);
             sprinkle(s, -inf, 2, r);
         }},
        // Noise below 0.5 and the maximum on an edge or in a corner, sometimes twice.
        {"maximum on an edge", [&](std::vector<float>& s, int width, int height, std::mt19937& r) {
             uniform(s, -0.5f, 0.5f, r);
             std::uniform_int_distribution<int> column(0, width - 1);
             std::uniform_int_distribution<int> row(0, height - 1);
             // Pairs of column and row: the four corners, then a random place on each of the four
             // edges. A search that works in blocks could miss the ends of rows or the last row.
             const int edges[][2] = {{0, 0},          {width - 1, 0},          {0, height - 1},
                                     {width - 1, height - 1}, {column(r), 0},          {column(r), height - 1},
                                     {0, row(r)},     {width - 1, row(r)}};
             std::uniform_int_distribution<int> edge(0, 7);
             // One or two copies. Two draws may hit the same place; otherwise they tie and the
             // first in row order must win. 0.875 lies above the noise, which ends at 0.5.
             for (int copies = std::uniform_int_distribution<int>(1, 2)(r); copies > 0; --copies) {
                 const auto& at = edges[edge(r)];
                 s[at[1] * width + at[0]] = 0.875f;
             }
         }},
    };
    // Besides the window sizes there are narrow, odd and tiny ones, whose rows do not divide
    // evenly into groups of 4 or 8 elements. The 1 x 1 surface has no sidelobe at all.
    const int sizes[][2] = {{256, 256}, {128, 128}, {128, 256}, {256, 128}, {1, 1}, {7, 3}, {17, 33}, {300, 5}};
    for (const auto& surface : surfaces) {
        for (const auto& size : sizes) {
            const int width = size[0];
            const int height = size[1];
            for (uint32_t seed = 1; seed <= 4; ++seed) {
                SCOPED_TRACE(::testing::Message() << surface.name << ", " << width << " x " << height << ", seed "
                                                  << seed);
                // The seed mixes run number and size, so a failure can be repeated and each size
                // gets its own data: run 1 at 256 x 256 uses 7919 + 8192 = 16111.
                std::mt19937 random(seed * 7919u + static_cast<uint32_t>(width * 31 + height));
                std::vector<float> s(static_cast<std::size_t>(width) * height);
                surface.fill(s, width, height, random);
                const Peak expected = elementByElementSearch(s, width, height);
                const Peak p = search(s, width, height);
                EXPECT_EQ(p.x, expected.x);
                EXPECT_EQ(p.y, expected.y);
                // Compared as bits, so that a reported -0.0 fails where 0.0 is due.
                EXPECT_EQ(bitsOf(p.value), bitsOf(expected.value));
                EXPECT_TRUE(sameRatio(p.ratio, expected.ratio));
            }
        }
    }
}

TEST(PeakSearch, SinglePeakOnAFlatSurfaceHasNoSidelobeSpread) {
    std::vector<float> s(256 * 256, 0.0f);
    s[90 * 256 + 130] = 1.0f;
    const Peak p = search(s, 256, 256);
    EXPECT_EQ(p.x, 130);
    EXPECT_EQ(p.y, 90);
    EXPECT_EQ(p.value, 1.0f);
    // The only nonzero element lies inside the excluded block. The rest is flat, the deviation is
    // 0, and the ratio is defined as 0 instead of 1 / 0.
    EXPECT_EQ(p.ratio, 0.0f);
}

TEST(PeakSearch, EqualMaximaReportTheFirstInRowOrder) {
    std::vector<float> s(256 * 256, 0.0f);
    s[50 * 256 + 10] = 0.75f;
    s[40 * 256 + 200] = 0.75f;
    // Row 40 comes before row 50, although its column is higher: index 40 * 256 + 200 = 10440
    // against 50 * 256 + 10 = 12810.
    Peak p = search(s, 256, 256);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 40);
    // Within one row, the lower column wins.
    s[40 * 256 + 20] = 0.75f;
    p = search(s, 256, 256);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 40);
}

TEST(PeakSearch, NoPositiveElementKeepsTheOriginAndMeasuresAroundIt) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, -0.5f);
    std::vector<float> s(256 * 256);
    for (float& v : s) v = value(random);
    const Peak p = search(s, 256, 256);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.value, 0.0f);
    // The value 0 lies above a mean of about -1.25. With a spread of about 0.43 the ratio comes to
    // roughly 2.9.
    EXPECT_GT(p.ratio, 0.0f);
    EXPECT_TRUE(sameRatio(p.ratio, sidelobeRatio(s, 256, 256, 0, 0, 0.0f)));

    // Only rows and columns 0 .. 5 are left out: a change at (6, 0) or (0, 6) moves the
    // statistics, one at (5, 5) does not.
    std::vector<float> inside = s;
    // A strongly negative value cannot become the maximum, so the peak stays at the origin and
    // only the statistics can react.
    inside[5 * 256 + 5] = -100.0f;
    EXPECT_EQ(search(inside, 256, 256).ratio, p.ratio);
    for (int index : {0 * 256 + 6, 6 * 256 + 0}) {
        std::vector<float> outside = s;
        outside[index] = -100.0f;
        EXPECT_NE(search(outside, 256, 256).ratio, p.ratio) << index;
    }
}

TEST(PeakSearch, SidelobeExcludesExactlyTheElevenByElevenBlock) {
    // A peak in the interior, two where edges cut the block, and 11 x 12 with the peak at (5, 5).
    // There the block takes up columns 0 .. 10 and rows 0 .. 10, so the sidelobe is row 11 alone.
    const struct {
        int width, height, px, py;
    } cases[] = {{256, 256, 130, 90}, {256, 256, 2, 250}, {128, 128, 127, 0}, {128, 256, 64, 129}, {11, 12, 5, 5}};
    for (const auto& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.width << " x " << pc.height << " peak " << pc.px << ", " << pc.py);
        std::mt19937 random(static_cast<uint32_t>(pc.px * 1000 + pc.py));
        std::uniform_real_distribution<float> value(-0.2f, 0.5f);
        std::vector<float> s(static_cast<std::size_t>(pc.width) * pc.height);
        for (float& v : s) v = value(random);
        s[pc.py * pc.width + pc.px] = 2.0f;
        const Peak p = search(s, pc.width, pc.height);
        EXPECT_EQ(p.x, pc.px);
        EXPECT_EQ(p.y, pc.py);
        EXPECT_EQ(p.value, 2.0f);
        EXPECT_TRUE(sameRatio(p.ratio, sidelobeRatio(s, pc.width, pc.height, pc.px, pc.py, 2.0f)));
        // Values at the block's corners do not count; the first ones past them do.
        const int corners[][2] = {{pc.px - 5, pc.py - 5}, {pc.px + 5, pc.py + 5}};
        for (const auto& corner : corners) {
            // Where an edge cuts the block, a corner can fall outside the surface. For the peak at
            // (2, 250) the first corner would be at column -3 and is skipped.
            if (corner[0] < 0 || corner[0] >= pc.width || corner[1] < 0 || corner[1] >= pc.height) continue;
            std::vector<float> changed = s;
            changed[corner[1] * pc.width + corner[0]] = -50.0f;
            EXPECT_EQ(search(changed, pc.width, pc.height).ratio, p.ratio);
        }
        // The column just past the block, six to the right of the peak. It does not exist for a
        // peak at column 127 of 128, nor at column 5 of 11.
        if (pc.px + 6 < pc.width) {
            std::vector<float> changed = s;
            changed[pc.py * pc.width + pc.px + 6] = -50.0f;
            EXPECT_NE(search(changed, pc.width, pc.height).ratio, p.ratio);
        }
    }
}

TEST(PeakSearch, EmptyAndOversizedSurfacesGiveZeroEverywhere) {
    const std::vector<float> s(16, 1.0f);
    // A height of 0 must still write the outputs: search() starts them at -1, so zeros here were
    // stored by the call.
    Peak p = search(s, 4, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.value, 0.0f);
    EXPECT_EQ(p.ratio, 0.0f);
    p = search(s, 4, -3);
    EXPECT_EQ(p.value, 0.0f);
    EXPECT_EQ(p.ratio, 0.0f);
    for (int width : {0, -4}) {
        p = search(s, width, 4);
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.value, 0.0f);
        EXPECT_EQ(p.ratio, 0.0f);
    }
    // Taller than the largest window: refused, not read.
    const std::vector<float> tall(2 * 300, 1.0f);
    // The vector really holds 2 * 300 ones, so a search that read it would report 1. The value 0
    // shows the refusal. Only the height is limited this way, as the 300 x 5 surface above is
    // searched normally.
    p = search(tall, 2, 300);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.value, 0.0f);
    EXPECT_EQ(p.ratio, 0.0f);
    // A surface that the peak block covers entirely has no sidelobe at all.
    std::vector<float> small(5 * 5, 0.1f);
    // Index 12 is row 2, column 2. The block around it spans -3 .. 7 on both axes and leaves
    // nothing of the 5 x 5 surface.
    small[12] = 0.9f;
    p = search(small, 5, 5);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(p.value, 0.9f);
    EXPECT_EQ(p.ratio, 0.0f);
}

// Far from zero, a single-precision running sum over a whole surface loses digits of the mean
// and of the spread; the engine's sums keep them. The fixture shows the loss: its ratio taken
// with single-precision running sums is off by far more than the engine's.
TEST(PeakSearch, SidelobeSumsKeepTheirDigitsFarFromZero) {
    for (const int side : {128, 256}) {
        SCOPED_TRACE(side);
        std::mt19937 random(static_cast<uint32_t>(side));
        // Values around 100 make the sum large. At side 256, 65536 - 121 = 65415 elements add up
        // to about 6.5 million, where neighbouring floats are 0.5 apart, so each late addition is
        // rounded to a multiple of 0.5.
        std::uniform_real_distribution<float> value(99.0f, 101.0f);
        std::vector<float> s(static_cast<std::size_t>(side) * side);
        for (float& v : s) v = value(random);
        s[40 * side + 60] = 102.0f;
        const Peak p = search(s, side, side);
        ASSERT_EQ(p.x, 60);
        ASSERT_EQ(p.y, 40);
        const float exact = sidelobeRatio(s, side, side, 60, 40, 102.0f);

        float runningSum = 0.0f;
        int count = 0;
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                // The same 11 x 11 block around (60, 40): rows 35 .. 45 and columns 55 .. 65.
                if (r >= 35 && r <= 45 && c >= 55 && c <= 65) continue;
                runningSum += s[r * side + c];
                ++count;
            }
        }
        const float runningMean = runningSum / static_cast<float>(count);
        float runningSquares = 0.0f;
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                if (r >= 35 && r <= 45 && c >= 55 && c <= 65) continue;
                // The error of the running mean enters each distance and comes on top of the
                // rounding in the sum of squares.
                const float d = s[r * side + c] - runningMean;
                runningSquares += d * d;
            }
        }
        const float running = (102.0f - runningMean) / std::sqrt(runningSquares / static_cast<float>(count));

        EXPECT_TRUE(sameRatio(p.ratio, exact));
        // The single-precision error must exceed a hundred times the engine's. The added term
        // keeps the test meaningful when the engine's ratio equals the exact one, as a hundred
        // times 0 would accept almost no difference.
        EXPECT_GT(std::fabs(running - exact), 100.0f * std::fabs(p.ratio - exact) + 1e-6f * exact);
    }
}

TEST(PeakSearch, ScalingTheSurfaceKeepsPositionAndRatio) {
    std::mt19937 random(77);
    // With noise of deviation 0.05 a peak of 1 stands about 20 deviations above the mean, well
    // past the 10 required below and far above the noise itself.
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> s(128 * 256);
    for (float& v : s) v = noise(random);
    s[200 * 128 + 33] = 1.0f;
    const Peak p = search(s, 128, 256);
    std::vector<float> scaled = s;
    // Peak, mean and deviation all grow by 7.5, so the factor cancels in (value - mean) /
    // deviation.
    for (float& v : scaled) v *= 7.5f;
    const Peak q = search(scaled, 128, 256);
    EXPECT_EQ(q.x, p.x);
    EXPECT_EQ(q.y, p.y);
    EXPECT_GT(p.ratio, 10.0f);
    // Multiplying by 7.5 rounds each element on its own, so the ratios agree only closely and a
    // relative tolerance is used.
    EXPECT_NEAR(q.ratio, p.ratio, p.ratio * 1e-4f);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
