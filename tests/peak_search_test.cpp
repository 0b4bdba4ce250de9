#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace {

struct Peak {
    int x = -1;
    int y = -1;
    float value = -1.0f;
    float ratio = -1.0f;
};

Peak search(const std::vector<float>& surface, int width, int height) {
    Peak p;
    p.ratio = LumoCore::findCorrelationMaximum(surface.data(), width, height, p.x, p.y, p.value);
    return p;
}

// Peak-to-sidelobe ratio around (px, py), summing the elements outside the 11 x 11 block in
// row-major order in single precision.
float sidelobeRatio(const std::vector<float>& s, int width, int height, int px, int py, float value) {
    const auto outside = [&](int r, int c) { return r < py - 5 || r > py + 5 || c < px - 5 || c > px + 5; };
    float sum = 0.0f;
    int count = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (outside(r, c)) {
                sum += s[r * width + c];
                ++count;
            }
        }
    }
    const float mean = sum / static_cast<float>(count);
    float squares = 0.0f;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (outside(r, c)) squares += (s[r * width + c] - mean) * (s[r * width + c] - mean);
        }
    }
    const float deviation = std::sqrt(squares / static_cast<float>(count));
    return deviation > 0.0f ? (value - mean) / deviation : 0.0f;
}

TEST(PeakSearch, SinglePeakOnAFlatSurfaceHasNoSidelobeSpread) {
    std::vector<float> s(256 * 256, 0.0f);
    s[90 * 256 + 130] = 1.0f;
    const Peak p = search(s, 256, 256);
    EXPECT_EQ(p.x, 130);
    EXPECT_EQ(p.y, 90);
    EXPECT_EQ(p.value, 1.0f);
    EXPECT_EQ(p.ratio, 0.0f);
}

TEST(PeakSearch, EqualMaximaReportTheFirstInRowOrder) {
    std::vector<float> s(256 * 256, 0.0f);
    s[50 * 256 + 10] = 0.75f;
    s[40 * 256 + 200] = 0.75f;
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
    EXPECT_GT(p.ratio, 0.0f);
    EXPECT_EQ(p.ratio, sidelobeRatio(s, 256, 256, 0, 0, 0.0f));

    // Only rows and columns 0 .. 5 are left out: a change at (6, 0) or (0, 6) moves the
    // statistics, one at (5, 5) does not.
    std::vector<float> inside = s;
    inside[5 * 256 + 5] = -100.0f;
    EXPECT_EQ(search(inside, 256, 256).ratio, p.ratio);
    for (int index : {0 * 256 + 6, 6 * 256 + 0}) {
        std::vector<float> outside = s;
        outside[index] = -100.0f;
        EXPECT_NE(search(outside, 256, 256).ratio, p.ratio) << index;
    }
}

TEST(PeakSearch, SidelobeExcludesExactlyTheElevenByElevenBlock) {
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
        EXPECT_EQ(p.ratio, sidelobeRatio(s, pc.width, pc.height, pc.px, pc.py, 2.0f));
        // Values at the block's corners do not count; the first ones past them do.
        const int corners[][2] = {{pc.px - 5, pc.py - 5}, {pc.px + 5, pc.py + 5}};
        for (const auto& corner : corners) {
            if (corner[0] < 0 || corner[0] >= pc.width || corner[1] < 0 || corner[1] >= pc.height) continue;
            std::vector<float> changed = s;
            changed[corner[1] * pc.width + corner[0]] = -50.0f;
            EXPECT_EQ(search(changed, pc.width, pc.height).ratio, p.ratio);
        }
        if (pc.px + 6 < pc.width) {
            std::vector<float> changed = s;
            changed[pc.py * pc.width + pc.px + 6] = -50.0f;
            EXPECT_NE(search(changed, pc.width, pc.height).ratio, p.ratio);
        }
    }
}

TEST(PeakSearch, EmptySurfacesGiveZeroEverywhere) {
    const std::vector<float> s(16, 1.0f);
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
    // A surface that the peak block covers entirely has no sidelobe at all.
    std::vector<float> small(5 * 5, 0.1f);
    small[12] = 0.9f;
    p = search(small, 5, 5);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(p.value, 0.9f);
    EXPECT_EQ(p.ratio, 0.0f);
}

TEST(PeakSearch, ScalingTheSurfaceKeepsPositionAndRatio) {
    std::mt19937 random(77);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> s(128 * 256);
    for (float& v : s) v = noise(random);
    s[200 * 128 + 33] = 1.0f;
    const Peak p = search(s, 128, 256);
    std::vector<float> scaled = s;
    for (float& v : scaled) v *= 7.5f;
    const Peak q = search(scaled, 128, 256);
    EXPECT_EQ(q.x, p.x);
    EXPECT_EQ(q.y, p.y);
    EXPECT_GT(p.ratio, 10.0f);
    EXPECT_NEAR(q.ratio, p.ratio, p.ratio * 1e-4f);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
