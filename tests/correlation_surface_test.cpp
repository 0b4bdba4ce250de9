#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/LumoCore.h"
#include "engine/analysis/PeakSearch.h"
#include "engine/support/LaneSums.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::changeState;
using fixture::channelCorrelation;
using fixture::configure;
using fixture::copyOf;
using fixture::correlationSpectrum;
using fixture::expectedExtraction;
using fixture::fillRing;
using fixture::installRecorder;
using fixture::kWindowSizes;
using fixture::patternSpectrum;
using fixture::preparePatternInto;
using fixture::record;
using fixture::RecordingTransform;
using fixture::ringPlane;
using fixture::setRectangleMask;
using fixture::setUniformMask;
using fixture::windowedImage;
using fixture::windowedSpectrum;
using fixture::WindowSize;

// Coordinate filter as capture leaves it: centred, variance and noise a quarter of the side squared.
void centreFilter(LumoCore& core) {
    const int sw = record(core).searchWindowWidth;
    const int sh = record(core).searchWindowHeight;
    changeState(EngineState::positionFilter(core), [&](auto& s) {
        s.filteredX = sw * 0.5f;
        s.filteredY = sh * 0.5f;
        s.varianceX = s.noiseX = static_cast<float>(sw * sw) * 0.25f;
        s.varianceY = s.noiseY = static_cast<float>(sh * sh) * 0.25f;
    });
}

std::size_t argMax(const float* data, std::size_t count) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (data[i] > data[best]) best = i;
    }
    return best;
}

// The whole search window of centre (x, y), clipped to the frame only.
std::vector<float> expectedWindow(const LumoCore& core, const uint8_t* plane, int x, int y) {
    return expectedExtraction(core, plane, x, y, kMaxWindow);
}

TEST(CorrelationSurface, ExtractsTheSearchWindowAroundTheCentre) {
    const struct {
        int sw, sh, x, y;
    } cases[] = {{256, 256, 100, 100}, {256, 256, -100, 300}, {128, 128, 630, 5}, {128, 256, 320, 320},
                 {256, 128, 700, 600}};
    for (const auto& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.sw << " x " << pc.sh << " at " << pc.x << ", " << pc.y);
        LumoCore core;
        configure(core, pc.sw, pc.sh, 3, true);
        fillRing(core, 17);
        record(core).trackingBufferIndex = 1;
        core.calculateCorrelationSurface(pc.x, pc.y);
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(copyOf(windowedImage(core, c), static_cast<std::size_t>(pc.sw) * pc.sh),
                      expectedWindow(core, ringPlane(core, c, 1), pc.x, pc.y))
                << "channel " << c;
        }
    }
}

TEST(CorrelationSurface, WindowCentredAt100LeavesTheFirst28ColumnsAndRowsZero) {
    LumoCore core;
    configure(core, 256, 256, 1, false);
    fillRing(core, 3);
    core.calculateCorrelationSurface(100, 100);
    const float* image = windowedImage(core, 0);
    const uint8_t* plane = ringPlane(core, 0, 0);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(image[100 * 256 + i], 0.0f);
        EXPECT_EQ(image[i * 256 + 100], 0.0f);
    }
    EXPECT_EQ(image[100 * 256 + 28], (plane[72 * 640 + 0] / 255.0f - 0.5f) * EngineState::hannWindow(core)[100 * 256 + 28]);
    EXPECT_EQ(image[28 * 256 + 100], (plane[0 * 640 + 72] / 255.0f - 0.5f) * EngineState::hannWindow(core)[28 * 256 + 100]);
}

TEST(CorrelationSurface, CorrelatesThroughOneForwardAndOneInverseOnTheEngineBuffers) {
    LumoCore core;
    configure(core, 128, 256, 2, false);
    fillRing(core, 23);
    setRectangleMask(core, 50, 40);
    preparePatternInto(core, patternSpectrum, 300, 300, false);
    record(core).trackingBufferIndex = 1;
    RecordingTransform& recorder = installRecorder(core);
    core.calculateCorrelationSurface(303, 296);

    const int n = 128 * 256;
    const auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 4u);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto& forward = calls[2 * c];
        const auto& inverse = calls[2 * c + 1];
        EXPECT_TRUE(forward.forward);
        EXPECT_EQ(forward.input, windowedImage(core, c));
        EXPECT_EQ(forward.output, windowedSpectrum(core, c));
        EXPECT_FALSE(inverse.forward);
        EXPECT_EQ(inverse.input, correlationSpectrum(core, c));
        EXPECT_EQ(inverse.output, channelCorrelation(core, c));
        const float* a = patternSpectrum(core, c);
        const std::vector<float>& z = forward.outputCopy;
        int mismatches = 0;
        for (int i = 0; i < core.spectrumElements(); ++i) {
            if (inverse.inputCopy[2 * i] != a[2 * i] * z[2 * i] + a[2 * i + 1] * z[2 * i + 1]) ++mismatches;
            if (inverse.inputCopy[2 * i + 1] != a[2 * i] * z[2 * i + 1] - a[2 * i + 1] * z[2 * i]) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(copyOf(channelCorrelation(core, c), n), inverse.outputCopy);
    }
}

