/*
 * Tests how the engine turns the frame around a point into a filter spectrum for each channel:
 * windowed patch, forward transform, quotient with the target spectrum, inverse transform, object
 * mask, second forward transform and, on request, a blend into the held model. Tests that call
 * preparePatternInto configure their LumoCore first and set the ring and mask they need before the
 * call. To look at the stages in between, a RecordingTransform is installed after configure; it
 * keeps copies, because later stages reuse the same buffers. Float results are compared exactly,
 * so expected values must follow the engine's order of operations.
 */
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
using fixture::Spectrum;
using fixture::configure;
using fixture::copyOf;
using fixture::expectedExtraction;
using fixture::fillRing;
using fixture::installRecorder;
using fixture::preparePatternInto;
using fixture::RecordingTransform;
using fixture::setRectangleMask;
using fixture::setUniformMask;
using fixture::spectrumValues;

// The 128 x 128 patch around (x, y), clipped to the frame, with (x, y) on column sw/2, row sh/2.
std::vector<float> expectedPatch(const LumoCore& core, const uint8_t* plane, int x, int y) {
    return expectedExtraction(core, plane, x, y, 64);
}

// One window size, sw by sh, and one patch centre in frame coordinates. The centre may lie outside
// the frame, as x = -50 does below.
struct PlacementCase {
    int sw;
    int sh;
    int x;
    int y;
};

TEST(PatternPreparation, ExtractsTheClippedPatchAroundThePointForEveryChannel) {
    // The frame is 640 columns wide and the patch spans x - 64 .. x + 63. So x = 10 loses columns
    // on the left, x = 600 loses some on the right (600 + 63 = 663), and x = -50 keeps only frame
    // columns 0 .. 13. A side of 128 is filled by an unclipped patch; a side of 256 has a zero
    // margin of 64 at either end.
    const PlacementCase cases[] = {
        {256, 256, 300, 300}, {256, 256, 10, 300}, {256, 256, 300, 630}, {128, 128, 600, 5},
        {128, 256, 635, 70},  {256, 128, -50, 20}, {128, 128, 64, 64},
    };
    for (const PlacementCase& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.sw << " x " << pc.sh << " at " << pc.x << ", " << pc.y);
        LumoCore core;
        configure(core, pc.sw, pc.sh, 3, false);
        fillRing(core, 11);
        // The patch must come from the ring slot this index names. The comparison below reads
        // plane(c, 1) for that reason, so the two have to change together.
        EngineState::record(core).trackingBufferIndex = 1;
        setUniformMask(core, 1.0f);
        RecordingTransform& recorder = installRecorder(core);
        preparePatternInto(core, Spectrum::NewPattern, pc.x, pc.y, false);

        const auto calls = recorder.calls();
        // Three channels with three transforms each. The engine is configured without threading,
        // so the calls of channel c sit at 3c, 3c + 1 and 3c + 2.
        ASSERT_EQ(calls.size(), 9u);
        for (int c = 0; c < kChannels; ++c) {
            const auto& first = calls[3 * c];
            ASSERT_TRUE(first.forward);
            EXPECT_EQ(first.input, EngineState::patternModel(core).images(c).windowedImage.get());
            // The copy is needed because the inverse transform later writes to windowedImage; by
            // now the buffer itself no longer holds the patch.
            EXPECT_EQ(first.inputCopy, expectedPatch(core, EngineState::frameRing(core).plane(c, 1), pc.x, pc.y))
                << "channel " << c;
        }
    }
}

