#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/LumoCore.h"
#include "engine/support/ThreadTeam.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::configure;
using fixture::copyOf;
using fixture::expectedExtraction;
using fixture::fourierTransform;
using fixture::fillRing;
using fixture::installRecorder;
using fixture::newPatternSpectrum;
using fixture::objectMask;
using fixture::patternSpectrum;
using fixture::preparePatternInto;
using fixture::record;
using fixture::RecordingTransform;
using fixture::ringPlane;
using fixture::setRectangleMask;
using fixture::setUniformMask;
using fixture::spectrumValues;
using fixture::windowedImage;
using fixture::windowedSpectrum;

// The 128 x 128 patch around (x, y), clipped to the frame, with (x, y) on column sw/2, row sh/2.
std::vector<float> expectedPatch(const LumoCore& core, const uint8_t* plane, int x, int y) {
    return expectedExtraction(core, plane, x, y, 64);
}

struct PlacementCase {
    int sw;
    int sh;
    int x;
    int y;
};

TEST(PatternPreparation, ExtractsTheClippedPatchAroundThePointForEveryChannel) {
    const PlacementCase cases[] = {
        {256, 256, 300, 300}, {256, 256, 10, 300}, {256, 256, 300, 630}, {128, 128, 600, 5},
        {128, 256, 635, 70},  {256, 128, -50, 20}, {128, 128, 64, 64},
    };
    for (const PlacementCase& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.sw << " x " << pc.sh << " at " << pc.x << ", " << pc.y);
        LumoCore core;
        configure(core, pc.sw, pc.sh, 3, false);
        fillRing(core, 11);
        record(core).trackingBufferIndex = 1;
        setUniformMask(core, 1.0f);
        RecordingTransform& recorder = installRecorder(core);
        preparePatternInto(core, newPatternSpectrum, pc.x, pc.y, false);

        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 9u);
        for (int c = 0; c < kChannels; ++c) {
            const auto& first = calls[3 * c];
            ASSERT_TRUE(first.forward);
            EXPECT_EQ(first.input, windowedImage(core, c));
            EXPECT_EQ(first.inputCopy, expectedPatch(core, ringPlane(core, c, 1), pc.x, pc.y)) << "channel " << c;
        }
    }
}

TEST(PatternPreparation, PlacementNearTheLeftEdgeKeepsThePointOnTheCentreColumn) {
    LumoCore core;
    configure(core, 256, 256, 1, false);
    fillRing(core, 5);
    setUniformMask(core, 1.0f);
    RecordingTransform& recorder = installRecorder(core);
    preparePatternInto(core, newPatternSpectrum, 10, 300, false);
    const std::vector<float> image = recorder.calls().at(0).inputCopy;
    const uint8_t* plane = ringPlane(core, 0, 0);
    const int row = 128;  // frame row 300
    const auto value = [&](int frameColumn, int column) {
        return (plane[300 * 640 + frameColumn] / 255.0f - 0.5f) * EngineState::hannWindow(core)[row * 256 + column];
    };
    EXPECT_EQ(image[row * 256 + 118], value(0, 118));
    EXPECT_EQ(image[row * 256 + 128], value(10, 128));
    EXPECT_EQ(image[row * 256 + 191], value(73, 191));
    EXPECT_EQ(image[row * 256 + 117], 0.0f);
    EXPECT_EQ(image[row * 256 + 192], 0.0f);
}

