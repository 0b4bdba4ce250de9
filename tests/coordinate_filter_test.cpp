/*
 * Checks the filter that smooths the measured position, axis by axis, against arithmetic worked
 * out in the tests. Each test sets the state, feeds measurements to update and reads the state
 * back. The gain is variance / (variance + noise), the estimate moves by that share of the
 * innovation, and the new variance combines the reduced old one with the squared residual, down to
 * a floor set by the window side. Most comparisons are exact, so regrouping the float operations
 * can fail them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/analysis/PositionFilter.h"
#include "tests/support/ComponentState.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::changeState;

// The filter as capture leaves it for a sw x sh window.
void capturedFilter(PositionFilter& filter, int sw, int sh) {
    // Variance and noise start equal, which makes the first gain one half; for a side of 256 both
    // are 65536 / 4 = 16384.
    changeState(filter, [&](auto& s) {
        s.filteredX = sw * 0.5f;
        s.filteredY = sh * 0.5f;
        s.varianceX = s.noiseX = static_cast<float>(sw * sw) * 0.25f;
        s.varianceY = s.noiseY = static_cast<float>(sh * sh) * 0.25f;
    });
}

TEST(CoordinateFilter, FirstUpdateAfterCaptureHasGainOneHalf) {
    const int sw = 256;
    const int sh = 256;
    PositionFilter filter;
    capturedFilter(filter, sw, sh);
    filter.update(128.5f, 127.0f, sw, sh);
    // The innovation 0.5 is halved, giving 128.25. The residual is then 0.25, so the variance is
    // 16384 * 0.5 + 0.0625 * 0.5 = 8192.03125.
    EXPECT_EQ(filter.state().filteredX, 128.25f);
    EXPECT_EQ(filter.state().varianceX, 8192.03125f);
    EXPECT_EQ(filter.state().filteredY, 127.5f);
    EXPECT_EQ(filter.state().varianceY, 8192.0f + 0.25f * 0.5f);
    EXPECT_EQ(filter.state().noiseX, 16384.0f);
    EXPECT_EQ(filter.state().noiseY, 16384.0f);
}

TEST(CoordinateFilter, UpdateFollowsTheSinglePrecisionSteps) {
    const int sw = 128;
    const int sh = 256;
    PositionFilter filter;
    changeState(filter, [&](auto& s) {
        s.filteredX = 70.3f;
        s.varianceX = 5000.7f;
        s.noiseX = 4096.0f;
        s.filteredY = 120.9f;
        s.varianceY = 20000.1f;
        s.noiseY = 16384.0f;
    });
    const float mx = 90.25f;
    const float my = 100.5f;
    filter.update(mx, my, sw, sh);

    // Here the variance comes to about 2296, well above the floor of 682 for a side of 128, so the
    // plain formula holds without the floor.
    const float gx = 5000.7f / (5000.7f + 4096.0f);
    const float fx = 70.3f + (mx - 70.3f) * gx;
    const float rx = mx - fx;
    const float first = 5000.7f * (1.0f - gx);
    const float second = rx * rx * gx;
    EXPECT_EQ(filter.state().filteredX, fx);
    EXPECT_EQ(filter.state().varianceX, first + second);

    const float gy = 20000.1f / (20000.1f + 16384.0f);
    const float fy = 120.9f + (my - 120.9f) * gy;
    const float ry = my - fy;
    const float firstY = 20000.1f * (1.0f - gy);
    const float secondY = ry * ry * gy;
    EXPECT_EQ(filter.state().filteredY, fy);
    EXPECT_EQ(filter.state().varianceY, firstY + secondY);
}

TEST(CoordinateFilter, VarianceSettlesOnTheFloorOfEachAxis) {
    const struct {
        int sw, sh;
        float floorX, floorY;
    } cases[] = {{256, 256, 2730.0f, 2730.0f}, {128, 128, 682.0f, 682.0f}, {128, 256, 682.0f, 2730.0f},
                 {256, 128, 2730.0f, 682.0f}};
    for (const auto& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.sw << " x " << pc.sh);
        PositionFilter filter;
        capturedFilter(filter, pc.sw, pc.sh);
        float previousX = filter.state().varianceX;
        // While the residual is tiny, the variance after k updates is about noise / (k + 1), so it
        // meets the floor, near noise / 6, after about six updates. The rest show that it stays
        // there.
        for (int i = 0; i < 200; ++i) {
            filter.update(pc.sw * 0.5f + 0.5f, pc.sh * 0.5f + 0.5f, pc.sw, pc.sh);
            EXPECT_LE(filter.state().varianceX, previousX);
            EXPECT_GE(filter.state().varianceX, pc.floorX);
            EXPECT_GE(filter.state().varianceY, pc.floorY);
            previousX = filter.state().varianceX;
        }
        EXPECT_EQ(filter.state().varianceX, pc.floorX);
        EXPECT_EQ(filter.state().varianceY, pc.floorY);
        // Resting on the floor the gain is floor / (floor + noise), about 1/7.
        const float noise = filter.state().noiseX;
        const float before = filter.state().filteredX;
        // Passing the y estimate as its own measurement leaves that axis without an innovation.
        filter.update(before + 10.0f, filter.state().filteredY, pc.sw, pc.sh);
        const float gain = pc.floorX / (pc.floorX + noise);
        EXPECT_EQ(filter.state().filteredX, before + 10.0f * gain);
        EXPECT_NEAR(gain, 1.0f / 7.0f, 0.01f);
    }
}

TEST(CoordinateFilter, LargeJumpRaisesTheVarianceAndWithItTheGain) {
    const int sw = 256;
    const int sh = 256;
    PositionFilter filter;
    capturedFilter(filter, sw, sh);
    for (int i = 0; i < 100; ++i) filter.update(128.5f, 128.5f, sw, sh);
    ASSERT_EQ(filter.state().varianceX, 2730.0f);
    // A jump of 100 moves the estimate by about 14 and leaves a residual near 86. The variance
    // becomes about 2340 + 1049 = 3389, which lifts the next gain from 0.143 to 0.171.
    filter.update(228.5f, 128.5f, sw, sh);
    EXPECT_GT(filter.state().varianceX, 2730.0f);
    EXPECT_EQ(filter.state().varianceY, 2730.0f);
    const float settledGain = 2730.0f / (2730.0f + 16384.0f);
    const float before = filter.state().filteredX;
    // The state is copied before the second update, because that update takes its gain from the
    // variance it finds.
    const PositionFilter::State settled = filter.state();
    const float gain = settled.varianceX / (settled.varianceX + settled.noiseX);
    EXPECT_GT(gain, settledGain);
    filter.update(228.5f, 128.5f, sw, sh);
    EXPECT_EQ(filter.state().filteredX, before + (228.5f - before) * gain);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
