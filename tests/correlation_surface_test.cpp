/*
 * Checks the path from a stored frame to the combined correlation surface and its peak. For each
 * channel, calculateCorrelationSurface cuts a window around a centre, transforms it, multiplies it
 * with the pattern spectrum and transforms back to a response. combineCorrelationSurface then
 * zeroes responses that exceed the rejection level, adds the rest by weight, moves zero
 * displacement to the middle and applies a motion prior taken from the position filter. The tests
 * set engine state through EngineState, so the order matters: window size and frames first, then
 * mask and pattern, then correlation, filter and combination. Results are compared with plain
 * scalar versions kept here, often bit for bit.
 */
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
using fixture::Spectrum;
using fixture::changeState;
using fixture::configure;
using fixture::copyOf;
using fixture::expectedExtraction;
using fixture::fillRing;
using fixture::installRecorder;
using fixture::kWindowSizes;
using fixture::preparePatternInto;
using fixture::RecordingTransform;
using fixture::setRectangleMask;
using fixture::setUniformMask;
using fixture::WindowSize;

// Coordinate filter as capture leaves it: centred, variance and noise a quarter of the side squared.
void centreFilter(LumoCore& core) {
    // The window size is read from the record, so it has to be set before this is called.
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    changeState(EngineState::positionFilter(core), [&](auto& s) {
        s.filteredX = sw * 0.5f;
        s.filteredY = sh * 0.5f;
        // With this variance the prior is almost flat: at the window edge it is exp(-1/8), about
        // 0.88, so it hardly disturbs a clear peak.
        s.varianceX = s.noiseX = static_cast<float>(sw * sw) * 0.25f;
        s.varianceY = s.noiseY = static_cast<float>(sh * sh) * 0.25f;
    });
}

// The strict comparison returns the first of several equal maxima, and index 0 when count is zero.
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
    // Apart from the first, the cases include windows that cross a frame edge. At x = 630 with a
    // width of 128, for example, the window spans columns 566 to 693 of a frame 640 wide, so its
    // right part has no pixels.
    const struct {
        int sw, sh, x, y;
    } cases[] = {{256, 256, 100, 100}, {256, 256, -100, 300}, {128, 128, 630, 5}, {128, 256, 320, 320},
                 {256, 128, 700, 600}};
    for (const auto& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.sw << " x " << pc.sh << " at " << pc.x << ", " << pc.y);
        LumoCore core;
        configure(core, pc.sw, pc.sh, 3, true);
        fillRing(core, 17);
        // Selects the ring slot the window is read from; the expectation below reads the same slot
        // 1.
        EngineState::record(core).trackingBufferIndex = 1;
        core.calculateCorrelationSurface(pc.x, pc.y);
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(copyOf(EngineState::patternModel(core).images(c).windowedImage.get(),
                             static_cast<std::size_t>(pc.sw) * pc.sh),
                      expectedWindow(core, EngineState::frameRing(core).plane(c, 1), pc.x, pc.y))
                << "channel " << c;
        }
    }
}

TEST(CorrelationSurface, WindowCentredAt100LeavesTheFirst28ColumnsAndRowsZero) {
    LumoCore core;
    configure(core, 256, 256, 1, false);
    fillRing(core, 3);
    core.calculateCorrelationSurface(100, 100);
    const float* image = EngineState::patternModel(core).images(0).windowedImage.get();
    const uint8_t* plane = EngineState::frameRing(core).plane(0, 0);
    // The window starts at 100 - 128 = -28, so window column 28 is frame column 0. Row 100 and
    // column 100 are probed as samples of the empty margins.
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(image[100 * 256 + i], 0.0f);
        EXPECT_EQ(image[i * 256 + 100], 0.0f);
    }
    // Window row 100 is frame row 72. A pixel is scaled to the range -0.5 to 0.5 before the Hann
    // weight is applied, so the zero outside the frame stands for mid-grey rather than black.
    EXPECT_EQ(image[100 * 256 + 28],
              (plane[72 * 640 + 0] / 255.0f - 0.5f) * EngineState::windowTables(core).hannWindow[100 * 256 + 28]);
    EXPECT_EQ(image[28 * 256 + 100],
              (plane[0 * 640 + 72] / 255.0f - 0.5f) * EngineState::windowTables(core).hannWindow[28 * 256 + 100]);
}