TEST(PatternPreparation, PlacementNearTheLeftEdgeKeepsThePointOnTheCentreColumn) {
    LumoCore core;
    configure(core, 256, 256, 1, false);
    fillRing(core, 5);
    setUniformMask(core, 1.0f);
    RecordingTransform& recorder = installRecorder(core);
    preparePatternInto(core, Spectrum::NewPattern, 10, 300, false);
    const std::vector<float> image = recorder.calls().at(0).inputCopy;
    const uint8_t* plane = EngineState::frameRing(core).plane(0, 0);
    const int row = 128;  // frame row 300
    // A pixel p becomes p / 255 - 0.5, from -0.5 for 0 to 0.5 for 255, and is then weighted by the
    // Hann window at its working position, not at its frame position.
    const auto value = [&](int frameColumn, int column) {
        return (plane[300 * 640 + frameColumn] / 255.0f - 0.5f) *
               EngineState::windowTables(core).hannWindow[row * 256 + column];
    };
    // The working column is the frame column - x + sw / 2: frame column 0 lands on 0 - 10 + 128 =
    // 118, the point itself on 128, and the last patch column, 73, on 191.
    EXPECT_EQ(image[row * 256 + 118], value(0, 118));
    EXPECT_EQ(image[row * 256 + 128], value(10, 128));
    EXPECT_EQ(image[row * 256 + 191], value(73, 191));
    // Column 117 would be frame column -1, cut off by the frame. Column 192 would be frame column
    // 74, which exists but lies past the patch. Both must hold plain 0, not the negative value of
    // a dark pixel.
    EXPECT_EQ(image[row * 256 + 117], 0.0f);
    EXPECT_EQ(image[row * 256 + 192], 0.0f);
}

TEST(PatternPreparation, RunsForwardQuotientInverseMaskForwardOnTheEngineBuffers) {
    LumoCore core;
    // Unequal sides reveal a swap of width and height along the chain. Two channels give 2 * 3 = 6
    // calls.
    configure(core, 128, 256, 2, false);
    fillRing(core, 21);
    setRectangleMask(core, 40, 60);
    RecordingTransform& recorder = installRecorder(core);
    preparePatternInto(core, Spectrum::NewPattern, 320, 300, false);

    const int sw = 128;
    const int sh = 256;
    const int n = sw * sh;
    const auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 6u);
    auto& pattern = EngineState::patternModel(core);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // The buffers do double duty: windowedSpectrum holds the first transform's output and then
        // the quotient, while windowedImage holds the patch, then the inverse's result, then its
        // masked form. Pointers check this wiring; the values of each stage are available only
        // from the recorder's copies.
        const auto& forward1 = calls[3 * c];
        const auto& inverse = calls[3 * c + 1];
        const auto& forward2 = calls[3 * c + 2];
        for (const auto* call : {&forward1, &inverse, &forward2}) {
            EXPECT_EQ(call->width, sw);
            EXPECT_EQ(call->height, sh);
        }
        EXPECT_TRUE(forward1.forward);
        EXPECT_EQ(forward1.output, pattern.images(c).windowedSpectrum.get());
        EXPECT_FALSE(inverse.forward);
        EXPECT_EQ(inverse.input, pattern.images(c).windowedSpectrum.get());
        EXPECT_EQ(inverse.output, pattern.images(c).windowedImage.get());
        EXPECT_TRUE(forward2.forward);
        EXPECT_EQ(forward2.input, pattern.images(c).windowedImage.get());
        EXPECT_EQ(forward2.output, pattern.images(c).newPatternSpectrum.get());

        // The inverse receives conj(T / P) of the first spectrum, element by element.
        const float* t = EngineState::windowTables(core).targetSpectrum;
        int quotientMismatches = 0;
        for (int i = 0; i < core.spectrumElements(); ++i) {
            const float pre = forward1.outputCopy[2 * i];
            const float pim = forward1.outputCopy[2 * i + 1];
            const float s = pre * pre + pim * pim;
            // With P = (pre, pim) and target T, conj(T / P) = P * conj(T) / |P|^2, and k is the
            // factor 1 / |P|^2. Below the threshold k is held at 100000, the reciprocal of
            // 0.00001, so that a vanishing P gives a finite result. For P = 0.5 - 2i, s is 4.25
            // and k about 0.235.
            const float k = s < 0.00001f ? 100000.0f : 1.0f / s;
            // The test is ==, so both products, their sum and the scaling by k must be taken in
            // this order. Counting the mismatches gives one failure per channel instead of
            // thousands.
            if (inverse.inputCopy[2 * i] != (pre * t[2 * i] + pim * t[2 * i + 1]) * k) ++quotientMismatches;
            if (inverse.inputCopy[2 * i + 1] != (pim * t[2 * i] - pre * t[2 * i + 1]) * k) ++quotientMismatches;
        }
        EXPECT_EQ(quotientMismatches, 0);

        // The second forward transforms the spatial filter multiplied by the mask.
        int maskMismatches = 0;
        // The mask applies in space, to n real values, whereas a spectrum takes two floats per
        // element.
        for (int i = 0; i < n; ++i) {
            if (forward2.inputCopy[i] !=
                inverse.outputCopy[i] * EngineState::maskModel(core).images().objectMask.get()[i])
                ++maskMismatches;
        }
        EXPECT_EQ(maskMismatches, 0);
        // With accumulation off, nothing may rescale or edit the new pattern after its transform
        // has written it.
        EXPECT_EQ(copyOf(pattern.images(c).newPatternSpectrum.get(), 2 * core.spectrumElements()), forward2.outputCopy);
    }
}

