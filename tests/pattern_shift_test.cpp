// Pattern shift: the pattern and the images that travel with it move by whole pixels, keeping
// the strips they uncover.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::EngineSetup;
using fixture::makeEngine;

// The shift as the rule states it: horizontal pass then vertical pass, each element taking the
// value |d| away in the direction of travel, walked so that every source is read before it is
// overwritten; the uncovered strips are not written.
template <typename T>
std::vector<T> referenceShift(std::vector<T> img, int w, int h, int dx, int dy) {
    // Horizontal pass. For dx = 3 and w = 128, c runs from 127 down to 3, so column 127 takes
    // column 124 while that is still original. Running upward would carry column 0 into 3, then 6,
    // then 9. Columns 0 .. 2 keep their values.
    for (int r = 0; r < h; ++r) {
        T* row = img.data() + r * w;
        if (dx > 0) {
            for (int c = w - 1; c >= dx; --c) row[c] = row[c - dx];
        } else {
            // Leftward, and also dx = 0, where each element is copied onto itself. For dx = -5, c
            // runs from 0 to 122 and the last five columns stay.
            for (int c = 0; c <= w - 1 - std::abs(dx); ++c) row[c] = row[c + std::abs(dx)];
        }
    }
    // This pass works on rows already shifted sideways, so the strip that the first pass kept
    // travels up or down with the rest.
    for (int c = 0; c < w; ++c) {
        if (dy > 0) {
            for (int r = h - 1; r >= dy; --r) img[r * w + c] = img[(r - dy) * w + c];
        } else {
            for (int r = 0; r <= h - 1 - std::abs(dy); ++r) img[r * w + c] = img[(r + std::abs(dy)) * w + c];
        }
    }
    return img;
}

// Takes a snapshot, needed because a shift changes the engine's buffers in place.
template <typename T>
std::vector<T> copyOf(const T* data, int n) {
    return std::vector<T>(data, data + n);
}

// Holds one engine filled with reproducible random data. configure appends to patternImages, so it
// is to be called once per test; a second call would leave the earlier images in front.
class PatternShift : public ::testing::Test {
protected:
    void configure(int sw, int sh, int channels) {
        EngineSetup setup;
        setup.channels = channels;
        core = makeEngine(setup);
        // The window size is written before initMatrices(), so that the setup sees the size under
        // test.
        EngineState::record(*core).searchWindowWidth = sw;
        EngineState::record(*core).searchWindowHeight = sh;
        core->initMatrices();
        n = sw * sh;
        std::mt19937 random(99);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            EngineState::maskModel(*core).images().edgeImage.get()[i] = static_cast<uint8_t>(byte(random));
            EngineState::maskModel(*core).images().windowImage.get()[i] = static_cast<uint8_t>(byte(random));
            EngineState::maskModel(*core).images().workImage.get()[i] = static_cast<uint8_t>(byte(random));
            EngineState::maskModel(*core).images().objectMask.get()[i] = byte(random) < 128 ? 1.0f : 0.0f;
        }
        // The loop covers kChannels and not just the configured count. Channels not in use then
        // hold data too, and a test can see whether a shift disturbed them.
        for (int c = 0; c < kChannels; ++c) {
            std::vector<float> image(n);
            for (float& v : image) v = unit(random);
            // The spatial form is kept because the shift rule is stated in space, while the engine
            // holds the pattern as a spectrum.
            patternImages.push_back(image);
            EngineState::patternModel(*core).transform()->forward(
                image.data(), EngineState::patternModel(*core).images(c).patternSpectrum.get(), sw, sh);
            for (int i = 0; i < 2 * n; ++i)
                EngineState::patternModel(*core).images(c).newPatternSpectrum.get()[i] = unit(random);
        }
    }

    std::unique_ptr<LumoCore> core;
    // Elements in one window, sw * sh; a spectrum snapshot takes 2 * n floats.
    int n = 0;
    std::vector<std::vector<float>> patternImages;
};

TEST_F(PatternShift, RefusesMoreThanHalfTheWindowAndChangesNothing) {
    configure(128, 128, 3);
    const auto edge = copyOf(EngineState::maskModel(*core).images().edgeImage.get(), n);
    const auto mask = copyOf(EngineState::maskModel(*core).images().objectMask.get(), n);
    const auto spectrum = copyOf(EngineState::patternModel(*core).images(1).patternSpectrum.get(), 2 * n);
    // Half of 128 is 64, so 65 is the first distance refused, in either direction. {-65, 3} shows
    // that one axis over the limit is enough. INT_MIN has no positive counterpart in int, so its
    // magnitude cannot be formed by negating it.
    const int refused[][2] = {{65, 0}, {0, -65}, {-65, 3}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, INT_MAX}};
    for (const auto& d : refused) {
        EXPECT_FALSE(core->movePattern(d[0], d[1])) << d[0] << " " << d[1];
    }
    EXPECT_EQ(copyOf(EngineState::maskModel(*core).images().edgeImage.get(), n), edge);
    EXPECT_EQ(copyOf(EngineState::maskModel(*core).images().objectMask.get(), n), mask);
    EXPECT_EQ(copyOf(EngineState::patternModel(*core).images(1).patternSpectrum.get(), 2 * n), spectrum);
    // Exactly half the window is still accepted, with either sign on either axis.
    EXPECT_TRUE(core->movePattern(64, -64));
    EXPECT_TRUE(core->movePattern(-64, 64));
}

