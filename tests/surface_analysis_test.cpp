// Surface analysis and the mode machine, driven by channel responses written directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/LumoCore.h"
#include "engine/analysis/PeakSearch.h"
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
using mq::video::Fourcc;

// Each test writes a correlation response straight into an engine, runs one or more analysis steps
// and compares the resulting state with hand-computed values. The fixture first captures a track
// so that mode, threshold, filter and rectangle start from known values, then a test overwrites
// the few fields it is about. Most tests then craft a surface with a chosen ratio of peak to
// sidelobe spread, or clear the responses so that the object counts as lost. State carries over
// from one analysis to the next, so the order of calls within a test is part of what it checks.
constexpr int kWindow = 256;
constexpr int kStill = kWindow / 2 + 1;  // surface column and row of zero displacement
constexpr float kSidelobe = 0.0625f;     // sidelobe amplitude; a peak of r / 16 gives ratio r

// Channel 0 response whose combined surface (weight 1, flat prior) is v at centred (px, py),
// 0 in the rest of its 11 x 11 block and +-a in a checkerboard elsewhere, with as many of one
// sign as of the other so that the sidelobe mean is exactly 0. Returns the ratio this gives.
double craftSurface(LumoCore& core, int px, int py, float v, float a = kSidelobe) {
    // Row-major and in centred coordinates: the element for column cx and row cy is s[cy * kWindow
    // + cx]. The engine's own storage order is dealt with when the surface is handed over at the
    // end.
    std::vector<float> s(kWindow * kWindow);
    int plus = 0, minus = 0, block = 0;
    for (int cy = 0; cy < kWindow; ++cy) {
        for (int cx = 0; cx < kWindow; ++cx) {
            float& e = s[cy * kWindow + cx];
            // The block is clipped at the surface edge, so its size depends on the peak. At (129,
            // 0) only rows 0 to 5 exist, giving 6 x 11 = 66 cells; at (129, 129) it is the full
            // 121.
            if (std::abs(cx - px) <= 5 && std::abs(cy - py) <= 5) {
                e = (cx == px && cy == py) ? v : 0.0f;
                ++block;
            } else if ((cx + cy) % 2 == 0) {
                e = a;
                ++plus;
            } else {
                e = -a;
                ++minus;
            }
        }
    }
    // An odd number of cells outside the block cannot balance. For a peak at (129, 129), 65536 -
    // 121 = 65415 cells remain, 32707 positive and 32708 negative, so one negative cell has to
    // become 0.
    const float surplusSign = plus > minus ? a : -a;
    // Walks back from the last cell and stops once the counts agree. With a peak at (129, 0) they
    // agree from the start, 32735 of each sign, and nothing is changed.
    for (int i = kWindow * kWindow - 1; i >= 0 && plus != minus; --i) {
        // Exact comparison works because the checkerboard cells were assigned this very value,
        // with no arithmetic in between.
        if (s[i] == surplusSign) {
            s[i] = 0.0f;
            (plus > minus ? plus : minus) -= 1;
        }
    }
    fixture::setCentredResponse(core, 0, [&](int cx, int cy) { return s[cy * kWindow + cx]; });
    // Cells zeroed for balance still count as sidelobe cells, so they lower the spread slightly.
    const double sidelobe = kWindow * kWindow - block;
    // With a mean of 0 the standard deviation is a * sqrt(nonzero / sidelobe). At (129, 0) the
    // root is 1 and v = 2.5 / 16 gives exactly 2.5; at (129, 129) it is sqrt(65414 / 65415), so
    // the ratio lands a hair above 16 v.
    return v / (a * std::sqrt((plus + minus) / sidelobe));
}