TEST(CorrelationSurface, WindowOutsideTheFrameGivesZeroResponsesAndSurface) {
    LumoCore core;
    configure(core, 256, 256, 3, false);
    fillRing(core, 29);
    setRectangleMask(core, 72, 72);
    preparePatternInto(core, patternSpectrum, 300, 300, false);
    centreFilter(core);
    for (const auto& centre : {std::make_pair(-200, 300), std::make_pair(300, 1000),
                               std::make_pair(std::numeric_limits<int>::max(), std::numeric_limits<int>::min())}) {
        core.calculateCorrelationSurface(centre.first, centre.second);
        core.combineCorrelationSurface();
        int nonZero = 0;
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < kImageCapacity; ++i) nonZero += channelCorrelation(core, c)[i] != 0.0f;
        }
        for (int i = 0; i < kImageCapacity; ++i) nonZero += EngineState::correlationSurface(core)[i] != 0.0f;
        EXPECT_EQ(nonZero, 0) << centre.first << ", " << centre.second;
    }
}

TEST(CorrelationSurface, MissingRingOrSlotReadsAsAnEmptyWindow) {
    LumoCore core;
    configure(core, 128, 128, 3, false, 640, 480, 2);
    fillRing(core, 31);
    setUniformMask(core, 1.0f);
    preparePatternInto(core, patternSpectrum, 300, 300, false);
    for (int slot : {2, -1, 1000}) {
        record(core).trackingBufferIndex = slot;
        core.calculateCorrelationSurface(300, 300);
        int nonZero = 0;
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < 128 * 128; ++i) nonZero += channelCorrelation(core, c)[i] != 0.0f;
        }
        EXPECT_EQ(nonZero, 0) << "slot " << slot;
    }

    LumoCore ringless;
    record(ringless).frameWidth = 640;
    record(ringless).frameHeight = 480;
    setUniformMask(ringless, 1.0f);
    ringless.calculateCorrelationSurface(300, 300);
    preparePatternInto(ringless, patternSpectrum, 300, 300, false);
    int nonZero = 0;
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < 2 * kImageCapacity; ++i) nonZero += patternSpectrum(ringless, c)[i] != 0.0f;
    }
    EXPECT_EQ(nonZero, 0);
}

TEST(CorrelationSurface, PatchCorrelatedWithItsOwnPatternPeaksAtZeroDisplacement) {
    for (const WindowSize& size : kWindowSizes) {
        SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh);
        LumoCore core;
        configure(core, size.sw, size.sh, 3, false);
        fillRing(core, 37);
        setRectangleMask(core, 72, 72);
        preparePatternInto(core, patternSpectrum, 300, 300, false);
        core.calculateCorrelationSurface(300, 300);
        const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
        for (int c = 0; c < kChannels; ++c) EXPECT_EQ(argMax(channelCorrelation(core, c), n), 0u) << "channel " << c;

        centreFilter(core);
        core.combineCorrelationSurface();
        int x = -1;
        int y = -1;
        float value = 0.0f;
        findCorrelationMaximum(EngineState::correlationSurface(core), size.sw, size.sh, x, y, value);
        EXPECT_EQ(x, size.sw / 2 + 1);
        EXPECT_EQ(y, size.sh / 2 + 1);
        EXPECT_GT(value, 0.0f);
    }
}

