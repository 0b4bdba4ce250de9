#include <gtest/gtest.h>

#include <cmath>

#include "engine/LumoCore.h"
#include "tests/support/EngineState.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::filteredX;
using fixture::filteredY;
using fixture::noiseX;
using fixture::noiseY;
using fixture::record;
using fixture::varianceX;
using fixture::varianceY;

// The filter as capture leaves it for the given window.
void capturedFilter(LumoCore& core, int sw, int sh) {
    record(core).searchWindowWidth = sw;
    record(core).searchWindowHeight = sh;
    filteredX(core) = sw * 0.5f;
    filteredY(core) = sh * 0.5f;
    varianceX(core) = noiseX(core) = static_cast<float>(sw * sw) * 0.25f;
    varianceY(core) = noiseY(core) = static_cast<float>(sh * sh) * 0.25f;
}

TEST(CoordinateFilter, FirstUpdateAfterCaptureHasGainOneHalf) {
    LumoCore core;
    capturedFilter(core, 256, 256);
    core.updateCoordinatesFilter(128.5f, 127.0f);
    EXPECT_EQ(filteredX(core), 128.25f);
    EXPECT_EQ(varianceX(core), 8192.03125f);
    EXPECT_EQ(filteredY(core), 127.5f);
    EXPECT_EQ(varianceY(core), 8192.0f + 0.25f * 0.5f);
    EXPECT_EQ(noiseX(core), 16384.0f);
    EXPECT_EQ(noiseY(core), 16384.0f);
}

TEST(CoordinateFilter, UpdateFollowsTheSinglePrecisionSteps) {
    LumoCore core;
    record(core).searchWindowWidth = 128;
    record(core).searchWindowHeight = 256;
    filteredX(core) = 70.3f;
    varianceX(core) = 5000.7f;
    noiseX(core) = 4096.0f;
    filteredY(core) = 120.9f;
    varianceY(core) = 20000.1f;
    noiseY(core) = 16384.0f;
    const float mx = 90.25f;
    const float my = 100.5f;
    core.updateCoordinatesFilter(mx, my);

    const float gx = 5000.7f / (5000.7f + 4096.0f);
    const float fx = 70.3f + (mx - 70.3f) * gx;
    const float rx = mx - fx;
    const float first = 5000.7f * (1.0f - gx);
    const float second = rx * rx * gx;
    EXPECT_EQ(filteredX(core), fx);
    EXPECT_EQ(varianceX(core), first + second);

    const float gy = 20000.1f / (20000.1f + 16384.0f);
    const float fy = 120.9f + (my - 120.9f) * gy;
    const float ry = my - fy;
    const float firstY = 20000.1f * (1.0f - gy);
    const float secondY = ry * ry * gy;
    EXPECT_EQ(filteredY(core), fy);
    EXPECT_EQ(varianceY(core), firstY + secondY);
}

TEST(CoordinateFilter, VarianceSettlesOnTheFloorOfEachAxis) {
    const struct {
        int sw, sh;
        float floorX, floorY;
    } cases[] = {{256, 256, 2730.0f, 2730.0f}, {128, 128, 682.0f, 682.0f}, {128, 256, 682.0f, 2730.0f},
                 {256, 128, 2730.0f, 682.0f}};
    for (const auto& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.sw << " x " << pc.sh);
        LumoCore core;
        capturedFilter(core, pc.sw, pc.sh);
        float previousX = varianceX(core);
        for (int i = 0; i < 200; ++i) {
            core.updateCoordinatesFilter(pc.sw * 0.5f + 0.5f, pc.sh * 0.5f + 0.5f);
            EXPECT_LE(varianceX(core), previousX);
            EXPECT_GE(varianceX(core), pc.floorX);
            EXPECT_GE(varianceY(core), pc.floorY);
            previousX = varianceX(core);
        }
        EXPECT_EQ(varianceX(core), pc.floorX);
        EXPECT_EQ(varianceY(core), pc.floorY);
        // Resting on the floor the gain is floor / (floor + noise), about 1/7.
        const float noise = noiseX(core);
        const float before = filteredX(core);
        core.updateCoordinatesFilter(before + 10.0f, filteredY(core));
        const float gain = pc.floorX / (pc.floorX + noise);
        EXPECT_EQ(filteredX(core), before + 10.0f * gain);
        EXPECT_NEAR(gain, 1.0f / 7.0f, 0.01f);
    }
}

TEST(CoordinateFilter, LargeJumpRaisesTheVarianceAndWithItTheGain) {
    LumoCore core;
    capturedFilter(core, 256, 256);
    for (int i = 0; i < 100; ++i) core.updateCoordinatesFilter(128.5f, 128.5f);
    ASSERT_EQ(varianceX(core), 2730.0f);
    core.updateCoordinatesFilter(228.5f, 128.5f);
    EXPECT_GT(varianceX(core), 2730.0f);
    EXPECT_EQ(varianceY(core), 2730.0f);
    const float settledGain = 2730.0f / (2730.0f + 16384.0f);
    const float before = filteredX(core);
    const float gain = varianceX(core) / (varianceX(core) + noiseX(core));
    EXPECT_GT(gain, settledGain);
    core.updateCoordinatesFilter(228.5f, 128.5f);
    EXPECT_EQ(filteredX(core), before + (228.5f - before) * gain);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
