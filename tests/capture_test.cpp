// Capture: margins, percent form, the ring slot, and the state a track starts from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/LumoCore.h"
#include "engine/support/ThreadTeam.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::Spectrum;
using fixture::changeState;
using fixture::EngineSetup;
using fixture::kFree;
using fixture::kTracking;
using fixture::makeEngine;
using mq::video::Fourcc;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// 640 x 480 frames, 72 x 72 rectangle, 256 x 256 window, one channel; a previous rectangle at
// (100, 100) shows whether a failed capture wrote the rectangle fields.
class Capture : public ::testing::Test {
protected:
    // Builds a new engine on each call. Tests that loop over cases call it again, so no case
    // inherits the rectangle, mode or countdown of the one before.
    void SetUp() override {
        EngineSetup setup;
        // Valid ring slots are 0 .. 3, which makes 4 the first slot that a capture must reject.
        setup.bufferSize = 4;
        core = makeEngine(setup);
        EngineState::frameFourcc(*core) = Fourcc::GRAY;
        EngineState::record(*core).rectX = 100;
        EngineState::record(*core).rectY = 100;
        // Any value other than 30 would do: a capture sets 30, so the change shows that the
        // countdown was restarted.
        EngineState::rectangle(*core).autoSizeCountdown = 7;
    }

    std::unique_ptr<LumoCore> core;
};

// Half the rectangle is 36. On the near side 38 - 36 = 2 passes and 37 - 36 = 1 fails; on the far
// side 601 + 36 = 637 passes and 602 + 36 = 638 fails. Vertically the last good centre is 441,
// since 441 + 36 = 477.
TEST_F(Capture, RectangleKeepsTwoPixelsFromEveryEdge) {
    struct Case {
        float x, y;
        bool ok;
    };
    // The fractional points show that the margin test uses truncated coordinates: 37.9 counts as
    // 37 and fails, 601.9 as 601 and passes.
    const Case cases[] = {{37, 240, false}, {38, 240, true},  {601, 240, true},  {602, 240, false},
                          {320, 37, false}, {320, 38, true},  {320, 441, true},  {320, 442, false},
                          {37.9f, 240, false}, {601.9f, 441.9f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.x << ", " << k.y);
        SetUp();
        core->capture(k.x, k.y, -1, false);
        // The countdown restarts whether or not the capture succeeds.
        EXPECT_EQ(EngineState::rectangle(*core).autoSizeCountdown, 30);
        if (k.ok) {
            EXPECT_EQ(EngineState::record(*core).mode, kTracking);
            EXPECT_EQ(EngineState::record(*core).rectX, static_cast<int>(k.x));
            EXPECT_EQ(EngineState::record(*core).rectY, static_cast<int>(k.y));
        } else {
            EXPECT_EQ(EngineState::record(*core).mode, kFree);
            // A point refused for its margin leaves the rectangle where it was and sets the
            // correlation to 0. A refused ring slot behaves differently, see RingSlotChoice.
            EXPECT_EQ(EngineState::record(*core).rectX, 100);
            EXPECT_EQ(EngineState::record(*core).rectY, 100);
            EXPECT_EQ(EngineState::record(*core).correlation, 0.0f);
        }
    }
}

// Converting NaN, infinity or a float beyond the int range to int is undefined in C++, so such
// points have to be rejected before any conversion.
TEST_F(Capture, PointsThatAreNoPixelFailLikeAPointOutsideTheFrame) {
    // 3e9 is finite but above the largest 32-bit int, 2147483647.
    const float points[][2] = {{kNaN, 240}, {320, kNaN}, {kInf, 240}, {320, kInf}, {1e30f, 240}, {320, 3e9f}};
    for (const auto& p : points) {
        for (bool percents : {false, true}) {
            SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1] << (percents ? " %" : ""));
            SetUp();
            core->capture(p[0], p[1], -1, percents);
            EXPECT_EQ(EngineState::record(*core).mode, kFree);
            EXPECT_EQ(EngineState::record(*core).rectX, 100);
            EXPECT_EQ(EngineState::record(*core).rectY, 100);
            EXPECT_EQ(EngineState::rectangle(*core).autoSizeCountdown, 30);
        }
    }
    // Negative infinity is a negative coordinate: the current rectangle centre is used.
    SetUp();
    EngineState::record(*core).rectX = 300;
    EngineState::record(*core).rectY = 200;
    // One negative coordinate replaces both: had y = 5 been used, the margin test would have
    // failed and the mode would be free.
    core->capture(-kInf, 5.0f, -1, false);
    EXPECT_EQ(EngineState::record(*core).mode, kTracking);
    EXPECT_EQ(EngineState::record(*core).rectX, 300);
    EXPECT_EQ(EngineState::rectangle(*core).centerX, 300.0f);
}