TEST(CorrelationSurface, CorrelatesThroughOneForwardAndOneInverseOnTheEngineBuffers) {
    LumoCore core;
    // Unequal sides would expose a swap of width and height, and the run is single-threaded so
    // that the calls arrive in channel order.
    configure(core, 128, 256, 2, false);
    fillRing(core, 23);
    setRectangleMask(core, 50, 40);
    preparePatternInto(core, Spectrum::Pattern, 300, 300, false);
    EngineState::record(core).trackingBufferIndex = 1;
    // The recorder goes in after the pattern is prepared, so it sees only the transforms of the
    // correlation itself.
    RecordingTransform& recorder = installRecorder(core);
    core.calculateCorrelationSurface(303, 296);

    const int n = 128 * 256;
    const auto calls = recorder.calls();
    // Two channels with one forward and one inverse each make four calls; the loop below indexes
    // all four, hence the assertion.
    ASSERT_EQ(calls.size(), 4u);
    auto& pattern = EngineState::patternModel(core);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto& forward = calls[2 * c];
        const auto& inverse = calls[2 * c + 1];
        EXPECT_TRUE(forward.forward);
        // Comparing addresses shows that the transforms work directly on the engine's own buffers,
        // with no intermediate copy.
        EXPECT_EQ(forward.input, pattern.images(c).windowedImage.get());
        EXPECT_EQ(forward.output, pattern.images(c).windowedSpectrum.get());
        EXPECT_FALSE(inverse.forward);
        EXPECT_EQ(inverse.input, pattern.images(c).correlationSpectrum.get());
        EXPECT_EQ(inverse.output, pattern.images(c).channelCorrelation.get());
        const float* a = pattern.images(c).patternSpectrum.get();
        const std::vector<float>& z = forward.outputCopy;
        int mismatches = 0;
        for (int i = 0; i < core.spectrumElements(); ++i) {
            // The product is the window spectrum times the conjugate of the pattern spectrum, with
            // real and imaginary parts interleaved. For a = 1 + 2i and z = 3 + 4i it gives 11 -
            // 2i. Conjugating the other factor instead would mirror the displacement.
            if (inverse.inputCopy[2 * i] != a[2 * i] * z[2 * i] + a[2 * i + 1] * z[2 * i + 1]) ++mismatches;
            if (inverse.inputCopy[2 * i + 1] != a[2 * i] * z[2 * i + 1] - a[2 * i + 1] * z[2 * i]) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(copyOf(pattern.images(c).channelCorrelation.get(), n), inverse.outputCopy);
    }
}

TEST(CorrelationSurface, WindowOutsideTheFrameGivesZeroResponsesAndSurface) {
    LumoCore core;
    configure(core, 256, 256, 3, false);
    fillRing(core, 29);
    setRectangleMask(core, 72, 72);
    preparePatternInto(core, Spectrum::Pattern, 300, 300, false);
    // The prior divides by the variance, so the filter needs a non-zero one before the combination
    // runs.
    centreFilter(core);
    // With a side of 256, centre x = -200 covers columns -328 to -73, all left of the frame. The
    // last pair takes the extreme int values, where adding or subtracting half a window in int
    // would overflow.
    for (const auto& centre : {std::make_pair(-200, 300), std::make_pair(300, 1000),
                               std::make_pair(std::numeric_limits<int>::max(), std::numeric_limits<int>::min())}) {
        core.calculateCorrelationSurface(centre.first, centre.second);
        core.combineCorrelationSurface();
        int nonZero = 0;
        for (int c = 0; c < kChannels; ++c) {
            // The count runs over the full buffer capacity, not just the window, so a stray value
            // behind the window is found as well.
            for (int i = 0; i < kImageCapacity; ++i)
                nonZero += EngineState::patternModel(core).images(c).channelCorrelation.get()[i] != 0.0f;
        }
        for (int i = 0; i < kImageCapacity; ++i) nonZero += EngineState::surface(core).values[i] != 0.0f;
        EXPECT_EQ(nonZero, 0) << centre.first << ", " << centre.second;
    }
}