TEST(CorrelationSurface, UnmaskedPatternReproducesTheTargetGaussianAtTheDisplacement) {
    for (const WindowSize& size : kWindowSizes) {
        SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh);
        LumoCore core;
        configure(core, size.sw, size.sh, 1, false);
        fillRing(core, 43);
        setUniformMask(core, 1.0f);
        preparePatternInto(core, patternSpectrum, 320, 320, false);
        // The window moves 3 left and 2 down, so the object appears 3 right and 2 up in it.
        core.calculateCorrelationSurface(317, 322);
        const float* response = channelCorrelation(core, 0);
        const std::size_t peak = argMax(response, static_cast<std::size_t>(size.sw) * size.sh);
        EXPECT_EQ(peak % size.sw, 3u);
        EXPECT_EQ(peak / size.sw, static_cast<std::size_t>(size.sh - 2));
        EXPECT_NEAR(response[peak], 1.0f, 0.1f);

        centreFilter(core);
        core.combineCorrelationSurface();
        int x = -1;
        int y = -1;
        float value = 0.0f;
        findCorrelationMaximum(EngineState::correlationSurface(core), size.sw, size.sh, x, y, value);
        EXPECT_EQ(x, size.sw / 2 + 1 + 3);
        EXPECT_EQ(y, size.sh / 2 + 1 - 2);
    }
}

// The motion prior of one axis, as the combination must compute it.
std::vector<float> prior(int length, float centre, float variance) {
    std::vector<float> g(length);
    for (int j = 0; j < length; ++j) g[j] = expf(-((j - centre) * (j - centre)) / (variance * 8.0f));
    return g;
}

void randomResponses(LumoCore& core, uint32_t seed, float low, float high) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < kImageCapacity; ++i) channelCorrelation(core, c)[i] = value(random);
    }
}

// The surface by the per-element rule: the weighted sum of each transform-layout element of the
// current responses, scattered to its centred position and multiplied by the two priors.
std::vector<float> scatteredSurface(const LumoCore& core) {
    const int sw = record(core).searchWindowWidth;
    const int sh = record(core).searchWindowHeight;
    const int channels = record(core).numChannels;
    const PositionFilter::State filter = EngineState::positionFilter(core).state();
    const std::vector<float> gx = prior(sw, filter.filteredX, filter.varianceX);
    const std::vector<float> gy = prior(sh, filter.filteredY, filter.varianceY);
    std::vector<float> surface(static_cast<std::size_t>(sw) * sh, std::numeric_limits<float>::quiet_NaN());
    for (int k = 0; k < sh; ++k) {
        for (int l = 0; l < sw; ++l) {
            const int i = k * sw + l;
            float s = EngineState::modeThreshold(core).state().channelWeights[0] * channelCorrelation(core, 0)[i];
            if (channels >= 2) s = s + EngineState::modeThreshold(core).state().channelWeights[1] * channelCorrelation(core, 1)[i];
            if (channels == 3) s = s + EngineState::modeThreshold(core).state().channelWeights[2] * channelCorrelation(core, 2)[i];
            // Zero displacement (l = 0) lands on sw/2 + 1, displacement -1 on sw/2.
            const int cx = (l + 1 + sw - sw / 2) % sw;
            const int cy = (k + 1 + sh - sh / 2) % sh;
            surface[cy * sw + cx] = s * gx[cx] * gy[cy];
        }
    }
    return surface;
}

// Elements of `actual` whose bits differ from `expected`.
int bitMismatches(const float* actual, const std::vector<float>& expected) {
    int mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        mismatches += std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0;
    }
    return mismatches;
}

// Rows of the surface whose sums, as the combination kept them for the peak search, differ in any
// bit from the lane sums of the row as it stands.
int rowSumMismatches(const LumoCore& core) {
    const int sw = record(core).searchWindowWidth;
    const int sh = record(core).searchWindowHeight;
    int mismatches = 0;
    for (int r = 0; r < sh; ++r) {
        double sum = 0.0;
        float largest = 0.0f;
        detail::laneSumWith(detail::KernelIsa::Portable, EngineState::correlationSurface(core) + static_cast<std::size_t>(r) * sw,
                            static_cast<std::size_t>(sw), sum, largest);
        mismatches += std::memcmp(&sum, &EngineState::surfaceRowSums(core).sum[r], sizeof sum) != 0 ||
                      std::memcmp(&largest, &EngineState::surfaceRowSums(core).largest[r], sizeof largest) != 0;
    }
    return mismatches;
}