TEST(PatternPreparation, QuotientScalesSpectraBelowTheThresholdInsteadOfDividing) {
    const float threshold = 0.00001f;
    // Largest value whose square is still below the threshold, and the next one up.
    float below = std::sqrt(threshold);
    while (below * below >= threshold) below = std::nextafter(below, 0.0f);
    while (std::nextafter(below, 1.0f) * std::nextafter(below, 1.0f) < threshold) below = std::nextafter(below, 1.0f);
    // The two values are neighbouring floats near 0.00316, so no input lies untested between the
    // two branches.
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
    // This point is far outside the frame, so the patch is zero whatever the ring holds, and only
    // the elements set by the hook differ from zero.
    preparePatternInto(core, Spectrum::NewPattern, 1000, 1000, false);

    const std::vector<float> q = recorder.calls().at(1).inputCopy;
    const float* t = EngineState::windowTables(core).targetSpectrum;
    EXPECT_EQ(q[2 * 1], (below * t[2 * 1]) * 100000.0f);
    // With a zero imaginary part, pim * tr - pre * ti reduces to -(pre * ti).
    EXPECT_EQ(q[2 * 1 + 1], (-(below * t[2 * 1 + 1])) * 100000.0f);
    // The square of this element reaches the threshold, so it takes the true reciprocal.
    EXPECT_EQ(q[2 * 2], (at * t[2 * 2] + 0.0f * t[2 * 2 + 1]) * (1.0f / (at * at)));
    // Dividing here would be 0 / 0 and give NaN; the fixed factor gives 0 * 100000 = 0.
    EXPECT_EQ(q[2 * 3], 0.0f);
    EXPECT_EQ(q[2 * 3 + 1], 0.0f);
    const float s = 0.5f * 0.5f + 2.0f * 2.0f;
    // An ordinary element, with s = 4.25. Its nonzero imaginary part checks the signs of the cross
    // terms, which the elements above cannot do.
    EXPECT_EQ(q[2 * 4], (0.5f * t[2 * 4] + -2.0f * t[2 * 4 + 1]) * (1.0f / s));
    EXPECT_EQ(q[2 * 4 + 1], (-2.0f * t[2 * 4] - 0.5f * t[2 * 4 + 1]) * (1.0f / s));
    // The whole-zero remainder of the replaced spectrum (an empty patch) stays zero.
    EXPECT_EQ(q[2 * 5], 0.0f);
}