TEST(CorrelationSurface, MissingRingOrSlotReadsAsAnEmptyWindow) {
    LumoCore core;
    configure(core, 128, 128, 3, false, 640, 480, 2);
    fillRing(core, 31);
    setUniformMask(core, 1.0f);
    // The pattern is prepared while the slot is still valid, so the zero responses below come from
    // the empty window and not from an empty pattern.
    preparePatternInto(core, Spectrum::Pattern, 300, 300, false);
    // Index 2 is the first one past a ring of two slots; the others are negative and far out of
    // range.
    for (int slot : {2, -1, 1000}) {
        EngineState::record(core).trackingBufferIndex = slot;
        core.calculateCorrelationSurface(300, 300);
        int nonZero = 0;
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < 128 * 128; ++i)
                nonZero += EngineState::patternModel(core).images(c).channelCorrelation.get()[i] != 0.0f;
        }
        EXPECT_EQ(nonZero, 0) << "slot " << slot;
    }

    // This engine gets a frame size and a mask but no ring. Both the correlation and the pattern
    // preparation have to cope with that, and the pattern spectrum has to stay zero.
    LumoCore ringless;
    EngineState::record(ringless).frameWidth = 640;
    EngineState::record(ringless).frameHeight = 480;
    setUniformMask(ringless, 1.0f);
    ringless.calculateCorrelationSurface(300, 300);
    preparePatternInto(ringless, Spectrum::Pattern, 300, 300, false);
    int nonZero = 0;
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < 2 * kImageCapacity; ++i)
            nonZero += EngineState::patternModel(ringless).images(c).patternSpectrum.get()[i] != 0.0f;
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
        preparePatternInto(core, Spectrum::Pattern, 300, 300, false);
        core.calculateCorrelationSurface(300, 300);
        const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
        // Window and pattern share the centre (300, 300), so the displacement is zero, which the
        // transform layout stores at element 0.
        for (int c = 0; c < kChannels; ++c)
            EXPECT_EQ(argMax(EngineState::patternModel(core).images(c).channelCorrelation.get(), n), 0u)
                << "channel " << c;

        centreFilter(core);
        core.combineCorrelationSurface();
        // The starting values of -1 lie outside the surface, so a search that left them alone
        // would fail the checks.
        int x = -1;
        int y = -1;
        float value = 0.0f;
        findCorrelationMaximum(EngineState::surface(core).values, size.sw, size.sh, x, y, value);
        // The combination moves zero displacement to one past the middle: column 129 for a width
        // of 256, column 65 for 128.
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
        // A mask of one everywhere leaves the patch unaltered, so the response can come close to
        // the target Gaussian, whose peak is 1.
        setUniformMask(core, 1.0f);
        preparePatternInto(core, Spectrum::Pattern, 320, 320, false);
        // The window moves 3 left and 2 down, so the object appears 3 right and 2 up in it.
        core.calculateCorrelationSurface(317, 322);
        const float* response = EngineState::patternModel(core).images(0).channelCorrelation.get();
        const std::size_t peak = argMax(response, static_cast<std::size_t>(size.sw) * size.sh);
        // The transform layout wraps negative displacements to the far end: 3 right is column 3,
        // while 2 up is row sh - 2, or 254 for a height of 256.
        EXPECT_EQ(peak % size.sw, 3u);
        EXPECT_EQ(peak / size.sw, static_cast<std::size_t>(size.sh - 2));
        EXPECT_NEAR(response[peak], 1.0f, 0.1f);

        centreFilter(core);
        core.combineCorrelationSurface();
        int x = -1;
        int y = -1;
        float value = 0.0f;
        findCorrelationMaximum(EngineState::surface(core).values, size.sw, size.sh, x, y, value);
        // After re-ordering, the same displacement is a plain offset from the zero position: for a
        // 256 x 256 window the peak is at (132, 127).
        EXPECT_EQ(x, size.sw / 2 + 1 + 3);
        EXPECT_EQ(y, size.sh / 2 + 1 - 2);
    }
}