TEST_F(Capture, PercentFormAndFallBackToTheRectangleCentre) {
    // 50 % of 640 x 480 is (320, 240).
    core->capture(50.0f, 50.0f, -1, true);
    EXPECT_EQ(EngineState::record(*core).mode, kTracking);
    EXPECT_EQ(EngineState::record(*core).rectX, 320);
    EXPECT_EQ(EngineState::record(*core).rectY, 240);

    // A negative percentage is not converted: the current centre, in pixels.
    EngineState::record(*core).rectX = 200;
    EngineState::record(*core).rectY = 150;
    // The valid 50 for y is dropped along with the negative x: converted, it would give 240, yet
    // the centre stays at 150.
    core->capture(-1.0f, 50.0f, -1, true);
    EXPECT_EQ(EngineState::record(*core).mode, kTracking);
    EXPECT_EQ(EngineState::record(*core).rectX, 200);
    EXPECT_EQ(EngineState::record(*core).rectY, 150);

    core->capture(-1.0f, -1.0f, -1, false);
    EXPECT_EQ(EngineState::record(*core).rectX, 200);
    EXPECT_EQ(EngineState::record(*core).rectY, 150);
}

// The record holds the truncated centre, while the rectangle keeps the fraction as given. Search
// window and object positions follow the truncated one.
TEST_F(Capture, KeepsThePreciseCentre) {
    core->capture(300.7f, 200.2f, -1, false);
    EXPECT_EQ(EngineState::record(*core).rectX, 300);
    EXPECT_EQ(EngineState::record(*core).rectY, 200);
    EXPECT_EQ(EngineState::rectangle(*core).centerX, 300.7f);
    EXPECT_EQ(EngineState::rectangle(*core).centerY, 200.2f);
    EXPECT_EQ(EngineState::record(*core).searchWindowX, 300);
    EXPECT_EQ(EngineState::record(*core).objectY, 200);
}

TEST_F(Capture, RingSlotChoice) {
    // Slot -1 stands for the slot named by frameBufferIndex, so 3 is expected below; a slot given
    // explicitly overrides it.
    EngineState::record(*core).frameBufferIndex = 3;
    core->capture(320.0f, 240.0f, -1, false);
    EXPECT_EQ(EngineState::record(*core).trackingBufferIndex, 3);
    core->capture(320.0f, 240.0f, 1, false);
    EXPECT_EQ(EngineState::record(*core).trackingBufferIndex, 1);
    EXPECT_EQ(EngineState::record(*core).mode, kTracking);

    // A slot beyond the ring fails after the rectangle fields were written.
    core->capture(310.5f, 220.0f, 4, false);
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
    // The order of work shows here: the position is accepted and written first, then the slot is
    // checked. So the mode is free and the slot index 0, but the new centre and a correlation of 1
    // remain, unlike after a margin failure.
    EXPECT_EQ(EngineState::record(*core).rectX, 310);
    EXPECT_EQ(EngineState::record(*core).rectY, 220);
    EXPECT_EQ(EngineState::record(*core).searchWindowX, 310);
    EXPECT_EQ(EngineState::record(*core).correlation, 1.0f);
    EXPECT_EQ(EngineState::rectangle(*core).centerX, 310.5f);
    EXPECT_EQ(EngineState::record(*core).trackingBufferIndex, 0);
}