TEST_F(PatternShift, ThreeRightKeepsTheFirstThreeColumns) {
    configure(128, 128, 1);
    const auto edge = copyOf(EngineState::maskModel(*core).images().edgeImage.get(), n);
    ASSERT_TRUE(core->movePattern(3, 0));
    for (int r = 0; r < 128; ++r) {
        const int row = r * 128;
        // Columns 3 and 10 take columns 0 and 7. Columns 0 .. 2 have no source inside the image
        // and must keep what they held.
        EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[row + 3], edge[row + 0]);
        EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[row + 10], edge[row + 7]);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(EngineState::maskModel(*core).images().edgeImage.get()[row + c], edge[row + c]);
    }
}

// Window size and displacement in pixels; positive dx moves right and positive dy moves down.
struct Shift {
    int sw, sh, dx, dy;
};

class PatternShiftCases : public PatternShift, public ::testing::WithParamInterface<Shift> {};

TEST_P(PatternShiftCases, MovesEveryTravellingImageAndThePattern) {
    const Shift s = GetParam();
    // Two channels in use leave channel 2 filled but outside the shift.
    configure(s.sw, s.sh, 2);
    const auto edge = copyOf(EngineState::maskModel(*core).images().edgeImage.get(), n);
    const auto window = copyOf(EngineState::maskModel(*core).images().windowImage.get(), n);
    const auto mask = copyOf(EngineState::maskModel(*core).images().objectMask.get(), n);
    const auto work = copyOf(EngineState::maskModel(*core).images().workImage.get(), n);
    const auto unusedPattern = copyOf(EngineState::patternModel(*core).images(2).patternSpectrum.get(), 2 * n);
    const auto fresh = copyOf(EngineState::patternModel(*core).images(0).newPatternSpectrum.get(), 2 * n);
    const OstrelParams before = EngineState::record(*core);

    ASSERT_TRUE(core->movePattern(s.dx, s.dy));

    EXPECT_EQ(copyOf(EngineState::maskModel(*core).images().edgeImage.get(), n),
              referenceShift(edge, s.sw, s.sh, s.dx, s.dy));
    EXPECT_EQ(copyOf(EngineState::maskModel(*core).images().windowImage.get(), n),
              referenceShift(window, s.sw, s.sh, s.dx, s.dy));
    EXPECT_EQ(copyOf(EngineState::maskModel(*core).images().objectMask.get(), n),
              referenceShift(mask, s.sw, s.sh, s.dx, s.dy));
    // Not travelling: the working image, the fresh pattern and channels not in use.
    EXPECT_EQ(copyOf(EngineState::maskModel(*core).images().workImage.get(), n), work);
    EXPECT_EQ(copyOf(EngineState::patternModel(*core).images(0).newPatternSpectrum.get(), 2 * n), fresh);
    EXPECT_EQ(copyOf(EngineState::patternModel(*core).images(2).patternSpectrum.get(), 2 * n), unusedPattern);
    // A shift moves image content only; the rectangle's position in the record is not adjusted
    // with it.
    EXPECT_EQ(EngineState::record(*core).rectX, before.rectX);
    EXPECT_EQ(EngineState::record(*core).rectY, before.rectY);

    // The pattern of each channel in use is its spatial form shifted by the same rule.
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> expected = referenceShift(patternImages[c], s.sw, s.sh, s.dx, s.dy);
        std::vector<float> shifted(n);
        // Back to space for the comparison. The tolerance allows for rounding in the transforms
        // there and back. The uncovered strips are compared too, as the expected image keeps the
        // old values there.
        EngineState::patternModel(*core).transform()->inverse(
            EngineState::patternModel(*core).images(c).patternSpectrum.get(), shifted.data(), s.sw, s.sh);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(shifted[i], expected[i], 1e-5f) << "channel " << c << " at " << i;
    }
}

// Covers no movement, single directions, diagonals and the limit itself. {256, 128, -128, 64}
// reaches half of each side, which shows that the limit is taken per axis.
INSTANTIATE_TEST_SUITE_P(Shifts, PatternShiftCases,
                         ::testing::Values(Shift{128, 128, 0, 0}, Shift{128, 128, 3, 0}, Shift{128, 128, -5, 0},
                                           Shift{128, 128, 0, 4}, Shift{128, 128, 0, -6}, Shift{128, 128, 7, -2},
                                           Shift{128, 128, 64, -64}, Shift{256, 128, -128, 64},
                                           Shift{128, 256, 1, 1}, Shift{256, 256, -1, -1}));

}  // namespace
}  // namespace ostrel
}  // namespace mq