// The motion prior of one axis, as the combination must compute it.
std::vector<float> prior(int length, float centre, float variance) {
    // This is a Gaussian with four times the filter's variance. For centre 128, variance 16384 and
    // j = 0 it is exp(-16384 / 131072), about 0.88. The grouping of the operations matters,
    // because the surface built from it is compared bit for bit.
    std::vector<float> g(length);
    for (int j = 0; j < length; ++j) g[j] = expf(-((j - centre) * (j - centre)) / (variance * 8.0f));
    return g;
}

void randomResponses(LumoCore& core, uint32_t seed, float low, float high) {
    // The fixed seed repeats the same values on each run. Callers keep the upper bound at 1.0,
    // below the rejection level of 1.1, so no channel is rejected by chance.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < kImageCapacity; ++i)
            EngineState::patternModel(core).images(c).channelCorrelation.get()[i] = value(random);
    }
}

// The surface by the per-element rule: the weighted sum of each transform-layout element of the
// current responses, scattered to its centred position and multiplied by the two priors.
std::vector<float> scatteredSurface(const LumoCore& core) {
    // In tests with rejected channels this must run after the combination, which has by then
    // zeroed their responses; it does no rejection of its own.
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    const int channels = EngineState::record(core).numChannels;
    const PositionFilter::State filter = EngineState::positionFilter(core).state();
    const std::vector<float> gx = prior(sw, filter.filteredX, filter.varianceX);
    const std::vector<float> gy = prior(sh, filter.filteredY, filter.varianceY);
    // The scatter below reaches each centred position exactly once, so none of these NaN values
    // remains in the result.
    std::vector<float> surface(static_cast<std::size_t>(sw) * sh, std::numeric_limits<float>::quiet_NaN());
    auto& pattern = EngineState::patternModel(core);
    auto& threshold = EngineState::modeThreshold(core);
    for (int k = 0; k < sh; ++k) {
        for (int l = 0; l < sw; ++l) {
            const int i = k * sw + l;
            // The terms are added in channel order, because float addition in another order may
            // round differently and break the bit comparison.
            float s = threshold.state().channelWeights[0] * pattern.images(0).channelCorrelation.get()[i];
            if (channels >= 2)
                s = s + threshold.state().channelWeights[1] * pattern.images(1).channelCorrelation.get()[i];
            if (channels == 3)
                s = s + threshold.state().channelWeights[2] * pattern.images(2).channelCorrelation.get()[i];
            // Zero displacement (l = 0) lands on sw/2 + 1, displacement -1 on sw/2.
            const int cx = (l + 1 + sw - sw / 2) % sw;
            // For a height of 256, row 0 goes to 129, row 126 to 255, row 127 wraps to 0 and row
            // 255 ends at 128.
            const int cy = (k + 1 + sh - sh / 2) % sh;
            surface[cy * sw + cx] = s * gx[cx] * gy[cy];
        }
    }
    return surface;
}

// Elements of `actual` whose bits differ from `expected`.
int bitMismatches(const float* actual, const std::vector<float>& expected) {
    // Comparing bytes is stricter than ==: it tells 0.0 from -0.0, and a NaN matches only the same
    // bit pattern. The length comes from expected, so actual must hold at least that many
    // elements.
    int mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        mismatches += std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0;
    }
    return mismatches;
}

// Rows of the surface whose sums, as the combination kept them for the peak search, differ in any
// bit from the lane sums of the row as it stands.
int rowSumMismatches(const LumoCore& core) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    int mismatches = 0;
    for (int r = 0; r < sh; ++r) {
        double sum = 0.0;
        float largest = 0.0f;
        // The portable kernel serves as the reference, so whichever kernel the engine used has to
        // produce the same bits in both the sum and the largest value.
        detail::laneSumWith(detail::KernelIsa::Portable,
                            EngineState::surface(core).values + static_cast<std::size_t>(r) * sw,
                            static_cast<std::size_t>(sw), sum, largest);
        mismatches += std::memcmp(&sum, &EngineState::surface(core).rowSums.sum[r], sizeof sum) != 0 ||
                      std::memcmp(&largest, &EngineState::surface(core).rowSums.largest[r], sizeof largest) != 0;
    }
    return mismatches;
}