// An engine of the given window and channel count with random responses, distinct weights and a
// prior off the window centre.
void prepareCombination(LumoCore& core, const WindowSize& size, int channels, uint32_t seed) {
    record(core).searchWindowWidth = size.sw;
    record(core).searchWindowHeight = size.sh;
    record(core).numChannels = channels;
    core.initMatrices();
    randomResponses(core, seed, -0.3f, 1.0f);
    changeState(EngineState::modeThreshold(core), [&](auto& s) {
        s.channelWeights[0] = 0.5f;
        s.channelWeights[1] = 0.3f;
        s.channelWeights[2] = 0.2f;
    });
    changeState(EngineState::positionFilter(core), [&](auto& s) {
        s.filteredX = size.sw * 0.5f + 3.25f;
        s.filteredY = size.sh * 0.5f - 7.5f;
        s.varianceX = 2730.0f;
        s.varianceY = 900.5f;
    });
}

TEST(CorrelationSurface, CombinationIsTheWeightedSumReorderedAndMultipliedByThePrior) {
    for (const WindowSize& size : kWindowSizes) {
        for (int channels = 1; channels <= 3; ++channels) {
            SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh << ", " << channels << " channels");
            LumoCore core;
            prepareCombination(core, size, channels, 47);
            std::fill(EngineState::correlationSurface(core).get(), EngineState::correlationSurface(core).get() + kImageCapacity,
                      std::numeric_limits<float>::quiet_NaN());
            core.combineCorrelationSurface();
            EXPECT_EQ(bitMismatches(EngineState::correlationSurface(core), scatteredSurface(core)), 0);
            EXPECT_EQ(rowSumMismatches(core), 0);
            // The peak search from the kept sums is the peak search of the surface alone.
            int x[2] = {-1, -1};
            int y[2] = {-1, -1};
            float value[2] = {-1.0f, -1.0f};
            const float ratio[2] = {
                findCorrelationMaximum(EngineState::correlationSurface(core), size.sw, size.sh, x[0], y[0], value[0]),
                findCorrelationMaximum(EngineState::correlationSurface(core), EngineState::surfaceRowSums(core), size.sw, size.sh, x[1],
                                                 y[1], value[1])};
            EXPECT_EQ(std::memcmp(&ratio[0], &ratio[1], sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&value[0], &value[1], sizeof(float)), 0);
            EXPECT_EQ(x[0], x[1]);
            EXPECT_EQ(y[0], y[1]);
            // Nothing past the sw x sh surface is written.
            const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
            int written = 0;
            for (std::size_t i = n; i < static_cast<std::size_t>(kImageCapacity); ++i) {
                written += !std::isnan(EngineState::correlationSurface(core)[i]);
            }
            EXPECT_EQ(written, 0);
        }
    }
}

// The rejection check covers every element, wherever the re-ordering moves it to, and any set of
// channels: the surface is then that of the remaining channels.
TEST(CorrelationSurface, ChannelsAboveTheRejectionLevelAnywhereAreZeroedAndLeftOut) {
    for (const WindowSize& size : kWindowSizes) {
        // Transform columns below sw/2 - 1 and from it on land in different runs of a centred row.
        const int wrap = size.sw / 2 - 1;
        const int last = size.sh - 1;
        const int positions[][2] = {{0, 0},           {wrap - 1, 0},    {wrap, 0},
                                    {size.sw - 1, 0}, {wrap - 1, last}, {size.sw - 1, last}};
        const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
        for (int channels = 1; channels <= 3; ++channels) {
            LumoCore core;
            prepareCombination(core, size, channels, 71);
            std::vector<float> responses[kChannels];
            for (int c = 0; c < kChannels; ++c) responses[c] = copyOf(channelCorrelation(core, c), n);
            for (int rejected = 1; rejected < 1 << channels; ++rejected) {
                for (const auto& at : positions) {
                    SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh << ", " << channels
                                                      << " channels, rejected set " << rejected << ", at " << at[0]
                                                      << ", " << at[1]);
                    for (int c = 0; c < kChannels; ++c) {
                        std::copy(responses[c].begin(), responses[c].end(), channelCorrelation(core, c));
                        if (rejected >> c & 1) channelCorrelation(core, c)[at[1] * size.sw + at[0]] = 1.2f;
                    }
                    core.combineCorrelationSurface();
                    for (int c = 0; c < kChannels; ++c) {
                        if (rejected >> c & 1) {
                            EXPECT_EQ(copyOf(channelCorrelation(core, c), n), std::vector<float>(n, 0.0f)) << c;
                        } else {
                            EXPECT_EQ(copyOf(channelCorrelation(core, c), n), responses[c]) << c;
                        }
                    }
                    EXPECT_EQ(bitMismatches(EngineState::correlationSurface(core), scatteredSurface(core)), 0);
                    EXPECT_EQ(rowSumMismatches(core), 0);
                }
            }
        }
    }
}