TEST(PatternPreparation, RunsForwardQuotientInverseMaskForwardOnTheEngineBuffers) {
    LumoCore core;
    configure(core, 128, 256, 2, false);
    fillRing(core, 21);
    setRectangleMask(core, 40, 60);
    RecordingTransform& recorder = installRecorder(core);
    preparePatternInto(core, newPatternSpectrum, 320, 300, false);

    const int sw = 128;
    const int sh = 256;
    const int n = sw * sh;
    const auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 6u);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto& forward1 = calls[3 * c];
        const auto& inverse = calls[3 * c + 1];
        const auto& forward2 = calls[3 * c + 2];
        for (const auto* call : {&forward1, &inverse, &forward2}) {
            EXPECT_EQ(call->width, sw);
            EXPECT_EQ(call->height, sh);
        }
        EXPECT_TRUE(forward1.forward);
        EXPECT_EQ(forward1.output, windowedSpectrum(core, c));
        EXPECT_FALSE(inverse.forward);
        EXPECT_EQ(inverse.input, windowedSpectrum(core, c));
        EXPECT_EQ(inverse.output, windowedImage(core, c));
        EXPECT_TRUE(forward2.forward);
        EXPECT_EQ(forward2.input, windowedImage(core, c));
        EXPECT_EQ(forward2.output, newPatternSpectrum(core, c));

        // The inverse receives conj(T / P) of the first spectrum, element by element.
        const float* t = EngineState::targetSpectrum(core);
        int quotientMismatches = 0;
        for (int i = 0; i < core.spectrumElements(); ++i) {
            const float pre = forward1.outputCopy[2 * i];
            const float pim = forward1.outputCopy[2 * i + 1];
            const float s = pre * pre + pim * pim;
            const float k = s < 0.00001f ? 100000.0f : 1.0f / s;
            if (inverse.inputCopy[2 * i] != (pre * t[2 * i] + pim * t[2 * i + 1]) * k) ++quotientMismatches;
            if (inverse.inputCopy[2 * i + 1] != (pim * t[2 * i] - pre * t[2 * i + 1]) * k) ++quotientMismatches;
        }
        EXPECT_EQ(quotientMismatches, 0);

        // The second forward transforms the spatial filter multiplied by the mask.
        int maskMismatches = 0;
        for (int i = 0; i < n; ++i) {
            if (forward2.inputCopy[i] != inverse.outputCopy[i] * objectMask(core)[i]) ++maskMismatches;
        }
        EXPECT_EQ(maskMismatches, 0);
        EXPECT_EQ(copyOf(newPatternSpectrum(core, c), 2 * core.spectrumElements()), forward2.outputCopy);
    }
}

TEST(PatternPreparation, QuotientScalesSpectraBelowTheThresholdInsteadOfDividing) {
    const float threshold = 0.00001f;
    // Largest value whose square is still below the threshold, and the next one up.
    float below = std::sqrt(threshold);
    while (below * below >= threshold) below = std::nextafter(below, 0.0f);
    while (std::nextafter(below, 1.0f) * std::nextafter(below, 1.0f) < threshold) below = std::nextafter(below, 1.0f);
    const float at = std::nextafter(below, 1.0f);
    ASSERT_LT(below * below, threshold);
    ASSERT_GE(at * at, threshold);

    LumoCore core;
    configure(core, 128, 128, 1, false);
    RecordingTransform& recorder = installRecorder(core);
    // Replace the patch spectrum of the first transform with chosen elements.
    recorder.forwardHook = [&](std::size_t index, float* spectrum, int, int) {
        if (index != 0) return;
        spectrum[2 * 1] = below;
        spectrum[2 * 1 + 1] = 0.0f;
        spectrum[2 * 2] = at;
        spectrum[2 * 2 + 1] = 0.0f;
        spectrum[2 * 3] = 0.0f;
        spectrum[2 * 3 + 1] = 0.0f;
        spectrum[2 * 4] = 0.5f;
        spectrum[2 * 4 + 1] = -2.0f;
    };
    setUniformMask(core, 1.0f);
    preparePatternInto(core, newPatternSpectrum, 1000, 1000, false);

    const std::vector<float> q = recorder.calls().at(1).inputCopy;
    const float* t = EngineState::targetSpectrum(core);
    EXPECT_EQ(q[2 * 1], (below * t[2 * 1]) * 100000.0f);
    EXPECT_EQ(q[2 * 1 + 1], (-(below * t[2 * 1 + 1])) * 100000.0f);
    EXPECT_EQ(q[2 * 2], (at * t[2 * 2] + 0.0f * t[2 * 2 + 1]) * (1.0f / (at * at)));
    EXPECT_EQ(q[2 * 3], 0.0f);
    EXPECT_EQ(q[2 * 3 + 1], 0.0f);
    const float s = 0.5f * 0.5f + 2.0f * 2.0f;
    EXPECT_EQ(q[2 * 4], (0.5f * t[2 * 4] + -2.0f * t[2 * 4 + 1]) * (1.0f / s));
    EXPECT_EQ(q[2 * 4 + 1], (-2.0f * t[2 * 4] - 0.5f * t[2 * 4 + 1]) * (1.0f / s));
    // The whole-zero remainder of the replaced spectrum (an empty patch) stays zero.
    EXPECT_EQ(q[2 * 5], 0.0f);
}