// Holds one engine and the helpers that bring it to a known state. A test calls start before
// anything else, since the other helpers dereference core.
class SurfaceAnalysis : public ::testing::Test {
protected:
    // A track captured at (x, y) in a textured 640 x 480 frame (slot 0, also the tracked slot).
    void start(float x = 320.0f, float y = 240.0f, EngineSetup setup = EngineSetup{}) {
        // Replaces any engine from an earlier call, so a test that loops over cases begins each
        // one with no state left from the one before.
        core = makeEngine(setup);
        EngineState::frameFourcc(*core) = Fourcc::GRAY;
        // A fixed seed makes the texture the same on every run. The generator is shared by the
        // loop over the channels, so each plane continues the sequence instead of repeating the
        // first.
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int c = 0; c < setup.channels; ++c) fixture::fillPlane(*core, c, 0, [&](int, int) { return byte(random); });
        core->capture(x, y, 0, false);
        ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    }

    // The motion prior is 1.0 everywhere, so the surface is the crafted response itself.
    void analyseFlat() {
        // At 1e30 the squared distances within the window, a few ten thousand at most, vanish in
        // the exponent and the prior rounds to 1. It is set before each analysis because the
        // analysis itself changes the variances, as the lost frames show when theirs grow.
        changeState(EngineState::positionFilter(*core), [&](auto& s) {
            s.varianceX = 1e30f;
            s.varianceY = 1e30f;
        });
        core->analyzeCorrelationSurface();
    }

    // Clears every channel the engine can hold, not just those the setup uses. Tests use it to
    // force a loss, or as an empty ground on which to set single peak values.
    void zeroResponses() {
        for (int c = 0; c < kChannels; ++c)
            std::fill(EngineState::patternModel(*core).images(c).channelCorrelation.get(),
                      EngineState::patternModel(*core).images(c).channelCorrelation.get() + kWindow * kWindow, 0.0f);
    }

    std::unique_ptr<LumoCore> core;
};

// Checks the crafting helper itself, since the other tests rely on its ratio. Combining and peak
// search are called directly, without the mode machine, so a failure here points at the surface
// and not at the mode logic.
TEST_F(SurfaceAnalysis, CraftedSurfacesGiveTheIntendedRatio) {
    start();
    const double ratio = craftSurface(*core, 129, 0, 2.5f / 16.0f);
    changeState(EngineState::positionFilter(*core), [&](auto& s) { s.varianceX = s.varianceY = 1e30f; });
    core->combineCorrelationSurface();
    int px = 0, py = 0;
    float v = 0.0f;
    // Exact equality is possible because 2.5 / 16 and the sidelobe amplitude 1 / 16 are both exact
    // in binary, and at (129, 0) the sidelobe mean is exactly 0.
    EXPECT_EQ(findCorrelationMaximum(EngineState::surface(*core).values, kWindow, kWindow, px, py, v), 2.5f);
    EXPECT_EQ(ratio, 2.5);
    EXPECT_EQ(px, 129);
    EXPECT_EQ(py, 0);
}

// The limit itself still counts as a match: half of 5 is 2.5, and a ratio of 2.5 keeps the track
// while 2.4 loses it.
TEST_F(SurfaceAnalysis, TrackingIsLostBelowHalfTheThreshold) {
    struct Case {
        float ratio;
        uint32_t mode;
    };
    // Right after capture T = 5: 2.5 keeps tracking, 2.4 loses the object. A peak on row 0
    // makes the ratio exact.
    for (const Case k : {Case{2.4f, kLost}, Case{2.5f, kTracking}}) {
        SCOPED_TRACE(k.ratio);
        start();
        craftSurface(*core, 129, 0, k.ratio / 16.0f);
        analyseFlat();
        EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, 5.0f);
        EXPECT_EQ(EngineState::record(*core).mode, k.mode);
        if (k.mode == kLost) {
            EXPECT_EQ(EngineState::record(*core).lostModeFrameCounter, 1);
            EXPECT_EQ(EngineState::record(*core).rectY, 240);
            // A loss leaves the correlation from the capture in the record; the weak peak value,
            // 2.4 / 16 = 0.15, is not stored.
            EXPECT_EQ(EngineState::record(*core).correlation, 1.0f);
        } else {
            // Confirmed at the peak, 128.5 rows up.
            EXPECT_EQ(EngineState::record(*core).rectY, 111);
            EXPECT_EQ(EngineState::rectangle(*core).centerY, 111.5f);
            EXPECT_EQ(EngineState::record(*core).correlation, 2.5f / 16.0f);
        }
    }
}

TEST_F(SurfaceAnalysis, LostReturnsToTrackingAboveThresholdPlusHalf) {
    struct Case {
        float ratio;
        uint32_t mode;
        int counter;
    };
    for (const Case k : {Case{5.5f, kLost, 4}, Case{5.6f, kTracking, 0}}) {
        SCOPED_TRACE(k.ratio);
        start();
        EngineState::record(*core).mode = kLost;
        EngineState::record(*core).lostModeFrameCounter = 3;
        craftSurface(*core, 129, 0, k.ratio / 16.0f);
        analyseFlat();
        EXPECT_EQ(EngineState::record(*core).mode, k.mode);
        EXPECT_EQ(EngineState::record(*core).lostModeFrameCounter, k.counter);
    }
}

