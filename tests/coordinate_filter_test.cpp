#include <gtest/gtest.h>

#include <cmath>

#include "engine/LumoCore.h"
#include "tests/support/EngineState.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::changeState;

// The filter as capture leaves it for the given window.
void capturedFilter(LumoCore& core, int sw, int sh) {
    EngineState::record(core).searchWindowWidth = sw;
    EngineState::record(core).searchWindowHeight = sh;
    changeState(EngineState::positionFilter(core), [&](auto& s) {
        s.filteredX = sw * 0.5f;
        s.filteredY = sh * 0.5f;
        s.varianceX = s.noiseX = static_cast<float>(sw * sw) * 0.25f;
        s.varianceY = s.noiseY = static_cast<float>(sh * sh) * 0.25f;
    });
}

TEST(CoordinateFilter, FirstUpdateAfterCaptureHasGainOneHalf) {
    LumoCore core;
    capturedFilter(core, 256, 256);
    core.updateCoordinatesFilter(128.5f, 127.0f);
    EXPECT_EQ(EngineState::positionFilter(core).state().filteredX, 128.25f);
    EXPECT_EQ(EngineState::positionFilter(core).state().varianceX, 8192.03125f);
    EXPECT_EQ(EngineState::positionFilter(core).state().filteredY, 127.5f);
    EXPECT_EQ(EngineState::positionFilter(core).state().varianceY, 8192.0f + 0.25f * 0.5f);
    EXPECT_EQ(EngineState::positionFilter(core).state().noiseX, 16384.0f);
    EXPECT_EQ(EngineState::positionFilter(core).state().noiseY, 16384.0f);
}

TEST(CoordinateFilter, UpdateFollowsTheSinglePrecisionSteps) {
    LumoCore core;
    EngineState::record(core).searchWindowWidth = 128;
    EngineState::record(core).searchWindowHeight = 256;
    changeState(EngineState::positionFilter(core), [&](auto& s) {
        s.filteredX = 70.3f;
        s.varianceX = 5000.7f;
        s.noiseX = 4096.0f;
        s.filteredY = 120.9f;
        s.varianceY = 20000.1f;
        s.noiseY = 16384.0f;
    });
    const float mx = 90.25f;
    const float my = 100.5f;
    core.updateCoordinatesFilter(mx, my);

    const float gx = 5000.7f / (5000.7f + 4096.0f);
    const float fx = 70.3f + (mx - 70.3f) * gx;
    const float rx = mx - fx;
    const float first = 5000.7f * (1.0f - gx);
    const float second = rx * rx * gx;
    EXPECT_EQ(EngineState::positionFilter(core).state().filteredX, fx);
    EXPECT_EQ(EngineState::positionFilter(core).state().varianceX, first + second);

    const float gy = 20000.1f / (20000.1f + 16384.0f);
    const float fy = 120.9f + (my - 120.9f) * gy;
    const float ry = my - fy;
    const float firstY = 20000.1f * (1.0f - gy);
    const float secondY = ry * ry * gy;
    EXPECT_EQ(EngineState::positionFilter(core).state().filteredY, fy);
    EXPECT_EQ(EngineState::positionFilter(core).state().varianceY, firstY + secondY);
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
        float previousX = EngineState::positionFilter(core).state().varianceX;
        for (int i = 0; i < 200; ++i) {
            core.updateCoordinatesFilter(pc.sw * 0.5f + 0.5f, pc.sh * 0.5f + 0.5f);
            EXPECT_LE(EngineState::positionFilter(core).state().varianceX, previousX);
            EXPECT_GE(EngineState::positionFilter(core).state().varianceX, pc.floorX);
            EXPECT_GE(EngineState::positionFilter(core).state().varianceY, pc.floorY);
            previousX = EngineState::positionFilter(core).state().varianceX;
        }
        EXPECT_EQ(EngineState::positionFilter(core).state().varianceX, pc.floorX);
        EXPECT_EQ(EngineState::positionFilter(core).state().varianceY, pc.floorY);
        // Resting on the floor the gain is floor / (floor + noise), about 1/7.
        const float noise = EngineState::positionFilter(core).state().noiseX;
        const float before = EngineState::positionFilter(core).state().filteredX;
        core.updateCoordinatesFilter(before + 10.0f, EngineState::positionFilter(core).state().filteredY);
        const float gain = pc.floorX / (pc.floorX + noise);
        EXPECT_EQ(EngineState::positionFilter(core).state().filteredX, before + 10.0f * gain);
        EXPECT_NEAR(gain, 1.0f / 7.0f, 0.01f);
    }
}

TEST(CoordinateFilter, LargeJumpRaisesTheVarianceAndWithItTheGain) {
    LumoCore core;
    capturedFilter(core, 256, 256);
    for (int i = 0; i < 100; ++i) core.updateCoordinatesFilter(128.5f, 128.5f);
    ASSERT_EQ(EngineState::positionFilter(core).state().varianceX, 2730.0f);
    core.updateCoordinatesFilter(228.5f, 128.5f);
    EXPECT_GT(EngineState::positionFilter(core).state().varianceX, 2730.0f);
    EXPECT_EQ(EngineState::positionFilter(core).state().varianceY, 2730.0f);
    const float settledGain = 2730.0f / (2730.0f + 16384.0f);
    const float before = EngineState::positionFilter(core).state().filteredX;
    const PositionFilter::State settled = EngineState::positionFilter(core).state();
    const float gain = settled.varianceX / (settled.varianceX + settled.noiseX);
    EXPECT_GT(gain, settledGain);
    core.updateCoordinatesFilter(228.5f, 128.5f);
    EXPECT_EQ(EngineState::positionFilter(core).state().filteredX, before + (228.5f - before) * gain);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