TEST(PatternPreparation, EmptyRegionGivesZeroSpectraAndDecaysTheModel) {
    // x = 704 starts the patch at 704 - 64 = 640, the first column past the frame, and x = -65
    // ends it at -2. The extreme values test the bounds arithmetic: INT_MIN - 64 and INT_MAX + 63
    // do not fit an int.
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
        // The model needs nonzero values, since a zero model equals its own decayed form and would
        // hide a skipped blend.
        for (int c = 0; c < kChannels; ++c) {
            for (int i = 0; i < 2 * kImageCapacity; ++i)
                EngineState::patternModel(core).images(c).patternSpectrum.get()[i] = value(random);
        }
        std::vector<std::vector<float>> before;
        for (int c = 0; c < kChannels; ++c)
            before.push_back(
                copyOf(EngineState::patternModel(core).images(c).patternSpectrum.get(), 2 * kImageCapacity));

        // With accumulation on, the model becomes model * 0.9 plus a share of the new filter. That
        // filter is zero here, so only the decay remains.
        preparePatternInto(core, Spectrum::NewPattern, pos[0], pos[1], true);
        for (int c = 0; c < kChannels; ++c) {
            int nonZero = 0;
            int notDecayed = 0;
            for (int i = 0; i < 2 * core.spectrumElements(); ++i) {
                if (EngineState::patternModel(core).images(c).newPatternSpectrum.get()[i] != 0.0f) ++nonZero;
                if (EngineState::patternModel(core).images(c).patternSpectrum.get()[i] != before[c][i] * 0.9f)
                    ++notDecayed;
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
    // The patch ends at -63 + 63 = 0, which leaves exactly one frame column in it.
    preparePatternInto(core, Spectrum::NewPattern, -63, 300, false);
    const std::vector<float> image = recorder.calls().at(0).inputCopy;
    // Frame column 0 lies at working column 0 - (-63) + 128 = 191.
    EXPECT_NE(image[128 * 256 + 191], 0.0f);
    EXPECT_EQ(image, expectedPatch(core, EngineState::frameRing(core).plane(0, 0), -63, 300));
}

TEST(PatternPreparation, AllZeroMaskGivesZeroSpectra) {
    LumoCore core;
    configure(core, 128, 128, 3, false);
    fillRing(core, 8);
    setUniformMask(core, 0.0f);
    preparePatternInto(core, Spectrum::NewPattern, 320, 320, false);
    for (int c = 0; c < kChannels; ++c) {
        int nonZero = 0;
        // A NaN left by an earlier stage would survive the multiplication by 0 and be counted
        // here, because NaN != 0 is true.
        for (int i = 0; i < 2 * 128 * 128; ++i)
            nonZero += EngineState::patternModel(core).images(c).newPatternSpectrum.get()[i] != 0.0f;
        EXPECT_EQ(nonZero, 0);
    }
}

TEST(PatternPreparation, ThreadedAndSingleThreadedRunsGiveIdenticalResults) {
    for (bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate);
        LumoCore single;
        LumoCore threaded;
        // Both engines get the same frames, mask and first model and differ only in the threading
        // flag. Writing Spectrum::Pattern first gives the accumulating run a model to blend into.
        for (LumoCore* core : {&single, &threaded}) {
            configure(*core, 256, 128, 3, core == &threaded);
            fillRing(*core, 31);
            setRectangleMask(*core, 72, 50);
            preparePatternInto(*core, Spectrum::Pattern, 300, 310, false);
        }
        // Installed after the first preparation, so that it records only the nine transforms of
        // the next one.
        RecordingTransform& recorder = installRecorder(threaded);
        preparePatternInto(single, Spectrum::NewPattern, 305, 307, accumulate);
        preparePatternInto(threaded, Spectrum::NewPattern, 305, 307, accumulate);
        const std::size_t count = 2 * 256 * 128;
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(copyOf(EngineState::patternModel(single).images(c).newPatternSpectrum.get(), count),
                      copyOf(EngineState::patternModel(threaded).images(c).newPatternSpectrum.get(), count));
            EXPECT_EQ(copyOf(EngineState::patternModel(single).images(c).patternSpectrum.get(), count),
                      copyOf(EngineState::patternModel(threaded).images(c).patternSpectrum.get(), count));
        }
        // Each channel was processed exactly once: three transforms on its own buffers.
        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 9u);
        for (int c = 0; c < kChannels; ++c) {
            int own = 0;
            // Calls are matched by output buffer and not by position, because channels that run at
            // the same time may be recorded in any order.
            for (const auto& call : calls) {
                own += call.output == EngineState::patternModel(threaded).images(c).windowedSpectrum.get() ||
                       call.output == EngineState::patternModel(threaded).images(c).windowedImage.get() ||
                       call.output == EngineState::patternModel(threaded).images(c).newPatternSpectrum.get();
            }
            EXPECT_EQ(own, 3) << "channel " << c;
        }
    }
}