// A rise needs a ratio above 2.5 times the threshold, 12.5 at T = 5. The first frame, at 12, falls
// short and leaves everything as it was; the next two, at 13, count as rises.
TEST_F(SurfaceAnalysis, ThresholdRisesFromTheSecondRisingFrame) {
    start();
    craftSurface(*core, kStill, kStill, 12.0f / 16.0f);
    analyseFlat();
    EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, 5.0f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdRiseCount, 0);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdBase, 5.0f);

    // 13 > 2.5 * 5: a rise, but with count 0 the factor 1 - e is 0.
    craftSurface(*core, kStill, kStill, 13.0f / 16.0f);
    analyseFlat();
    EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, 5.0f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdRiseCount, 1);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdBase, 5.0f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdDecayCount, 0);

    // The responses are still those of the previous frame, so this is a second rise in a row, now
    // with count 1.
    analyseFlat();
    const float r = EngineState::modeThreshold(*core).state().peakRatio;
    EXPECT_NEAR(r, 13.0f, 1e-3f);
    // With r near 13 the step is (1 - exp(-1/256)) * 13 * 0.2, about 0.01, so the threshold goes
    // from 5 to about 5.01. The grouping of the operations matters because the result is compared
    // exactly.
    const float expected = 5.0f + ((1.0f - std::exp(-1.0f / 256.0f)) * r) * 0.2f;
    EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, expected);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdBase, expected);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdRiseCount, 2);
}

// The decay is computed from the base and a frame count rather than from the previous level, so
// the base has to stay at 20 while the level falls.
TEST_F(SurfaceAnalysis, ThresholdDecaysFromItsBase) {
    start();
    changeState(EngineState::modeThreshold(*core), [&](auto& s) {
        s.peakThreshold = 20.0f;
        s.thresholdBase = 20.0f;
        s.thresholdRiseCount = 4;
    });
    craftSurface(*core, kStill, kStill, 10.0f / 16.0f);
    analyseFlat();
    // The first decaying frame uses count 0, whose factor exp(0) is 1, so the level is still 20.
    // It does clear the rise count. Tracking survives because the ratio, just above 10, is not
    // below half of 20.
    EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, 20.0f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdDecayCount, 1);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdRiseCount, 0);
    EXPECT_EQ(EngineState::record(*core).mode, kTracking);

    analyseFlat();
    // Count 1 gives 20 * exp(-0.15625), about 17.1, while the base is untouched.
    EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, 20.0f * std::exp(-1.0f / 6.4f));
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdDecayCount, 2);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdBase, 20.0f);

    // Once at 7 or below the level stays.
    changeState(EngineState::modeThreshold(*core), [&](auto& s) {
        s.peakThreshold = 7.0f;
        s.thresholdDecayCount = 9;
    });
    analyseFlat();
    EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, 7.0f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().thresholdDecayCount, 9);
}

// A peak at the still column and row must leave both the position and the filter where they were.
// The analysis runs with the filter's own variances here, not the flat prior.
TEST_F(SurfaceAnalysis, StillObjectMeasuresNoVelocity) {
    start(300.0f, 240.0f);
    craftSurface(*core, kStill, kStill, 0.8f);
    core->analyzeCorrelationSurface();
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    // The new centre is the window position plus the peak column minus 128.5: 300 + 129 - 128.5 =
    // 300.5. The integer rectX drops the half, so a still object does not creep from frame to
    // frame.
    EXPECT_EQ(EngineState::rectangle(*core).centerX, 300.5f);
    EXPECT_EQ(EngineState::record(*core).rectX, 300);
    EXPECT_EQ(EngineState::record(*core).searchWindowX, 300);
    EXPECT_EQ(EngineState::record(*core).searchWindowY, 240);
    // The filter received the window centre itself: it stays at rest.
    EXPECT_EQ(EngineState::positionFilter(*core).state().filteredX, 128.0f);
    EXPECT_EQ(EngineState::positionFilter(*core).state().filteredY, 128.0f);
    // Compared with the surface maximum rather than with 0.8, because the motion prior takes part
    // in the combined value.
    EXPECT_EQ(EngineState::record(*core).correlation,
              *std::max_element(EngineState::surface(*core).values.get(),
                                EngineState::surface(*core).values.get() + kWindow * kWindow));
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::record(*core).velX, 0.0f);
    EXPECT_EQ(EngineState::record(*core).velY, 0.0f);
    EXPECT_EQ(EngineState::record(*core).rectX, 300);
}