TEST(CorrelationSurface, ChannelAboveTheRejectionLevelContributesNothing) {
    LumoCore core;
    record(core).searchWindowWidth = 128;
    record(core).searchWindowHeight = 128;
    record(core).numChannels = 3;
    core.initMatrices();
    centreFilter(core);
    randomResponses(core, 53, -0.5f, 1.0f);
    channelCorrelation(core, 0)[500] = 1.1f;                               // exactly the level: kept
    channelCorrelation(core, 1)[9000] = std::nextafter(1.1f, 2.0f);        // just above: rejected
    channelCorrelation(core, 2)[128 * 128 - 1] = 1.0999999f;               // below: kept
    const std::vector<float> kept0 = copyOf(channelCorrelation(core, 0), 128 * 128);
    const std::vector<float> kept2 = copyOf(channelCorrelation(core, 2), 128 * 128);
    core.combineCorrelationSurface();

    int nonZero = 0;
    for (int i = 0; i < 128 * 128; ++i) nonZero += channelCorrelation(core, 1)[i] != 0.0f;
    EXPECT_EQ(nonZero, 0);
    EXPECT_EQ(copyOf(channelCorrelation(core, 0), 128 * 128), kept0);
    EXPECT_EQ(copyOf(channelCorrelation(core, 2), 128 * 128), kept2);

    // The surface is that of channels 0 and 2 alone.
    LumoCore without;
    record(without) = record(core);
    without.initMatrices();
    centreFilter(without);
    std::copy(kept0.begin(), kept0.end(), channelCorrelation(without, 0));
    std::fill(channelCorrelation(without, 1), channelCorrelation(without, 1) + 128 * 128, 0.0f);
    std::copy(kept2.begin(), kept2.end(), channelCorrelation(without, 2));
    without.combineCorrelationSurface();
    EXPECT_EQ(copyOf(EngineState::correlationSurface(core), 128 * 128), copyOf(EngineState::correlationSurface(without), 128 * 128));
}

TEST(CorrelationSurface, ChannelsBeyondTheConfiguredCountAreNeitherRejectedNorSummed) {
    LumoCore core;
    record(core).searchWindowWidth = 128;
    record(core).searchWindowHeight = 128;
    record(core).numChannels = 2;
    core.initMatrices();
    centreFilter(core);
    randomResponses(core, 59, -0.5f, 1.0f);
    channelCorrelation(core, 2)[0] = 50.0f;
    const std::vector<float> third = copyOf(channelCorrelation(core, 2), 128 * 128);
    core.combineCorrelationSurface();
    EXPECT_EQ(copyOf(channelCorrelation(core, 2), 128 * 128), third);
    float largest = 0.0f;
    for (int i = 0; i < 128 * 128; ++i) largest = std::max(largest, EngineState::correlationSurface(core)[i]);
    EXPECT_LT(largest, 1.0f);
}

TEST(CorrelationSurface, ThreadedAndSingleThreadedRunsGiveIdenticalResults) {
    for (const WindowSize& size : kWindowSizes) {
        SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh);
        LumoCore single;
        LumoCore threaded;
        for (LumoCore* core : {&single, &threaded}) {
            configure(*core, size.sw, size.sh, 3, core == &threaded);
            fillRing(*core, 67);
            setRectangleMask(*core, 64, 48);
            preparePatternInto(*core, patternSpectrum, 310, 300, false);
            record(*core).trackingBufferIndex = 1;
            centreFilter(*core);
        }
        RecordingTransform& recorder = installRecorder(threaded);
        single.calculateCorrelationSurface(305, 302);
        threaded.calculateCorrelationSurface(305, 302);
        const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(bitMismatches(channelCorrelation(threaded, c), copyOf(channelCorrelation(single, c), n)), 0) << c;
        }
        single.combineCorrelationSurface();
        threaded.combineCorrelationSurface();
        EXPECT_EQ(bitMismatches(EngineState::correlationSurface(threaded), copyOf(EngineState::correlationSurface(single), n)), 0);
        EXPECT_EQ(rowSumMismatches(threaded), 0);

        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 6u);
        for (int c = 0; c < kChannels; ++c) {
            int own = 0;
            for (const auto& call : calls) {
                own += call.output == windowedSpectrum(threaded, c) ||
                       call.output == channelCorrelation(threaded, c);
            }
            EXPECT_EQ(own, 2) << "channel " << c;
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