TEST_F(Capture, StartsTheTrackFromAFreshState) {
    // A fixed seed keeps the plane, and so the pattern spectrum compared at the end, the same in
    // each run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    fixture::fillPlane(*core, 0, 2, [&](int, int) { return byte(random); });
    EngineState::record(*core).numChannels = 3;
    // These writes leave the engine as an earlier track might: uneven weights, a displaced filter,
    // a raised threshold and a running frame counter. Without them the checks below could pass on
    // values that were there from the start.
    changeState(EngineState::modeThreshold(*core), [](auto& s) {
        for (float& w : s.channelWeights) w = 0.9f;
    });
    changeState(EngineState::positionFilter(*core), [&](auto& s) { s.filteredX = 3.0f; });
    changeState(EngineState::modeThreshold(*core), [&](auto& s) { s.peakThreshold = 40.0f; });
    EngineState::record(*core).frameCounter = 12;
    core->capture(320.0f, 240.0f, 2, false);
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);

    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) {
            // The mask is centred in the window: 128 - 36 = 92 up to 128 + 35 = 163, which is 72
            // pixels. The even size puts one more pixel before the centre than after it.
            const bool inside = r >= 92 && r <= 163 && c >= 92 && c <= 163;
            ASSERT_EQ(EngineState::maskModel(*core).images().objectMask.get()[r * 256 + c], inside ? 1.0f : 0.0f)
                << c << " " << r;
        }
    }
    // The filter starts at the window's centre, 256 / 2 = 128, with variance and noise of 128 *
    // 128 = 16384.
    EXPECT_EQ(EngineState::positionFilter(*core).state().filteredX, 128.0f);
    EXPECT_EQ(EngineState::positionFilter(*core).state().filteredY, 128.0f);
    EXPECT_EQ(EngineState::positionFilter(*core).state().varianceX, 16384.0f);
    EXPECT_EQ(EngineState::positionFilter(*core).state().noiseY, 16384.0f);
    // The weights are shared equally among the three channels set above, replacing 0.9.
    for (float w : EngineState::modeThreshold(*core).state().channelWeights) EXPECT_EQ(w, 1.0f / 3.0f);
    EXPECT_EQ(EngineState::record(*core).velX, 0.0f);
    EXPECT_EQ(EngineState::record(*core).velY, 0.0f);
    EXPECT_EQ(EngineState::record(*core).correlation, 1.0f);
    EXPECT_EQ(EngineState::record(*core).objectWidth, 72);
    EXPECT_EQ(EngineState::maskModel(*core).images().objectWidthEstimate, 72.0f);
    EXPECT_EQ(EngineState::rectangle(*core).smoothedHeight, 72.0f);
    EXPECT_EQ(EngineState::modeThreshold(*core).state().peakThreshold, 5.0f);
    EXPECT_EQ(EngineState::record(*core).frameCounter, 0);
    EXPECT_EQ(EngineState::rectangle(*core).autoSizeCountdown, 30);

    // The first pattern is the one preparePattern builds from the chosen slot under that mask.
    auto reference = makeEngine(EngineSetup{});
    EngineState::record(*reference).numChannels = 3;
    // The plane goes into slot 1 of the reference instead of slot 2, so the result has to depend
    // on the pixels and not on the slot number.
    std::copy(EngineState::frameRing(*core).plane(0, 2), EngineState::frameRing(*core).plane(0, 2) + 640 * 480,
              EngineState::frameRing(*reference).plane(0, 1));
    // The pattern is built under the object mask, so the reference needs the same mask before
    // preparePatternInto runs.
    std::copy(EngineState::maskModel(*core).images().objectMask.get(),
              EngineState::maskModel(*core).images().objectMask.get() + 256 * 256,
              EngineState::maskModel(*reference).images().objectMask.get());
    EngineState::record(*reference).trackingBufferIndex = 1;
    fixture::preparePatternInto(*reference, Spectrum::Pattern, 320, 240, false);
    // Two floats per window pixel, compared exactly: both engines must do the same arithmetic, not
    // merely come close.
    for (int i = 0; i < 2 * 256 * 256; ++i)
        ASSERT_EQ(EngineState::patternModel(*core).images(0).patternSpectrum.get()[i],
                  EngineState::patternModel(*reference).images(0).patternSpectrum.get()[i]);
}