// The reported velocity is the filter's offset from 128 as it stood before the frame's measurement
// went in, so a movement shows up one frame late.
TEST_F(SurfaceAnalysis, VelocityIsTheFilterOffsetBeforeThisFramesUpdate) {
    start(300.0f, 240.0f);
    // Three columns right of the still column: the object moved 3 pixels.
    craftSurface(*core, kStill + 3, kStill, 0.8f);
    core->analyzeCorrelationSurface();
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    EXPECT_EQ(EngineState::record(*core).rectX, 303);
    EXPECT_EQ(EngineState::rectangle(*core).centerX, 303.5f);
    EXPECT_EQ(EngineState::record(*core).velX, 0.0f);
    // Gain 0.5 right after capture: halfway from 128 to the measured 131.
    EXPECT_EQ(EngineState::positionFilter(*core).state().filteredX, 129.5f);
    core->analyzeCorrelationSurface();
    // The offset left by the previous frame, 129.5 - 128, is what gets reported now. The unchanged
    // peak again means 3 pixels, counted from the window now at 303, hence rectX 306.
    EXPECT_EQ(EngineState::record(*core).velX, 1.5f);
    EXPECT_EQ(EngineState::record(*core).rectX, 306);
}

TEST_F(SurfaceAnalysis, CandidateClampedToTheFrameEndsTheTrackAtTheBorder) {
    start(300.0f, 240.0f);
    // The candidate is computed from the search window, not from the rectangle, so moving the
    // window alone is enough to bring it to the left border.
    EngineState::record(*core).searchWindowX = 2;
    craftSurface(*core, kWindow / 2 - 3, kStill, 0.8f);
    core->analyzeCorrelationSurface();
    // nx = 2 - 3.5 = -1.5 is clamped to 0: rectX 0 meets the reset criteria.
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
    EXPECT_EQ(EngineState::record(*core).rectX, 0);
    EXPECT_EQ(EngineState::rectangle(*core).centerX, 0.0f);
    // The track ended before the object fields were measured from the mask again.
    EXPECT_EQ(EngineState::record(*core).objectX, 0);
}

// The pattern spectrum and the window image are copied right after the capture. They must be
// identical after a lost frame and differ after a confirmed one.
TEST_F(SurfaceAnalysis, LearningAndMaskUpdateOnlyOnAConfirmedMatch) {
    start();
    std::vector<float> pattern(
        EngineState::patternModel(*core).images(0).patternSpectrum.get(),
        EngineState::patternModel(*core).images(0).patternSpectrum.get() + 2 * kWindow * kWindow);
    std::vector<uint8_t> window(EngineState::maskModel(*core).images().windowImage.get(),
                                EngineState::maskModel(*core).images().windowImage.get() + kWindow * kWindow);
    // Change the frame so that a blend into the grey window image shows.
    fixture::fillPlane(*core, 0, 0, [](int x, int y) { return (x * y) % 256; });
    // With no response there is no peak to confirm, so the frame ends in LOST and the changed
    // picture must not reach either model.
    zeroResponses();
    analyseFlat();
    ASSERT_EQ(EngineState::record(*core).mode, kLost);
    EXPECT_TRUE(
        std::equal(pattern.begin(), pattern.end(), EngineState::patternModel(*core).images(0).patternSpectrum.get()));
    EXPECT_TRUE(std::equal(window.begin(), window.end(), EngineState::maskModel(*core).images().windowImage.get()));

    // Set by hand so that the next match is a tracking one; the crafted ratio of about 12.8 is far
    // above what is needed to keep it.
    EngineState::record(*core).mode = kTracking;
    craftSurface(*core, kStill, kStill, 0.8f);
    analyseFlat();
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    EXPECT_FALSE(
        std::equal(pattern.begin(), pattern.end(), EngineState::patternModel(*core).images(0).patternSpectrum.get()));
    EXPECT_FALSE(std::equal(window.begin(), window.end(), EngineState::maskModel(*core).images().windowImage.get()));
}