// The transforms skip the rows outside the mask's first and last nonzero rows; on a team those are
// found tile by tile. Masks whose nonzero rows sit at the ends of the window, on either side of a
// tile boundary, in two separate bands, or nowhere, must give the calling thread's filter.
TEST(PatternPreparation, MaskedRowsFoundOnATeamGiveTheCallingThreadsFilter) {
    // Half-open range of nonzero mask rows, first .. end - 1.
    struct Band {
        int first;
        int end;
    };
    // {15, 16} and {16, 17} lie on either side of row 16, while {15, 17} and {31, 33} cross a
    // multiple of 16. The mask with two bands runs from row 31 to row 200, with zero rows in
    // between that still belong to the range. The last mask has no nonzero row, so there is no
    // first or last one to find.
    const std::vector<std::vector<Band>> masks = {
        {{0, 1}}, {{255, 256}}, {{15, 16}}, {{16, 17}}, {{15, 17}}, {{31, 33}, {200, 201}}, {{0, 256}}, {}};
    // Declared outside the loops so that it outlives each Lend that refers to it.
    ThreadTeam team(3);
    for (const auto& bands : masks) {
        SCOPED_TRACE(::testing::Message() << bands.size() << " bands from row "
                                          << (bands.empty() ? -1 : bands.front().first));
        std::vector<float> spectra[2];
        // Run 0 gives the reference without a team; run 1 is configured for threading and is lent
        // one. A new LumoCore per run keeps one mask's results from reaching the next.
        for (int run = 0; run < 2; ++run) {
            LumoCore core;
            configure(core, 256, 256, 1, run == 1);
            fillRing(core, 41);
            EngineState::record(core).trackingBufferIndex = 1;
            setUniformMask(core, 0.0f);
            for (const Band& band : bands) {
                for (int r = band.first; r < band.end; ++r) {
                    std::fill(EngineState::maskModel(core).images().objectMask.get() + r * 256 + 70,
                              EngineState::maskModel(core).images().objectMask.get() + r * 256 + 190, 1.0f);
                }
            }
            // This has to be a named local: it then lives to the end of the iteration and spans
            // the preparation, where a temporary would be gone at its own semicolon.
            const ThreadTeam::Lend lend(run == 1 ? &team : nullptr);
            preparePatternInto(core, Spectrum::NewPattern, 320, 300, false);
            spectra[run] =
                copyOf(EngineState::patternModel(core).images(0).newPatternSpectrum.get(), 2 * core.spectrumElements());
        }
        // Comparing bytes also tells 0.0 from -0.0, which == on floats does not.
        EXPECT_EQ(std::memcmp(spectra[0].data(), spectra[1].data(), spectra[0].size() * sizeof(float)), 0);
    }
}