TEST_F(Capture, EdgeMapIsAGaussianBlobOverTheRectangle) {
    core->capture(320.0f, 240.0f, -1, false);
    const uint8_t* edge = EngineState::maskModel(*core).images().edgeImage.get();
    // Centre of the blob at window (128, 128): 255 * gx * gy up to rounding.
    EXPECT_GE(edge[128 * 256 + 128], 254);
    // Outside the rectangle the map is exactly zero; the blob is cut off at the edge, where it
    // still has a value of about 34.
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) {
            const bool inside = r >= 92 && r <= 163 && c >= 92 && c <= 163;
            if (!inside) {
                ASSERT_EQ(edge[r * 256 + c], 0) << c << " " << r;
            }
        }
    }
    // sx = sy = 18: at (j, i) = (-36, 0) the value is 255 * exp(-2) = 34.5; at (35, -36) it is
    // 255 * exp(-35^2 / 648) * exp(-2).
    EXPECT_NEAR(edge[128 * 256 + 92], 255.0 * std::exp(-2.0), 1.0);
    // Row 92 is i = -36 and column 163 is j = 35, which gives 255 * 0.151 * 0.135, about 5.2. The
    // tolerance of 1 covers the truncation to a byte.
    EXPECT_NEAR(edge[92 * 256 + 163], 255.0 * std::exp(-1225.0 / 648.0) * std::exp(-2.0), 1.0);
    // The same offset along a row and along a column gives the same value, because the rectangle
    // is square.
    EXPECT_EQ(edge[128 * 256 + 92], edge[92 * 256 + 128]);
}

TEST_F(Capture, WindowImageIsTheGreyWindowOfTheCapturedFrame) {
    // Each plane of slot 1 gets its own pattern and modulus, so a wrong plane, a swapped axis or a
    // shifted window changes the expected values.
    fixture::fillPlane(*core, 0, 1, [](int x, int y) { return (x + 3 * y) % 251; });
    fixture::fillPlane(*core, 1, 1, [](int x, int) { return x % 200; });
    fixture::fillPlane(*core, 2, 1, [](int, int y) { return y % 190; });
    // GRAY near the top left corner: the window leaves the frame, and those pixels are zero.
    core->capture(40.0f, 40.0f, 1, false);
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    // Both offsets are -88, so window rows and columns 0 .. 87 fall outside the frame, and (88,
    // 88) is its first pixel.
    const int left = 40 - 128, top = 40 - 128;
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) {
            const int x = c + left, y = r + top;
            const int expected = (x >= 0 && y >= 0) ? (x + 3 * y) % 251 : 0;
            ASSERT_EQ(EngineState::maskModel(*core).images().windowImage.get()[r * 256 + c], expected) << c << " " << r;
        }
    }
    // RGB3 with three channels: the integer mean of the three planes.
    EngineState::frameFourcc(*core) = Fourcc::RGB3;
    EngineState::record(*core).numChannels = 3;
    core->capture(320.0f, 240.0f, 1, false);
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    for (int r = 0; r < 256; r += 17) {
        for (int c = 0; c < 256; c += 13) {
            const int x = c + 320 - 128, y = r + 240 - 128;
            // The window covers columns 192 .. 447 and rows 112 .. 367, all on the frame. At (320,
            // 240) the planes hold 36, 120 and 50, and 206 / 3 gives 68.
            const int expected = y < 480 ? ((x + 3 * y) % 251 + x % 200 + y % 190) / 3 : 0;
            ASSERT_EQ(EngineState::maskModel(*core).images().windowImage.get()[r * 256 + c], expected) << c << " " << r;
        }
    }
}