// The width changes when the countdown is 0 and the match comes from TRACKING. An object width of
// 100 then takes the rectangle from 72 to 80 in one frame; a countdown of 5 drops to 4 and the
// width stays.
TEST_F(SurfaceAnalysis, RectangleAdaptsOnlyWhenTheMatchComesFromTracking) {
    start();
    EngineState::record(*core).rectAutoSize = true;
    EngineState::rectangle(*core).autoSizeCountdown = 0;
    EngineState::record(*core).objectWidth = 100;
    craftSurface(*core, kStill, kStill, 0.8f);
    analyseFlat();
    EXPECT_EQ(EngineState::record(*core).rectWidth, 80);

    start();
    EngineState::record(*core).rectAutoSize = true;
    EngineState::rectangle(*core).autoSizeCountdown = 5;
    EngineState::record(*core).objectWidth = 100;
    craftSurface(*core, kStill, kStill, 0.8f);
    analyseFlat();
    EXPECT_EQ(EngineState::record(*core).rectWidth, 72);
    EXPECT_EQ(EngineState::rectangle(*core).autoSizeCountdown, 4);

    // From LOST the match is confirmed without adaptation.
    EngineState::record(*core).mode = kLost;
    EngineState::rectangle(*core).autoSizeCountdown = 0;
    // Given again because a confirmed match measures the object fields anew, which may have
    // replaced the 100 set above.
    EngineState::record(*core).objectWidth = 100;
    analyseFlat();
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    EXPECT_EQ(EngineState::record(*core).rectWidth, 72);
    EXPECT_EQ(EngineState::rectangle(*core).autoSizeCountdown, 0);
}

// A limit of 10 allows ten lost frames, counted 1 to 10, with the rectangle held in place; the
// eleventh frees the slot.
TEST_F(SurfaceAnalysis, TrackIsDroppedOnTheFrameAfterTheLostLimit) {
    EngineSetup setup;
    setup.maxLostFrames = 10;
    start(320.0f, 240.0f, setup);
    zeroResponses();
    // Each lost frame widens the prior by a factor of 1.25 from 16384, so the first value is
    // 20480. The cap of 65536 applies from the seventh frame, where 62500 * 1.25 = 78125 would
    // exceed it.
    const float variances[] = {20480.0f, 25600.0f, 32000.0f, 40000.0f, 50000.0f, 62500.0f, 65536.0f, 65536.0f};
    for (int frame = 1; frame <= 10; ++frame) {
        core->analyzeCorrelationSurface();
        ASSERT_EQ(EngineState::record(*core).mode, kLost) << frame;
        EXPECT_EQ(EngineState::record(*core).lostModeFrameCounter, frame);
        EXPECT_EQ(EngineState::record(*core).rectX, 320);
        EXPECT_EQ(EngineState::record(*core).rectY, 240);
        EXPECT_EQ(EngineState::record(*core).frameCounter, frame);
        if (frame <= 8) {
            EXPECT_EQ(EngineState::positionFilter(*core).state().varianceX, variances[frame - 1]) << frame;
        }
    }
    EXPECT_EQ(EngineState::positionFilter(*core).state().varianceY, 65536.0f);
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
}

// Option 0 holds the position, option 1 moves each axis only if the rectangle stays inside the
// frame, and option 2 moves without that test.
TEST_F(SurfaceAnalysis, PredictionByLostModeOption) {
    struct Case {
        int option;
        float x1, y1, x2, y2;  // centre after the loss and after one more lost frame
    };
    // ex = 3, ey = 2, centre (600, 240), rectangle 72 in a 640 x 480 frame: with option 1 the
    // candidate 603 fails (603 + 36 + 1 is not below 640) while y moves on.
    const Case cases[] = {{0, 600, 240, 600, 240}, {1, 600, 242, 600, 244}, {2, 603, 242, 606, 244}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option);
        EngineSetup setup;
        setup.lostModeOption = k.option;
        start(320.0f, 240.0f, setup);
        EngineState::rectangle(*core).centerX = 600.0f;
        EngineState::record(*core).rectX = 600;
        // The predicted step is the filter's offset from 128, so these values give 3 columns and 2
        // rows per frame. Lost frames bring no measurement, and the same step is applied again on
        // the second one.
        changeState(EngineState::positionFilter(*core), [&](auto& s) {
            s.filteredX = 131.0f;
            s.filteredY = 130.0f;
        });
        zeroResponses();
        core->analyzeCorrelationSurface();
        ASSERT_EQ(EngineState::record(*core).mode, kLost);
        EXPECT_EQ(EngineState::rectangle(*core).centerX, k.x1);
        EXPECT_EQ(EngineState::rectangle(*core).centerY, k.y1);
        EXPECT_EQ(EngineState::record(*core).rectX, static_cast<int>(k.x1));
        EXPECT_EQ(EngineState::record(*core).searchWindowY, static_cast<int>(k.y1));
        core->analyzeCorrelationSurface();
        ASSERT_EQ(EngineState::record(*core).mode, kLost);
        EXPECT_EQ(EngineState::rectangle(*core).centerX, k.x2);
        EXPECT_EQ(EngineState::rectangle(*core).centerY, k.y2);
        EXPECT_EQ(EngineState::record(*core).velX, 0.0f);
    }
}