TEST(PatternPreparation, EmptyRegionGivesZeroSpectraAndDecaysTheModel) {
    const int positions[][2] = {{-65, 300},    {300, -65},   {704, 300},     {300, 704},
                                {INT_MAX, 0},  {0, INT_MIN}, {INT_MIN, INT_MAX}};
    for (const auto& pos : positions) {
        SCOPED_TRACE(::testing::Message() << pos[0] << ", " << pos[1]);
        LumoCore core;
        configure(core, 256, 256, 3, false);
        fillRing(core, 2);
        setUniformMask(core, 1.0f);
        std::mt19937 random(4);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < 2 * kImageCapacity; ++i) patternSpectrum(core, c)[i] = value(random);
        }
        std::vector<std::vector<float>> before;
        for (int c = 0; c < kChannels; ++c) before.push_back(copyOf(patternSpectrum(core, c), 2 * kImageCapacity));

        preparePatternInto(core, newPatternSpectrum, pos[0], pos[1], true);
        for (int c = 0; c < kChannels; ++c) {
            int nonZero = 0;
            int notDecayed = 0;
            for (int i = 0; i < 2 * core.spectrumElements(); ++i) {
                if (newPatternSpectrum(core, c)[i] != 0.0f) ++nonZero;
                if (patternSpectrum(core, c)[i] != before[c][i] * 0.9f) ++notDecayed;
            }
            EXPECT_EQ(nonZero, 0) << "channel " << c;
            EXPECT_EQ(notDecayed, 0) << "channel " << c;
        }
    }
}

TEST(PatternPreparation, RegionOneColumnInsideTheFrameIsNotEmpty) {
    LumoCore core;
    configure(core, 256, 256, 1, false);
    fillRing(core, 2);
    setUniformMask(core, 1.0f);
    RecordingTransform& recorder = installRecorder(core);
    preparePatternInto(core, newPatternSpectrum, -63, 300, false);
    const std::vector<float> image = recorder.calls().at(0).inputCopy;
    // Frame column 0 lies at working column 0 - (-63) + 128 = 191.
    EXPECT_NE(image[128 * 256 + 191], 0.0f);
    EXPECT_EQ(image, expectedPatch(core, ringPlane(core, 0, 0), -63, 300));
}

TEST(PatternPreparation, AllZeroMaskGivesZeroSpectra) {
    LumoCore core;
    configure(core, 128, 128, 3, false);
    fillRing(core, 8);
    setUniformMask(core, 0.0f);
    preparePatternInto(core, newPatternSpectrum, 320, 320, false);
    for (int c = 0; c < kChannels; ++c) {
        int nonZero = 0;
        for (int i = 0; i < 2 * 128 * 128; ++i) nonZero += newPatternSpectrum(core, c)[i] != 0.0f;
        EXPECT_EQ(nonZero, 0);
    }
}

TEST(PatternPreparation, ThreadedAndSingleThreadedRunsGiveIdenticalResults) {
    for (bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate);
        LumoCore single;
        LumoCore threaded;
        for (LumoCore* core : {&single, &threaded}) {
            configure(*core, 256, 128, 3, core == &threaded);
            fillRing(*core, 31);
            setRectangleMask(*core, 72, 50);
            preparePatternInto(*core, patternSpectrum, 300, 310, false);
        }
        RecordingTransform& recorder = installRecorder(threaded);
        preparePatternInto(single, newPatternSpectrum, 305, 307, accumulate);
        preparePatternInto(threaded, newPatternSpectrum, 305, 307, accumulate);
        const std::size_t count = 2 * 256 * 128;
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(copyOf(newPatternSpectrum(single, c), count), copyOf(newPatternSpectrum(threaded, c), count));
            EXPECT_EQ(copyOf(patternSpectrum(single, c), count), copyOf(patternSpectrum(threaded, c), count));
        }
        // Each channel was processed exactly once: three transforms on its own buffers.
        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 9u);
        for (int c = 0; c < kChannels; ++c) {
            int own = 0;
            for (const auto& call : calls) {
                own += call.output == windowedSpectrum(threaded, c) || call.output == windowedImage(threaded, c) ||
                       call.output == newPatternSpectrum(threaded, c);
            }
            EXPECT_EQ(own, 3) << "channel " << c;
        }
    }
}

// The transforms skip the rows outside the mask's first and last nonzero rows; on a team those are
// found tile by tile. Masks whose nonzero rows sit at the ends of the window, on either side of a
// tile boundary, in two separate bands, or nowhere, must give the calling thread's filter.
TEST(PatternPreparation, MaskedRowsFoundOnATeamGiveTheCallingThreadsFilter) {
    struct Band {
        int first;
        int end;
    };
    const std::vector<std::vector<Band>> masks = {
        {{0, 1}}, {{255, 256}}, {{15, 16}}, {{16, 17}}, {{15, 17}}, {{31, 33}, {200, 201}}, {{0, 256}}, {}};
    ThreadTeam team(3);
    for (const auto& bands : masks) {
        SCOPED_TRACE(::testing::Message() << bands.size() << " bands from row "
                                          << (bands.empty() ? -1 : bands.front().first));
        std::vector<float> spectra[2];
        for (int run = 0; run < 2; ++run) {
            LumoCore core;
            configure(core, 256, 256, 1, run == 1);
            fillRing(core, 41);
            record(core).trackingBufferIndex = 1;
            setUniformMask(core, 0.0f);
            for (const Band& band : bands) {
                for (int r = band.first; r < band.end; ++r) {
                    std::fill(objectMask(core) + r * 256 + 70, objectMask(core) + r * 256 + 190, 1.0f);
                }
            }
            const ThreadTeam::Lend lend(run == 1 ? &team : nullptr);
            preparePatternInto(core, newPatternSpectrum, 320, 300, false);
            spectra[run] = copyOf(newPatternSpectrum(core, 0), 2 * core.spectrumElements());
        }
        EXPECT_EQ(std::memcmp(spectra[0].data(), spectra[1].data(), spectra[0].size() * sizeof(float)), 0);
    }
}