// An engine of the given window and channel count with random responses, distinct weights and a
// prior off the window centre.
void prepareCombination(LumoCore& core, const WindowSize& size, int channels, uint32_t seed) {
    // Size and channel count are set before initMatrices, and the responses, weights and filter
    // state after it, so nothing it initialises can overwrite them.
    EngineState::record(core).searchWindowWidth = size.sw;
    EngineState::record(core).searchWindowHeight = size.sh;
    EngineState::record(core).numChannels = channels;
    core.initMatrices();
    randomResponses(core, seed, -0.3f, 1.0f);
    changeState(EngineState::modeThreshold(core), [&](auto& s) {
        // Unequal weights make a mix-up of channels change the sum.
        s.channelWeights[0] = 0.5f;
        s.channelWeights[1] = 0.3f;
        s.channelWeights[2] = 0.2f;
    });
    changeState(EngineState::positionFilter(core), [&](auto& s) {
        // For a 256 x 256 window the prior is centred at (131.25, 120.5). Offsets and variances
        // differ between the axes, so swapping them would show.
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
            // The NaN fill serves two checks: an element the combination skips inside the window
            // spoils the comparison, and anything it writes behind the window replaces a NaN and
            // is counted at the end.
            std::fill(EngineState::surface(core).values.get(), EngineState::surface(core).values.get() + kImageCapacity,
                      std::numeric_limits<float>::quiet_NaN());
            core.combineCorrelationSurface();
            EXPECT_EQ(bitMismatches(EngineState::surface(core).values, scatteredSurface(core)), 0);
            EXPECT_EQ(rowSumMismatches(core), 0);
            // The peak search from the kept sums is the peak search of the surface alone.
            int x[2] = {-1, -1};
            // Index 0 holds the result of searching the surface alone, index 1 that of the search
            // using the kept row sums.
            int y[2] = {-1, -1};
            float value[2] = {-1.0f, -1.0f};
            const float ratio[2] = {
                findCorrelationMaximum(EngineState::surface(core).values, size.sw, size.sh, x[0], y[0], value[0]),
                findCorrelationMaximum(EngineState::surface(core).values, EngineState::surface(core).rowSums, size.sw,
                                       size.sh, x[1], y[1], value[1])};
            EXPECT_EQ(std::memcmp(&ratio[0], &ratio[1], sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&value[0], &value[1], sizeof(float)), 0);
            EXPECT_EQ(x[0], x[1]);
            EXPECT_EQ(y[0], y[1]);
            // Nothing past the sw x sh surface is written.
            const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
            int written = 0;
            for (std::size_t i = n; i < static_cast<std::size_t>(kImageCapacity); ++i) {
                written += !std::isnan(EngineState::surface(core).values[i]);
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
        // These are the ends of both column runs, in the first and last rows. For a width of 256,
        // columns 0 and 126 go to 129 and 255, columns 127 and 255 to 0 and 128.
        const int positions[][2] = {{0, 0},           {wrap - 1, 0},    {wrap, 0},
                                    {size.sw - 1, 0}, {wrap - 1, last}, {size.sw - 1, last}};
        const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
        for (int channels = 1; channels <= 3; ++channels) {
            LumoCore core;
            prepareCombination(core, size, channels, 71);
            std::vector<float> responses[kChannels];
            for (int c = 0; c < kChannels; ++c)
                responses[c] = copyOf(EngineState::patternModel(core).images(c).channelCorrelation.get(), n);
            // Each bit of rejected stands for one channel, so the loop covers every non-empty set.
            // With three channels it runs from 1 to 7, and 5 means channels 0 and 2.
            for (int rejected = 1; rejected < 1 << channels; ++rejected) {
                for (const auto& at : positions) {
                    SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh << ", " << channels
                                                      << " channels, rejected set " << rejected << ", at " << at[0]
                                                      << ", " << at[1]);
                    for (int c = 0; c < kChannels; ++c) {
                        // The previous combination zeroed the rejected channels in place, so all
                        // responses are restored before a new set is marked.
                        std::copy(responses[c].begin(), responses[c].end(),
                                  EngineState::patternModel(core).images(c).channelCorrelation.get());
                        // A single element of 1.2, above the level of 1.1, must be enough to drop
                        // the whole channel.
                        if (rejected >> c & 1)
                            EngineState::patternModel(core)
                                .images(c)
                                .channelCorrelation.get()[at[1] * size.sw + at[0]] = 1.2f;
                    }
                    core.combineCorrelationSurface();
                    for (int c = 0; c < kChannels; ++c) {
                        if (rejected >> c & 1) {
                            EXPECT_EQ(copyOf(EngineState::patternModel(core).images(c).channelCorrelation.get(), n),
                                      std::vector<float>(n, 0.0f))
                                << c;
                        } else {
                            // A kept channel must come through unchanged, including those beyond
                            // the configured channel count.
                            EXPECT_EQ(copyOf(EngineState::patternModel(core).images(c).channelCorrelation.get(), n),
                                      responses[c])
                                << c;
                        }
                    }
                    // The expected surface is built from the responses as they now stand, so
                    // rejected channels enter it as zeros. If the set holds every channel in use,
                    // the whole surface is zero.
                    EXPECT_EQ(bitMismatches(EngineState::surface(core).values, scatteredSurface(core)), 0);
                    EXPECT_EQ(rowSumMismatches(core), 0);
                }
            }
        }
    }
}

TEST(CorrelationSurface, ChannelAboveTheRejectionLevelContributesNothing) {
    LumoCore core;
    EngineState::record(core).searchWindowWidth = 128;
    EngineState::record(core).searchWindowHeight = 128;
    EngineState::record(core).numChannels = 3;
    core.initMatrices();
    centreFilter(core);
    randomResponses(core, 53, -0.5f, 1.0f);
    // The three marked values are neighbouring floats around the level: the level itself, one step
    // above and one step below. They show that the comparison is strictly greater. Index 128 * 128
    // - 1 also puts one of them in the last element.
    EngineState::patternModel(core).images(0).channelCorrelation.get()[500] = 1.1f;  // exactly the level: kept
    EngineState::patternModel(core).images(1).channelCorrelation.get()[9000] =
        std::nextafter(1.1f, 2.0f);  // just above: rejected
    EngineState::patternModel(core).images(2).channelCorrelation.get()[128 * 128 - 1] = 1.0999999f;  // below: kept
    // These copies are taken before the combination, so they can show that it left the kept
    // channels alone.
    const std::vector<float> kept0 =
        copyOf(EngineState::patternModel(core).images(0).channelCorrelation.get(), 128 * 128);
    const std::vector<float> kept2 =
        copyOf(EngineState::patternModel(core).images(2).channelCorrelation.get(), 128 * 128);
    core.combineCorrelationSurface();

    int nonZero = 0;
    for (int i = 0; i < 128 * 128; ++i)
        nonZero += EngineState::patternModel(core).images(1).channelCorrelation.get()[i] != 0.0f;
    EXPECT_EQ(nonZero, 0);
    EXPECT_EQ(copyOf(EngineState::patternModel(core).images(0).channelCorrelation.get(), 128 * 128), kept0);
    EXPECT_EQ(copyOf(EngineState::patternModel(core).images(2).channelCorrelation.get(), 128 * 128), kept2);

    // The surface is that of channels 0 and 2 alone.
    LumoCore without;
    // Copying the record gives the second engine the same window and channel count. Neither engine
    // has its weights changed here.
    EngineState::record(without) = EngineState::record(core);
    without.initMatrices();
    centreFilter(without);
    std::copy(kept0.begin(), kept0.end(), EngineState::patternModel(without).images(0).channelCorrelation.get());
    // Channel 1 is present but zero, so equal surfaces also show that the weights of the remaining
    // channels are not scaled up when one is rejected.
    std::fill(EngineState::patternModel(without).images(1).channelCorrelation.get(),
              EngineState::patternModel(without).images(1).channelCorrelation.get() + 128 * 128, 0.0f);
    std::copy(kept2.begin(), kept2.end(), EngineState::patternModel(without).images(2).channelCorrelation.get());
    without.combineCorrelationSurface();
    EXPECT_EQ(copyOf(EngineState::surface(core).values, 128 * 128),
              copyOf(EngineState::surface(without).values, 128 * 128));
}

TEST(CorrelationSurface, ChannelsBeyondTheConfiguredCountAreNeitherRejectedNorSummed) {
    LumoCore core;
    EngineState::record(core).searchWindowWidth = 128;
    EngineState::record(core).searchWindowHeight = 128;
    EngineState::record(core).numChannels = 2;
    core.initMatrices();
    centreFilter(core);
    randomResponses(core, 59, -0.5f, 1.0f);
    auto& pattern = EngineState::patternModel(core);
    // Far above the level, this value would get the channel zeroed if it were checked. If it were
    // summed, element 0 lands where the prior is almost 1, so any weight above about 0.02 would
    // push the surface past 1.
    pattern.images(2).channelCorrelation.get()[0] = 50.0f;
    const std::vector<float> third = copyOf(pattern.images(2).channelCorrelation.get(), 128 * 128);
    core.combineCorrelationSurface();
    EXPECT_EQ(copyOf(pattern.images(2).channelCorrelation.get(), 128 * 128), third);
    float largest = 0.0f;
    for (int i = 0; i < 128 * 128; ++i) largest = std::max(largest, EngineState::surface(core).values[i]);
    EXPECT_LT(largest, 1.0f);
}

TEST(CorrelationSurface, ThreadedAndSingleThreadedRunsGiveIdenticalResults) {
    for (const WindowSize& size : kWindowSizes) {
        SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh);
        LumoCore single;
        LumoCore threaded;
        // Both engines get the same seed, mask, pattern and filter; only the threading flag
        // differs.
        for (LumoCore* core : {&single, &threaded}) {
            configure(*core, size.sw, size.sh, 3, core == &threaded);
            fillRing(*core, 67);
            setRectangleMask(*core, 64, 48);
            preparePatternInto(*core, Spectrum::Pattern, 310, 300, false);
            EngineState::record(*core).trackingBufferIndex = 1;
            centreFilter(*core);
        }
        // Only the threaded engine is recorded, and only from here on, so pattern preparation is
        // not counted.
        RecordingTransform& recorder = installRecorder(threaded);
        single.calculateCorrelationSurface(305, 302);
        threaded.calculateCorrelationSurface(305, 302);
        const std::size_t n = static_cast<std::size_t>(size.sw) * size.sh;
        for (int c = 0; c < kChannels; ++c) {
            // Splitting the work between threads must not change the order of float operations
            // within a channel, so the bits have to match exactly.
            EXPECT_EQ(bitMismatches(EngineState::patternModel(threaded).images(c).channelCorrelation.get(),
                                    copyOf(EngineState::patternModel(single).images(c).channelCorrelation.get(), n)),
                      0)
                << c;
        }
        single.combineCorrelationSurface();
        threaded.combineCorrelationSurface();
        EXPECT_EQ(bitMismatches(EngineState::surface(threaded).values, copyOf(EngineState::surface(single).values, n)),
                  0);
        EXPECT_EQ(rowSumMismatches(threaded), 0);

        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 6u);
        for (int c = 0; c < kChannels; ++c) {
            int own = 0;
            for (const auto& call : calls) {
                // With threads the channels may finish in any order, so calls are matched by
                // output buffer and not by index. Each channel should own two: its forward
                // spectrum and its inverse response.
                own += call.output == EngineState::patternModel(threaded).images(c).windowedSpectrum.get() ||
                       call.output == EngineState::patternModel(threaded).images(c).channelCorrelation.get();
            }
            EXPECT_EQ(own, 2) << "channel " << c;
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
