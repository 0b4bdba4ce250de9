// Rectangle control: position correction, size adaptation, forced modes and the reset criteria.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::changeState;
using fixture::EngineSetup;
using fixture::kFree;
using fixture::kInertial;
using fixture::kLost;
using fixture::kStatic;
using fixture::kTracking;
using fixture::makeEngine;

// Side of the square images the tests index as row * kWindow + column. It has to match the window
// that makeEngine sets up from a default EngineSetup, because the tests read and write through raw
// pointers; the image centre is then column and row 128.
constexpr int kWindow = 256;
constexpr int kPixels = kWindow * kWindow;

// Gives each test its own engine, already in tracking mode with the rectangle at (320, 240), so
// the rectangle methods can be called directly without running a frame first.
class RectangleControl : public ::testing::Test {
protected:
    void SetUp() override {
        core = makeEngine(EngineSetup{});
        EngineState::record(*core).mode = kTracking;
        EngineState::record(*core).rectX = 320;
        EngineState::record(*core).rectY = 240;
        // A column index in every edge-map pixel makes a horizontal shift of the images visible.
        for (int i = 0; i < kPixels; ++i)
            EngineState::maskModel(*core).images().edgeImage.get()[i] = static_cast<uint8_t>(i % kWindow);
    }

    // Replaces the whole mask: it is cleared first, then each (column, row) pair is set to 1.
    // Nothing checks the pairs, so both values must lie in 0..255.
    void setMask(const std::vector<std::pair<int, int>>& pixels) {
        std::fill(EngineState::maskModel(*core).images().objectMask.get(),
                  EngineState::maskModel(*core).images().objectMask.get() + kPixels, 0.0f);
        for (const auto& p : pixels)
            EngineState::maskModel(*core).images().objectMask.get()[p.second * kWindow + p.first] = 1.0f;
    }

    std::unique_ptr<LumoCore> core;
};

TEST_F(RectangleControl, PositionCorrectionStepsOnePixelBeyondASixteenth) {
    // n starts at 1: three pixels at columns 176, 177, 177 give 530 / 4 = 132.5, 4.5 right of
    // the centre, beyond tx = 72 / 16 = 4; rows 170, 171, 172 give 128.25, within ty.
    setMask({{176, 170}, {177, 171}, {177, 172}});
    core->correctTrackingRectanglePosition();
    // Only one pixel of the 4.5 pixel offset is taken per call.
    EXPECT_EQ(EngineState::record(*core).rectX, 321);
    EXPECT_EQ(EngineState::record(*core).rectY, 240);
    // The pattern and its images moved one pixel left: column 10 now holds the former column 11.
    EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[5 * kWindow + 10], 11);
    // The mask moves along with the edge map: the pixel set at column 176 is now at 175.
    EXPECT_EQ(EngineState::maskModel(*core).images().objectMask.get()[170 * kWindow + 175], 1.0f);
    EXPECT_EQ(EngineState::record(*core).searchWindowX, 0);
    EXPECT_EQ(EngineState::rectangle(*core).centerX, 0.0f);
}

// The limit itself does not trigger a step: an offset has to be greater than 72 / 16 = 4, not
// equal to it.
TEST_F(RectangleControl, PositionCorrectionLeavesAnOffsetOfASixteenth) {
    // Two pixels at column 198: 396 / 3 = 132, exactly 4 right; rows 190 and 194 give 128.
    setMask({{198, 190}, {198, 194}});
    core->correctTrackingRectanglePosition();
    EXPECT_EQ(EngineState::record(*core).rectX, 320);
    EXPECT_EQ(EngineState::record(*core).rectY, 240);
    EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[5 * kWindow + 10], 10);
}

// With no mask pixels the sums are 0 and the count is still its starting 1, so the centroid is 0 /
// 1 = 0. That is 128 left of and above the centre, beyond both limits, and each axis steps by -1.
TEST_F(RectangleControl, EmptyMaskStepsBothAxesTowardTheCorner) {
    setMask({});
    core->correctTrackingRectanglePosition();
    EXPECT_EQ(EngineState::record(*core).rectX, 319);
    EXPECT_EQ(EngineState::record(*core).rectY, 239);
    // Pattern one pixel right and down: column 10 holds the former column 9.
    EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[5 * kWindow + 10], 9);
}

// Unlike the stepwise correction, this shifts the images by the whole offset at once and leaves
// rectX alone. Here 317 - 320 = -3, so the images move three pixels right and column 10 shows the
// former column 7.
TEST_F(RectangleControl, AutomaticPositionMovesTheObjectCentreToTheWindowCentre) {
    EngineState::record(*core).objectX = 317;
    EngineState::record(*core).objectY = 240;
    EXPECT_TRUE(core->setTrackingRectanglePositionAutomatically());
    EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[5 * kWindow + 10], 7);
    EXPECT_EQ(EngineState::record(*core).rectX, 320);

    // Offsets whose difference overflows an int are refused like any other shift too far.
    EngineState::record(*core).objectX = INT_MIN;
    EngineState::record(*core).rectX = INT_MAX;
    EXPECT_FALSE(core->setTrackingRectanglePositionAutomatically());
    // Still 7 from the first shift: a refused call must not move the images.
    EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[5 * kWindow + 10], 7);

    // An offset of -1 would be small enough to shift, so the refusal here comes from the mode
    // alone.
    EngineState::record(*core).mode = kLost;
    EngineState::record(*core).objectX = 319;
    EngineState::record(*core).rectX = 320;
    EXPECT_FALSE(core->setTrackingRectanglePositionAutomatically());
    EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[5 * kWindow + 10], 7);
}