TEST(PatternPreparation, AccumulateBlendsAndOtherwiseLeavesTheModelAlone) {
    LumoCore core;
    configure(core, 128, 128, 3, false);
    fillRing(core, 41);
    setRectangleMask(core, 50, 50);
    preparePatternInto(core, Spectrum::Pattern, 300, 300, false);
    const std::size_t count = 2 * 128 * 128;
    std::vector<std::vector<float>> model;
    auto& pattern = EngineState::patternModel(core);
    for (int c = 0; c < kChannels; ++c) model.push_back(copyOf(pattern.images(c).patternSpectrum.get(), count));

    // Another slot and a moved point make the new filter differ from the model, so that an
    // unwanted write to the model shows.
    EngineState::record(core).trackingBufferIndex = 1;
    preparePatternInto(core, Spectrum::NewPattern, 302, 298, false);
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(copyOf(pattern.images(c).patternSpectrum.get(), count), model[c]);

    // The same point again, now blended into a model that still equals the snapshot. A held value
    // of 2 and a new value of 1 give 2 * 0.9 + 1 * 0.1 = 1.9.
    preparePatternInto(core, Spectrum::NewPattern, 302, 298, true);
    for (int c = 0; c < kChannels; ++c) {
        int mismatches = 0;
        for (std::size_t j = 0; j < count; ++j) {
            // The second weight is the float result of 1.0f - 0.9f. Writing 0.1f would be a
            // slightly different number and could fail the exact comparison.
            if (pattern.images(c).patternSpectrum.get()[j] !=
                model[c][j] * 0.9f + pattern.images(c).newPatternSpectrum.get()[j] * 0.100000024f) {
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
        // With the model preset to 7, a blend where an overwrite is due would leave 7 * 0.9 = 6.3
        // in the result.
        std::fill(EngineState::patternModel(*core).images(0).patternSpectrum.get(),
                  EngineState::patternModel(*core).images(0).patternSpectrum.get() + 2 * kImageCapacity, 7.0f);
    }
    preparePatternInto(reference, Spectrum::NewPattern, 200, 200, false);
    preparePatternInto(inPlace, Spectrum::Pattern, 200, 200, false);
    const FourierTransform& transform = *EngineState::patternModel(inPlace).transform();
    EXPECT_EQ(
        spectrumValues(transform, EngineState::patternModel(inPlace).images(0).patternSpectrum.get(), 128, 128),
        spectrumValues(transform, EngineState::patternModel(reference).images(0).newPatternSpectrum.get(), 128, 128));
}

TEST(PatternPreparation, ChannelsBeyondTheConfiguredCountAreNotTouched) {
    LumoCore core;
    configure(core, 128, 128, 2, true);
    fillRing(core, 61);
    setUniformMask(core, 1.0f);
    auto& pattern = EngineState::patternModel(core);
    // Channel 2 is the first one not in use. The value 5 marks its buffers, and threading is on,
    // so work handed out for one channel too many would erase the marks.
    std::fill(pattern.images(2).newPatternSpectrum.get(),
              pattern.images(2).newPatternSpectrum.get() + 2 * kImageCapacity, 5.0f);
    std::fill(pattern.images(2).windowedImage.get(), pattern.images(2).windowedImage.get() + kImageCapacity, 5.0f);
    preparePatternInto(core, Spectrum::NewPattern, 300, 300, true);
    for (int i = 0; i < kImageCapacity; ++i) {
        ASSERT_EQ(pattern.images(2).newPatternSpectrum.get()[2 * i], 5.0f);
        ASSERT_EQ(pattern.images(2).windowedImage.get()[i], 5.0f);
    }
    // Shows that the last configured channel was really processed; without that, the untouched
    // marks would prove nothing.
    EXPECT_NE(pattern.images(1).newPatternSpectrum.get()[0], 0.0f);
}

TEST(PatternPreparation, UpdatePatternBlendsTheHeldSpectrumOnly) {
    EXPECT_EQ(0.100000024f, 1.0f - 0.9f);
    LumoCore core;
    // The window size goes into the record before spectrumElements() is read, as the count depends
    // on it.
    EngineState::record(core).searchWindowWidth = 128;
    EngineState::record(core).searchWindowHeight = 256;
    const int count = 2 * core.spectrumElements();
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // Buffers of full capacity hold more than this window uses, so a write past the window's
    // elements lands where the test can see it.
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