// A capture splits its clearing and its rebuilt images over the frame's team: every image, the
// pattern and the record must come out as on the calling thread alone, the blob exactly as its
// formula gives it, also for a window that leaves the frame and for two-plane grey values.
TEST_F(Capture, OnATeamGivesTheCallingThreadsStateAndTheBlobsFormula) {
    fixture::fillPlane(*core, 0, 1, [](int x, int y) { return (x + 3 * y) % 251; });
    fixture::fillPlane(*core, 1, 1, [](int x, int) { return x % 200; });
    EngineState::frameFourcc(*core) = Fourcc::RGB3;
    EngineState::record(*core).numChannels = 2;
    constexpr std::size_t kPixels = 256 * 256;
    // Runs the same capture with or without a team and gathers its results in one vector, so that
    // a single comparison covers them. The byte images convert to float without loss.
    const auto run = [&](ThreadTeam* team) {
        EngineState::record(*core).multipleThreads = team != nullptr;
        // The lend has to be a named object: it lasts until the lambda returns and so spans the
        // capture. A temporary would end at the semicolon.
        const ThreadTeam::Lend lend(team);
        // The window starts at (-68, -78), so it leaves the frame at the left and at the top.
        core->capture(60.0f, 50.0f, 1, false);
        EXPECT_EQ(EngineState::record(*core).mode, kTracking);
        std::vector<float> state(EngineState::maskModel(*core).images().objectMask.get(),
                                 EngineState::maskModel(*core).images().objectMask.get() + kPixels);
        state.insert(state.end(), EngineState::maskModel(*core).images().edgeImage.get(),
                     EngineState::maskModel(*core).images().edgeImage.get() + kPixels);
        state.insert(state.end(), EngineState::maskModel(*core).images().windowImage.get(),
                     EngineState::maskModel(*core).images().windowImage.get() + kPixels);
        for (int c = 0; c < 2; ++c) {
            state.insert(state.end(), EngineState::patternModel(*core).images(c).patternSpectrum.get(),
                         EngineState::patternModel(*core).images(c).patternSpectrum.get() + 2 * kPixels);
        }
        state.push_back(EngineState::maskModel(*core).images().objectWidthEstimate);
        return state;
    };
    // The single-threaded result is the reference and must be taken first. Comparing the vectors
    // with == allows no rounding difference between thread counts.
    const std::vector<float> alone = run(nullptr);
    for (int threads : {2, 3, 4}) {
        SCOPED_TRACE(threads);
        ThreadTeam team(threads);
        ASSERT_EQ(run(&team), alone);
    }
    // The engine still holds the result of the last run, the one with four threads, so the
    // formulas below check that run directly.
    for (int r = 0; r < 256; r += 7) {
        for (int c = 0; c < 256; c += 5) {
            const int x = c + 60 - 128, y = r + 50 - 128;
            // Two planes are averaged with integer division: at (62, 48) they hold 206 and 62, and
            // 268 / 2 = 134.
            const int expected = (x >= 0 && y >= 0) ? ((x + 3 * y) % 251 + x % 200) / 2 : 0;
            ASSERT_EQ(EngineState::maskModel(*core).images().windowImage.get()[r * 256 + c], expected) << c << " " << r;
        }
    }
    // The 72 x 72 blob at window rows and columns 92 .. 163, from the formula as written.
    const float s = 72 * 0.25f;
    const float a = 1.0f / (s * 2.506628f);
    // Offsets -36 .. 35 around 128 are the window rows and columns 92 .. 163 of the mask.
    for (int i = -36; i <= 35; ++i) {
        const float gy = std::exp(static_cast<float>(-(i * i)) / (2.0f * s * s));
        for (int j = -36; j <= 35; ++j) {
            const float gx = std::exp(static_cast<float>(-(j * j)) / (2.0f * s * s));
            // In exact arithmetic the a * a factors cancel, but each float operation rounds and
            // the cast then truncates, so a shortened expression could differ by one. The order of
            // operations has to stay as it is for the exact comparison.
            const auto expected = static_cast<uint8_t>(static_cast<int>(gx * a * a * gy * 255.0f / (a * a)));
            ASSERT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[(128 + i) * 256 + 128 + j], expected)
                << j << " " << i;
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