// The new size is 0.7 of the smoothed value plus 0.3 of the object's. Width: 50.4 + 30 = 80.4,
// stored as 80. Height: 84 + 48 = 132, limited to 128. The limit applies to the smoothed value
// too, so the next call starts from 128 and not from 132.
TEST_F(RectangleControl, SizeFollowsTheObjectSmoothedAndClamped) {
    EngineState::rectangle(*core).smoothedWidth = 72.0f;
    EngineState::rectangle(*core).smoothedHeight = 120.0f;
    EngineState::record(*core).objectWidth = 100;
    EngineState::record(*core).objectHeight = 160;
    EXPECT_TRUE(core->setTrackingRectangleSizeAutomatically());
    // Exact comparison on purpose: fma rounds once, and a separate multiply and add could differ
    // in the last bit.
    EXPECT_EQ(EngineState::rectangle(*core).smoothedWidth, std::fma(72.0f, 0.7f, 100.0f * 0.3f));
    EXPECT_FLOAT_EQ(EngineState::rectangle(*core).smoothedWidth, 80.4f);
    EXPECT_EQ(EngineState::record(*core).rectWidth, 80);
    // 132.0 is clamped.
    EXPECT_EQ(EngineState::rectangle(*core).smoothedHeight, 128.0f);
    EXPECT_EQ(EngineState::record(*core).rectHeight, 128);

    // Lower limit: 16 * 0.7 + 0 = 11.2 is raised back to 16, so an object of zero width cannot
    // shrink the rectangle further.
    EngineState::rectangle(*core).smoothedWidth = 16.0f;
    EngineState::record(*core).objectWidth = 0;
    EXPECT_TRUE(core->setTrackingRectangleSizeAutomatically());
    EXPECT_EQ(EngineState::rectangle(*core).smoothedWidth, 16.0f);
    EXPECT_EQ(EngineState::record(*core).rectWidth, 16);
}

// In tracking mode these inputs would give 80.4; in lost mode neither the smoothed value nor the
// recorded width may change.
TEST_F(RectangleControl, SizeAdaptsOnlyInTracking) {
    EngineState::record(*core).mode = kLost;
    EngineState::rectangle(*core).smoothedWidth = 72.0f;
    EngineState::record(*core).objectWidth = 100;
    EXPECT_FALSE(core->setTrackingRectangleSizeAutomatically());
    EXPECT_EQ(EngineState::rectangle(*core).smoothedWidth, 72.0f);
    EXPECT_EQ(EngineState::record(*core).rectWidth, 72);
}

TEST_F(RectangleControl, ModeSettersRefuseFreeAndKeepTheState) {
    struct Setter {
        bool (*set)(LumoCore&);
        uint32_t mode;
    };
    // Lambdas without captures convert to plain function pointers, which lets one loop run the
    // same checks on all three setters.
    const Setter setters[] = {{[](LumoCore& c) { return c.setInertialMode(); }, kInertial},
                              {[](LumoCore& c) { return c.setLostMode(); }, kLost},
                              {[](LumoCore& c) { return c.setStaticMode(); }, kStatic}};
    for (const Setter& setter : setters) {
        EngineState::record(*core).mode = kFree;
        EXPECT_FALSE(setter.set(*core));
        EXPECT_EQ(EngineState::record(*core).mode, kFree);

        EngineState::record(*core).mode = kStatic;
        // Marker values: a setter that restarted the lost-frame count or the position filter would
        // overwrite the 4 or the 131.
        EngineState::record(*core).lostModeFrameCounter = 4;
        changeState(EngineState::positionFilter(*core), [&](auto& s) { s.filteredX = 131.0f; });
        EXPECT_TRUE(setter.set(*core));
        EXPECT_EQ(EngineState::record(*core).mode, setter.mode);
        EXPECT_TRUE(setter.set(*core));
        EXPECT_EQ(EngineState::record(*core).mode, setter.mode);
        EXPECT_EQ(EngineState::record(*core).lostModeFrameCounter, 4);
        EXPECT_EQ(EngineState::positionFilter(*core).state().filteredX, 131.0f);
        EXPECT_EQ(EngineState::record(*core).rectX, 320);
    }
}

// The limits apply to the rectangle's centre, not its edges: x = 1 is kept although a 72 pixel
// wide rectangle then reaches past the frame. The track drops at x <= 0 or x >= 639, at y <= 0 or
// y >= 479, and once the lost count exceeds 256. The INT_MIN and INT_MAX case requires the
// comparison to hold at the ends of the int range.
TEST_F(RectangleControl, ResetCriteriaAtTheBorderAndAfterTooManyLostFrames) {
    struct Case {
        int rectX, rectY, lost;
        bool drop;
    };
    // 640 x 480 frame, maxFramesInLostMode 256.
    const Case cases[] = {{1, 240, 0, false},   {638, 240, 0, false}, {0, 240, 0, true},   {639, 240, 0, true},
                          {-5, 240, 0, true},   {320, 1, 0, false},   {320, 478, 0, false}, {320, 0, 0, true},
                          {320, 479, 0, true},  {320, 240, 256, false}, {320, 240, 257, true}, {INT_MIN, INT_MAX, 0, true}};
    for (const Case& k : cases) {
        EngineState::record(*core).rectX = k.rectX;
        EngineState::record(*core).rectY = k.rectY;
        EngineState::record(*core).lostModeFrameCounter = k.lost;
        // Needed on every pass, since the end of the previous one left the mode at FREE.
        EngineState::record(*core).mode = kTracking;
        EXPECT_EQ(core->checkResetCriteria(), k.drop) << k.rectX << " " << k.rectY << " " << k.lost;
        // The same position and count again: without a track there is nothing to drop, so even the
        // cases that just dropped must return false.
        EngineState::record(*core).mode = kFree;
        EXPECT_FALSE(core->checkResetCriteria());
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