TEST_F(SurfaceAnalysis, CoastingWithoutTestEndsAtTheFrameBorder) {
    EngineSetup setup;
    setup.lostModeOption = 2;
    start(320.0f, 240.0f, setup);
    // Setting the centre is enough: the coasting position is derived from it and written to rectX,
    // which therefore reads 605 after the first frame.
    EngineState::rectangle(*core).centerX = 600.0f;
    changeState(EngineState::positionFilter(*core), [&](auto& s) { s.filteredX = 133.0f; });  // ex = 5
    zeroResponses();
    // 605, 610, ..., 635 stay inside; 640 reaches the last column test (rectX >= 639).
    for (int frame = 1; frame <= 7; ++frame) {
        core->analyzeCorrelationSurface();
        ASSERT_EQ(EngineState::record(*core).mode, kLost) << frame;
        EXPECT_EQ(EngineState::record(*core).rectX, 600 + 5 * frame);
    }
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
}

// Each weight keeps nine tenths of its value and takes one tenth of the channel's share of the
// response at the peak. From equal weights, a share of 0.5 gives 0.9 / 3 + 0.1 * 0.5 = 0.35.
TEST_F(SurfaceAnalysis, ChannelWeightsFollowTheShareAtThePeak) {
    EngineSetup setup;
    setup.channels = 3;
    struct Case {
        float a[3];
        float weights[3];
    };
    const Case cases[] = {
        {{0.5f, 0.3f, 0.2f}, {0.35f, 0.33f, 0.32f}},
        // A negative response counts as 0.
        {{0.5f, -0.3f, 0.2f}, {0.3f + 0.5f / 7.0f, 0.3f, 0.3f + 0.2f / 7.0f}},
    };
    for (const Case& k : cases) {
        start(320.0f, 240.0f, setup);
        zeroResponses();
        // Translates the centred position into the index used by the stored channel responses,
        // which are written directly here.
        const int peak = fixture::transformIndex(*core, kStill, kStill);
        for (int c = 0; c < 3; ++c) EngineState::patternModel(*core).images(c).channelCorrelation.get()[peak] = k.a[c];
        core->analyzeCorrelationSurface();
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(EngineState::modeThreshold(*core).state().channelWeights[c], k.weights[c], 1e-6f) << c;
        const ModeThreshold::State threshold = EngineState::modeThreshold(*core).state();
        EXPECT_NEAR(threshold.channelWeights[0] + threshold.channelWeights[1] + threshold.channelWeights[2], 1.0f, 1e-6f);
        // The clamp at the peak is written back into the stored response: -0.3 reads as 0
        // afterwards, while a positive value is unchanged.
        EXPECT_EQ(EngineState::patternModel(*core).images(1).channelCorrelation.get()[peak], std::max(k.a[1], 0.0f));
    }
}