TEST(PatternPreparation, AccumulateBlendsAndOtherwiseLeavesTheModelAlone) {
    LumoCore core;
    configure(core, 128, 128, 3, false);
    fillRing(core, 41);
    setRectangleMask(core, 50, 50);
    preparePatternInto(core, patternSpectrum, 300, 300, false);
    const std::size_t count = 2 * 128 * 128;
    std::vector<std::vector<float>> model;
    for (int c = 0; c < kChannels; ++c) model.push_back(copyOf(patternSpectrum(core, c), count));

    record(core).trackingBufferIndex = 1;
    preparePatternInto(core, newPatternSpectrum, 302, 298, false);
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(copyOf(patternSpectrum(core, c), count), model[c]);

    preparePatternInto(core, newPatternSpectrum, 302, 298, true);
    for (int c = 0; c < kChannels; ++c) {
        int mismatches = 0;
        for (std::size_t j = 0; j < count; ++j) {
            if (patternSpectrum(core, c)[j] != model[c][j] * 0.9f + newPatternSpectrum(core, c)[j] * 0.100000024f) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "channel " << c;
    }
}

TEST(PatternPreparation, ReplacingTheModelInPlaceWritesTheNewFilter) {
    LumoCore reference;
    LumoCore inPlace;
    for (LumoCore* core : {&reference, &inPlace}) {
        configure(*core, 128, 128, 1, false);
        fillRing(*core, 51);
        setRectangleMask(*core, 30, 30);
        std::fill(patternSpectrum(*core, 0), patternSpectrum(*core, 0) + 2 * kImageCapacity, 7.0f);
    }
    preparePatternInto(reference, newPatternSpectrum, 200, 200, false);
    preparePatternInto(inPlace, patternSpectrum, 200, 200, false);
    const FourierTransform& transform = *fourierTransform(inPlace);
    EXPECT_EQ(spectrumValues(transform, patternSpectrum(inPlace, 0), 128, 128),
              spectrumValues(transform, newPatternSpectrum(reference, 0), 128, 128));
}

TEST(PatternPreparation, ChannelsBeyondTheConfiguredCountAreNotTouched) {
    LumoCore core;
    configure(core, 128, 128, 2, true);
    fillRing(core, 61);
    setUniformMask(core, 1.0f);
    std::fill(newPatternSpectrum(core, 2), newPatternSpectrum(core, 2) + 2 * kImageCapacity, 5.0f);
    std::fill(windowedImage(core, 2), windowedImage(core, 2) + kImageCapacity, 5.0f);
    preparePatternInto(core, newPatternSpectrum, 300, 300, true);
    for (int i = 0; i < kImageCapacity; ++i) {
        ASSERT_EQ(newPatternSpectrum(core, 2)[2 * i], 5.0f);
        ASSERT_EQ(windowedImage(core, 2)[i], 5.0f);
    }
    EXPECT_NE(newPatternSpectrum(core, 1)[0], 0.0f);
}

TEST(PatternPreparation, UpdatePatternBlendsTheHeldSpectrumOnly) {
    EXPECT_EQ(0.100000024f, 1.0f - 0.9f);
    LumoCore core;
    record(core).searchWindowWidth = 128;
    record(core).searchWindowHeight = 256;
    const int count = 2 * core.spectrumElements();
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<float> dst(2 * kImageCapacity);
    std::vector<float> src(2 * kImageCapacity);
    for (float& v : dst) v = value(random);
    for (float& v : src) v = value(random);
    const std::vector<float> before = dst;
    EngineState::patternModel(core).learn(dst.data(), src.data(), 128, 256);
    int mismatches = 0;
    for (int j = 0; j < count; ++j) {
        const float first = before[j] * 0.9f;
        const float second = src[j] * 0.100000024f;
        if (dst[j] != first + second) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    for (int j = count; j < 2 * kImageCapacity; ++j) ASSERT_EQ(dst[j], before[j]);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