// When the responses at the peak sum to 0 there are no shares to form, so the weights must keep
// their values. Unequal weights are set first so that a reset to equal ones would be noticed.
TEST_F(SurfaceAnalysis, ChannelWeightsStayWhenNoResponseAtThePeakIsPositive) {
    EngineSetup setup;
    setup.channels = 3;
    start(320.0f, 240.0f, setup);
    changeState(EngineState::modeThreshold(*core), [&](auto& s) {
        s.channelWeights[0] = 0.5f;
        s.channelWeights[1] = 0.3f;
        s.channelWeights[2] = 0.2f;
    });
    zeroResponses();
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::modeThreshold(*core).state().channelWeights[0], 0.5f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().channelWeights[1], 0.3f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().channelWeights[2], 0.2f);

    // Two channels: 0.6 and 0.2 at the peak move equal weights to 0.525 and 0.475.
    setup.channels = 2;
    start(320.0f, 240.0f, setup);
    zeroResponses();
    const int peak = fixture::transformIndex(*core, kStill, kStill);
    EngineState::patternModel(*core).images(0).channelCorrelation.get()[peak] = 0.6f;
    EngineState::patternModel(*core).images(1).channelCorrelation.get()[peak] = 0.2f;
    // The shares are 0.75 and 0.25, giving 0.45 + 0.075 and 0.45 + 0.025.
    core->analyzeCorrelationSurface();
    EXPECT_NEAR(EngineState::modeThreshold(*core).state().channelWeights[0], 0.525f, 1e-6f);
    EXPECT_NEAR(EngineState::modeThreshold(*core).state().channelWeights[1], 0.475f, 1e-6f);

    // One channel: a zero response leaves the weight; a positive one makes it 1.
    start();
    changeState(EngineState::modeThreshold(*core), [&](auto& s) { s.channelWeights[0] = 0.7f; });
    zeroResponses();
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::modeThreshold(*core).state().channelWeights[0], 0.7f);
    EngineState::patternModel(*core).images(0).channelCorrelation.get()[peak] = 0.4f;
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::modeThreshold(*core).state().channelWeights[0], 1.0f);
}

// STATIC and INERTIAL stay in force whatever the peak says: the correlation is still reported, but
// the peak position does not move the rectangle.
TEST_F(SurfaceAnalysis, ForcedModesHoldOrCoast) {
    start();
    EngineState::record(*core).mode = kStatic;
    for (float v : {0.3f, 0.7f}) {
        // The peak lies 9 columns right of and 4 rows above the still position, so a mode that
        // followed it would show in rectX and rectY.
        craftSurface(*core, kStill + 9, kStill - 4, v);
        analyseFlat();
        EXPECT_EQ(EngineState::record(*core).mode, kStatic);
        EXPECT_EQ(EngineState::record(*core).rectX, 320);
        EXPECT_EQ(EngineState::record(*core).rectY, 240);
        EXPECT_EQ(EngineState::record(*core).correlation, v);
    }

    // INERTIAL coasts at the filter's velocity without the border test of option 1 and never
    // learns; the reset criteria end it at the border.
    EngineState::record(*core).mode = kInertial;
    changeState(EngineState::positionFilter(*core), [&](auto& s) { s.filteredX = 128.0f + 100.0f; });
    EngineState::rectangle(*core).centerX = 320.0f;
    const std::vector<float> pattern(
        EngineState::patternModel(*core).images(0).patternSpectrum.get(),
        EngineState::patternModel(*core).images(0).patternSpectrum.get() + 2 * kWindow * kWindow);
    for (int frame = 1; frame <= 3; ++frame) {
        analyseFlat();
        ASSERT_EQ(EngineState::record(*core).mode, kInertial);
        EXPECT_EQ(EngineState::record(*core).rectX, 320 + 100 * frame);
        EXPECT_EQ(EngineState::record(*core).searchWindowX, 320 + 100 * frame);
        EXPECT_EQ(EngineState::record(*core).correlation, 0.7f);
    }
    EXPECT_TRUE(
        std::equal(pattern.begin(), pattern.end(), EngineState::patternModel(*core).images(0).patternSpectrum.get()));
    // The fourth step would put the centre at 720, beyond the last column 639, so the track ends.
    analyseFlat();
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
}

// Both an unrecognised mode value and a search window centre outside the frame end in a free slot.
// Column 640 is the first one outside a frame 640 wide.
TEST_F(SurfaceAnalysis, UnknownModeOrWindowOutsideTheFrameResets) {
    start();
    EngineState::record(*core).mode = 7;
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
    EXPECT_EQ(EngineState::record(*core).frameCounter, 0);

    start();
    EngineState::record(*core).mode = kStatic;
    EngineState::record(*core).searchWindowX = 640;
    craftSurface(*core, kStill, kStill, 0.5f);
    core->analyzeCorrelationSurface();
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
