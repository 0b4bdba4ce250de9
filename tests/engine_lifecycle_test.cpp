/*
 * Checks the state an engine holds after construction, after initOstrel and after reset, by
 * reading and writing its internals through EngineState instead of processing frames. Construction
 * gives defaults and cleared buffers but no frame ring. initOstrel resets under the old
 * configuration, then takes validated values, rebuilds the tables and publishes; reset clears
 * working data and leaves configuration, ring and publication alone. Two records matter
 * throughout: the working one behind EngineState::record and the one readers see, behind
 * EngineState::published. Tests of clearing dirty the state first, so that a cleared value differs
 * from one never set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/EngineModes.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::changeState;
using fixture::configure;
using fixture::fillRing;

using modes::kFree;
using modes::kTracking;

// Compares by value, not by bits: a float of -0.0f counts as zero and a NaN does not. A count of 0
// gives true without reading data, so callers must pass the real extent for the check to mean
// anything.
template <typename T>
bool allZero(const T* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (data[i] != T{}) return false;
    }
    return true;
}

// Takes a record instead of an engine so that the same list can be applied to the working record
// and to the published one.
void expectEngineDefaults(const OstrelParams& p) {
    EXPECT_EQ(p.mode, kFree);
    EXPECT_EQ(p.rectWidth, 72);
    EXPECT_EQ(p.rectHeight, 72);
    // The frame size is zero until the engine is given one, and without it there are no planes to
    // allocate.
    EXPECT_EQ(p.frameWidth, 0);
    EXPECT_EQ(p.frameHeight, 0);
    EXPECT_EQ(p.searchWindowWidth, 256);
    EXPECT_EQ(p.searchWindowHeight, 256);
    EXPECT_EQ(p.lostModeOption, 0);
    EXPECT_EQ(p.frameBufferSize, 2);
    EXPECT_EQ(p.maxFramesInLostMode, 256);
    EXPECT_EQ(p.trackingBufferIndex, 0);
    EXPECT_EQ(p.frameBufferIndex, 0);
    EXPECT_EQ(p.correlation, 0.0f);
    EXPECT_FALSE(p.rectAutoSize);
    EXPECT_FALSE(p.rectAutoPosition);
    EXPECT_FALSE(p.multipleThreads);
    EXPECT_EQ(p.numChannels, 3);
    // The reserved and custom fields default to -1, not 0, so a zero here would be a value
    // somebody set.
    EXPECT_EQ(p.reservedParam, -1);
    EXPECT_EQ(p.custom1, -1.0f);
    EXPECT_EQ(p.custom2, -1.0f);
    EXPECT_EQ(p.custom3, -1.0f);
    // Fields the engine leaves at the record defaults.
    EXPECT_EQ(p.objectWidth, 72);
    EXPECT_EQ(p.objectHeight, 72);
    // Zero here does not mean a budget of zero: the engine keeps its time budget apart from the
    // record, and a fresh engine has 30 there.
    EXPECT_EQ(p.processingTimeMks, 0);
    EXPECT_EQ(p.frameCounter, 0);
}

TEST(EngineLifecycle, ConstructorSetsEngineDefaultsInBothRecords) {
    LumoCore core;
    expectEngineDefaults(EngineState::record(core));
    // The constructor has to fill the published record too, because readers may ask for parameters
    // before initOstrel is called.
    expectEngineDefaults(EngineState::published(core));
}

TEST(EngineLifecycle, ConstructorSetsScalarStateAndLeavesNoRing) {
    LumoCore core;
    const PositionFilter::State filter = EngineState::positionFilter(core).state();
    auto maskImages = EngineState::maskModel(core).images();
    // The list copies the values into floats, so a failure shows the wrong number but not which
    // field held it.
    for (float v :
         {filter.filteredX, filter.filteredY, filter.varianceX, filter.varianceY, filter.noiseX, filter.noiseY,
          EngineState::rectangle(core).smoothedWidth, EngineState::rectangle(core).smoothedHeight,
          maskImages.objectWidthEstimate, maskImages.objectHeightEstimate, EngineState::rectangle(core).centerX,
          EngineState::rectangle(core).centerY}) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(EngineState::rectangle(core).autoSizeCountdown, 10);
    auto& threshold = EngineState::modeThreshold(core);
    EXPECT_EQ(threshold.state().peakRatio, 10.0f);
    // peakThreshold starts at 10 although thresholdBase is 5. Only construction is expected to
    // give this pair; after reset both are 5, as the reset test below checks.
    EXPECT_EQ(threshold.state().peakThreshold, 10.0f);
    EXPECT_EQ(threshold.state().thresholdRiseCount, 0);
    EXPECT_EQ(threshold.state().thresholdDecayCount, 0);
    EXPECT_EQ(threshold.state().thresholdBase, 5.0f);
    // Exact comparison works because the expected value is the same single-precision quotient; a
    // weight written as a rounded decimal could differ in the last bit.
    for (float w : threshold.state().channelWeights) EXPECT_EQ(w, 1.0f / 3.0f);
    EXPECT_EQ(EngineState::timeBudgetMs(core), 30);
    EXPECT_EQ(EngineState::frameFourcc(core), mq::video::Fourcc::GRAY);
    // Slot 0 stands for the whole ring: a null plane there for every channel shows that nothing
    // was allocated while the frame size is unknown.
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(EngineState::frameRing(core).plane(c, 0), nullptr);
    EXPECT_TRUE(EngineState::requests(core).params.pending().empty());
    EXPECT_TRUE(EngineState::requests(core).commands.pending().empty());
    ASSERT_NE(EngineState::patternModel(core).transform(), nullptr);
}

TEST(EngineLifecycle, ConstructorAllocatesFullCapacityClearedBuffersAndBuilds256Tables) {
    LumoCore core;
    // Buffers are sized for the largest window, not for the one in use, so a later change of
    // window needs no new allocation. Spectra hold a real and an imaginary float for each element,
    // hence 2 * n against n for the images.
    constexpr std::size_t n = kImageCapacity;
    auto& pattern = EngineState::patternModel(core);
    for (int c = 0; c < kChannels; ++c) {
        EXPECT_EQ(pattern.images(c).patternSpectrum.count(), 2 * n);
        EXPECT_EQ(pattern.images(c).newPatternSpectrum.count(), 2 * n);
        EXPECT_EQ(pattern.images(c).correlationSpectrum.count(), 2 * n);
        EXPECT_EQ(pattern.images(c).windowedSpectrum.count(), 2 * n);
        EXPECT_EQ(pattern.images(c).patternImage.count(), n);
        EXPECT_EQ(pattern.images(c).channelCorrelation.count(), n);
        EXPECT_EQ(pattern.images(c).windowedImage.count(), n);
        // The contents of windowedSpectrum and windowedImage are not asserted here, just their
        // sizes above; the reset test covers the clearing of both.
        EXPECT_TRUE(allZero(pattern.images(c).patternSpectrum.get(), 2 * n));
        EXPECT_TRUE(allZero(pattern.images(c).newPatternSpectrum.get(), 2 * n));
        EXPECT_TRUE(allZero(pattern.images(c).correlationSpectrum.get(), 2 * n));
        EXPECT_TRUE(allZero(pattern.images(c).patternImage.get(), n));
        EXPECT_TRUE(allZero(pattern.images(c).channelCorrelation.get(), n));
    }
    auto& tables = EngineState::windowTables(core);
    // targetSpectrum and hannWindow are checked for size and not for zeros, because the
    // constructor has already filled them with the tables sampled at the end of this test.
    EXPECT_EQ(tables.targetSpectrum.count(), 2 * n);
    const auto mask = EngineState::maskModel(core).images();
    for (std::size_t count :
         {tables.hannWindow.count(), mask.objectMask.count(), EngineState::surface(core).values.count(),
          mask.integralImage.count(), mask.edgeImage.count(), mask.workImage.count(), mask.windowImage.count()}) {
        EXPECT_EQ(count, n);
    }
    auto maskImages = EngineState::maskModel(core).images();
    EXPECT_TRUE(allZero(maskImages.objectMask.get(), n));
    EXPECT_TRUE(allZero(EngineState::surface(core).values.get(), n));
    EXPECT_TRUE(allZero(maskImages.integralImage.get(), n));
    EXPECT_TRUE(allZero(maskImages.edgeImage.get(), n));
    EXPECT_TRUE(allZero(maskImages.workImage.get(), n));
    EXPECT_TRUE(allZero(maskImages.windowImage.get(), n));

    // The spectral tables are those of the 256 x 256 window.
    EXPECT_EQ(tables.shiftTableX[0], 129);
    // The first entry is half the side plus one: 256 / 2 + 1 = 129. The 128-wide window further
    // down gives 65 by the same rule.
    EXPECT_EQ(tables.shiftTableY[0], 129);
    EXPECT_EQ(tables.hannWindow[0], 0.0f);
    // Row 128, column 128. The value fits a Hann window with 255 intervals across 256 samples: one
    // factor is 0.5 * (1 - cos(2 * pi * 128 / 255)), about 0.99996, and the product of the row and
    // column factors is about 0.99992. Dividing by 256 instead would give exactly 1, which is
    // outside the tolerance of 1e-5.
    EXPECT_NEAR(tables.hannWindow[128 * 256 + 128], 0.99992f, 1e-5f);
    EXPECT_NEAR(tables.targetSpectrum[0], 6.2832f, 1e-3f);
}

// One validated field of initOstrel: the value given and the value taken.
struct ValidationCase {
    const char* field;
    // A pointer to member lets one loop write the field into the given record and read the same
    // field back from both engine records.
    int32_t OstrelParams::*member;
    int32_t given;
    int32_t expected;
};

// A value out of range is replaced by the field's default, not clamped to the nearest limit: a
// rectWidth of 129 becomes 72, not 128, and a frameBufferSize of 1025 becomes 2, not 1024. The
// cases sit on both sides of the limits, so moving a limit by one breaks a case. Window sides are
// a choice of values, not a range: 129 and 200 lie between 128 and 256 and are still refused.
TEST(EngineLifecycle, InitOstrelValidatesEachConfigurationFieldAgainstItsRange) {
    const ValidationCase cases[] = {
        {"searchWindowWidth", &OstrelParams::searchWindowWidth, 200, 256},
        {"searchWindowWidth", &OstrelParams::searchWindowWidth, 128, 128},
        {"searchWindowWidth", &OstrelParams::searchWindowWidth, 256, 256},
        {"searchWindowWidth", &OstrelParams::searchWindowWidth, 129, 256},
        {"searchWindowHeight", &OstrelParams::searchWindowHeight, 0, 256},
        {"searchWindowHeight", &OstrelParams::searchWindowHeight, 128, 128},
        {"searchWindowHeight", &OstrelParams::searchWindowHeight, -128, 256},
        {"rectWidth", &OstrelParams::rectWidth, 15, 72},
        {"rectWidth", &OstrelParams::rectWidth, 16, 16},
        {"rectWidth", &OstrelParams::rectWidth, 128, 128},
        {"rectWidth", &OstrelParams::rectWidth, 129, 72},
        {"rectHeight", &OstrelParams::rectHeight, 15, 72},
        {"rectHeight", &OstrelParams::rectHeight, 16, 16},
        {"rectHeight", &OstrelParams::rectHeight, 128, 128},
        {"rectHeight", &OstrelParams::rectHeight, 129, 72},
        {"lostModeOption", &OstrelParams::lostModeOption, -1, 0},
        {"lostModeOption", &OstrelParams::lostModeOption, 2, 2},
        {"lostModeOption", &OstrelParams::lostModeOption, 3, 0},
        {"frameBufferSize", &OstrelParams::frameBufferSize, 1, 2},
        {"frameBufferSize", &OstrelParams::frameBufferSize, 2, 2},
        {"frameBufferSize", &OstrelParams::frameBufferSize, 1024, 1024},
        {"frameBufferSize", &OstrelParams::frameBufferSize, 1025, 2},
        {"maxFramesInLostMode", &OstrelParams::maxFramesInLostMode, 0, 256},
        {"maxFramesInLostMode", &OstrelParams::maxFramesInLostMode, 1, 1},
        {"maxFramesInLostMode", &OstrelParams::maxFramesInLostMode, 2048, 2048},
        {"maxFramesInLostMode", &OstrelParams::maxFramesInLostMode, 2049, 256},
        {"numChannels", &OstrelParams::numChannels, 0, 3},
        {"numChannels", &OstrelParams::numChannels, 1, 1},
        {"numChannels", &OstrelParams::numChannels, 3, 3},
        {"numChannels", &OstrelParams::numChannels, 4, 3},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.field << " given " << c.given);
        // A new engine for each case keeps a value accepted earlier from passing for the default
        // of a later one.
        LumoCore core;
        OstrelParams given;
        given.*c.member = c.given;
        // A refused field is not an error: initOstrel still returns true, so a caller learns of
        // the replacement only by reading the parameters back.
        EXPECT_TRUE(core.initOstrel(given));
        EXPECT_EQ(EngineState::record(core).*c.member, c.expected);
        // Readers must see the value taken, not the value asked for, so the published record is
        // compared with the same expectation.
        EXPECT_EQ(EngineState::published(core).*c.member, c.expected);
    }
}

TEST(EngineLifecycle, InitOstrelCopiesFlagsAndIgnoresStateFields) {
    LumoCore core;
    OstrelParams given;
    given.rectAutoSize = true;
    given.rectAutoPosition = true;
    given.multipleThreads = true;
    // From here on the values belong to running state, not configuration. Each differs from what a
    // fresh engine holds, so any of them copied by mistake would show up below.
    given.mode = kTracking;
    given.rectX = 11;
    given.rectY = 12;
    given.objectWidth = 40;
    given.frameCounter = 7;
    given.lostModeFrameCounter = 3;
    given.frameWidth = 640;
    given.frameHeight = 480;
    given.searchWindowX = 99;
    given.trackingBufferIndex = 1;
    given.frameBufferIndex = 1;
    given.velX = 2.0f;
    given.correlation = 0.7f;
    given.reservedParam = 5;
    given.custom1 = 1.0f;
    // This one is not ignored altogether: a positive value sets the time budget, as the next test
    // shows, while the field in the record stays 0.
    given.processingTimeMks = 40;
    EXPECT_TRUE(core.initOstrel(given));

    EXPECT_TRUE(EngineState::record(core).rectAutoSize);
    EXPECT_TRUE(EngineState::record(core).rectAutoPosition);
    EXPECT_TRUE(EngineState::record(core).multipleThreads);
    // Taking over the mode would put the engine into tracking without a captured pattern, so it
    // must stay free whatever the caller passes.
    EXPECT_EQ(EngineState::record(core).mode, kFree);
    EXPECT_EQ(EngineState::record(core).rectX, 0);
    EXPECT_EQ(EngineState::record(core).rectY, 0);
    EXPECT_EQ(EngineState::record(core).objectWidth, 72);
    EXPECT_EQ(EngineState::record(core).frameCounter, 0);
    EXPECT_EQ(EngineState::record(core).lostModeFrameCounter, 0);
    EXPECT_EQ(EngineState::record(core).frameWidth, 0);
    EXPECT_EQ(EngineState::record(core).frameHeight, 0);
    EXPECT_EQ(EngineState::record(core).searchWindowX, 0);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 0);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
    EXPECT_EQ(EngineState::record(core).velX, 0.0f);
    EXPECT_EQ(EngineState::record(core).correlation, 0.0f);
    EXPECT_EQ(EngineState::record(core).reservedParam, -1);
    EXPECT_EQ(EngineState::record(core).custom1, -1.0f);
    EXPECT_EQ(EngineState::record(core).processingTimeMks, 0);
    EXPECT_TRUE(EngineState::published(core).multipleThreads);
    EXPECT_EQ(EngineState::published(core).reservedParam, -1);

    // Flags are copied as given, false included.
    OstrelParams cleared;
    // Runs on the same engine, whose flags are now true. Merging the flags with the old ones
    // instead of assigning them would leave them set.
    EXPECT_TRUE(core.initOstrel(cleared));
    EXPECT_FALSE(EngineState::record(core).rectAutoSize);
    EXPECT_FALSE(EngineState::record(core).rectAutoPosition);
    EXPECT_FALSE(EngineState::record(core).multipleThreads);
}

// The steps share one engine on purpose, since the rule concerns what remains from the call
// before: 0 and -5 leave 30 in place, 50 replaces it, 0 then leaves 50, and 1 is the smallest
// value taken.
TEST(EngineLifecycle, ProcessingTimeSetsTheBudgetOnlyWhenPositive) {
    LumoCore core;
    OstrelParams given;
    given.processingTimeMks = 0;
    core.initOstrel(given);
    EXPECT_EQ(EngineState::timeBudgetMs(core), 30);
    given.processingTimeMks = -5;
    core.initOstrel(given);
    EXPECT_EQ(EngineState::timeBudgetMs(core), 30);
    given.processingTimeMks = 50;
    core.initOstrel(given);
    EXPECT_EQ(EngineState::timeBudgetMs(core), 50);
    // The given number goes to the budget and not into the record, where the field stays 0.
    EXPECT_EQ(EngineState::record(core).processingTimeMks, 0);
    given.processingTimeMks = 0;
    core.initOstrel(given);
    // Zero means keep the current budget, not go back to the initial 30.
    EXPECT_EQ(EngineState::timeBudgetMs(core), 50);
    given.processingTimeMks = 1;
    core.initOstrel(given);
    EXPECT_EQ(EngineState::timeBudgetMs(core), 1);
}

TEST(EngineLifecycle, InitOstrelRebuildsTheTablesForTheNewWindow) {
    LumoCore core;
    OstrelParams given;
    // The sides differ so that tables built with width and height swapped would fail the checks
    // below.
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 256;
    core.initOstrel(given);
    auto& tables = EngineState::windowTables(core);
    EXPECT_EQ(tables.shiftTableX[0], 65);
    EXPECT_EQ(tables.shiftTableY[0], 129);
    // The inverse tables undo the shift: counting up from 65 and wrapping at 128 reaches 0 at
    // index 63, and from 129 wrapping at 256 at index 127. So the first entry is half the side
    // minus one.
    EXPECT_EQ(tables.inverseShiftTableX[0], 63);
    EXPECT_EQ(tables.inverseShiftTableY[0], 127);
    // Row 1 of a 128-wide window starts at element 128.
    EXPECT_EQ(tables.hannWindow[128], 0.0f);
    // This check settles the row length. If rows were still 256 long, elements 128 and 192 would
    // both lie in row 0, where the window is zero, and the value could not be positive.
    EXPECT_GT(tables.hannWindow[128 + 64], 0.0f);
}

// Fixes the order inside initOstrel: reset first, new window and channel count second. The other
// way round, reset would clear just the smaller 128 x 128 extent and leave old pattern data behind
// it, which a later return to 256 would bring back into use.
TEST(EngineLifecycle, InitOstrelResetsWithTheWindowAndChannelsInUseBeforeTakingNewOnes) {
    LumoCore core;
    OstrelParams first;
    first.numChannels = 2;
    core.initOstrel(first);
    auto& pattern = EngineState::patternModel(core);
    // All three channels are filled, including the one not in use, so that the channel count used
    // by the reset can be read from which of them were cleared.
    for (int c = 0; c < kChannels; ++c) {
        std::fill(pattern.images(c).patternSpectrum.get(), pattern.images(c).patternSpectrum.get() + 2 * kImageCapacity,
                  1.0f);
    }
    EngineState::record(core).mode = kTracking;

    OstrelParams second;
    second.searchWindowWidth = 128;
    second.searchWindowHeight = 128;
    second.numChannels = 3;
    core.initOstrel(second);
    EXPECT_EQ(EngineState::record(core).mode, kFree);
    // The old 256 x 256 extent of the two channels in use is cleared, the third channel is not.
    EXPECT_TRUE(allZero(pattern.images(0).patternSpectrum.get(), 2 * kImageCapacity));
    EXPECT_TRUE(allZero(pattern.images(1).patternSpectrum.get(), 2 * kImageCapacity));
    // A 1 left here shows that reset still worked with two channels, although the same call raises
    // the count to three.
    EXPECT_EQ(pattern.images(2).patternSpectrum.get()[0], 1.0f);
}

TEST(EngineLifecycle, InitOstrelRebuildsAnExistingRingWhenItsLengthChanges) {
    LumoCore core;
    // The arguments after the engine are window width and height, channels, the threading flag,
    // frame width and height, and ring length. Giving a frame size is what makes a ring exist
    // before initOstrel.
    configure(core, 256, 256, 3, false, 64, 48, 2);
    fillRing(core, 7);
    // Index 1 would still be valid in a ring of five, so the 0 expected below shows a deliberate
    // restart with the new ring and not a range correction.
    EngineState::record(core).frameBufferIndex = 1;

    OstrelParams given;
    given.frameBufferSize = 5;
    core.initOstrel(given);
    EXPECT_EQ(EngineState::record(core).frameBufferSize, 5);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
    for (int c = 0; c < kChannels; ++c) {
        ASSERT_NE(EngineState::frameRing(core).plane(c, 0), nullptr);
        for (int k = 0; k < 5; ++k) {
            ASSERT_NE(EngineState::frameRing(core).plane(c, k), nullptr);
            // The new planes keep the 64 x 48 frame size of the working record, since initOstrel
            // ignores the frame size in the record it is given. They must be zero so that no old
            // picture is taken for a received frame.
            EXPECT_TRUE(allZero(EngineState::frameRing(core).plane(c, k), 64 * 48)) << "channel " << c << " slot " << k;
        }
    }
    EXPECT_EQ(EngineState::published(core).frameBufferSize, 5);
    // Publication has to come after the ring is rebuilt, or readers would see the new length
    // beside the old index.
    EXPECT_EQ(EngineState::published(core).frameBufferIndex, 0);
}

TEST(EngineLifecycle, InitOstrelKeepsTheRingWhenItsLengthStaysTheSame) {
    LumoCore core;
    configure(core, 256, 256, 3, false, 64, 48, 4);
    fillRing(core, 9);
    EngineState::record(core).frameBufferIndex = 3;
    // The address and the bytes are both kept for comparison: equal bytes alone would also pass if
    // the ring were reallocated and copied, which would leave pointers held elsewhere dangling.
    uint8_t* const plane = EngineState::frameRing(core).plane(1, 2);
    const std::vector<uint8_t> before(plane, plane + 64 * 48);

    OstrelParams given;
    given.frameBufferSize = 4;
    core.initOstrel(given);
    EXPECT_EQ(EngineState::frameRing(core).plane(1, 2), plane);
    EXPECT_EQ(std::vector<uint8_t>(plane, plane + 64 * 48), before);
    // The write position survives too, so frames already in the ring keep their order when the
    // engine is configured again during a run.
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 3);
}

TEST(EngineLifecycle, InitOstrelBeforeAnyFrameOnlyRecordsTheRingLength) {
    LumoCore core;
    OstrelParams given;
    given.frameBufferSize = 10;
    core.initOstrel(given);
    // The length is only remembered here, because the planes cannot be sized before a frame size
    // is known.
    EXPECT_EQ(EngineState::record(core).frameBufferSize, 10);
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(EngineState::frameRing(core).plane(c, 0), nullptr);
}

// Fills every buffer reset may clear with a non-zero pattern.
void dirtyBuffers(LumoCore& core) {
    for (int c = 0; c < kChannels; ++c) {
        // The image set holds references, so filling through this local object changes the
        // engine's own buffers.
        const auto pattern = EngineState::patternModel(core).images(c);
        for (AlignedBuffer<float>* b : {&pattern.patternSpectrum, &pattern.patternImage, &pattern.newPatternSpectrum,
                                        &pattern.correlationSpectrum, &pattern.channelCorrelation, &pattern.windowedImage,
                                        &pattern.windowedSpectrum}) {
            // Fills the whole capacity, beyond the window in use, which lets a test also see where
            // clearing stops.
            std::fill(b->get(), b->get() + b->count(), 2.0f);
        }
    }
    const auto mask = EngineState::maskModel(core).images();
    for (AlignedBuffer<float>* b : {&mask.objectMask, &EngineState::surface(core).values}) {
        std::fill(b->get(), b->get() + b->count(), 2.0f);
    }
    for (AlignedBuffer<uint8_t>* b : {&mask.edgeImage, &mask.workImage, &mask.windowImage}) {
        std::fill(b->get(), b->get() + b->count(), uint8_t{9});
    }
    auto maskImages = EngineState::maskModel(core).images();
    // integralImage is filled outside the two typed loops above, over the same full capacity.
    std::fill(maskImages.integralImage.get(), maskImages.integralImage.get() + kImageCapacity, 9);
}

TEST(EngineLifecycle, ResetClearsTheWorkingExtentOfTheChannelsInUse) {
    LumoCore core;
    configure(core, 128, 128, 2, false, 64, 48, 2);
    dirtyBuffers(core);
    core.reset();
    // A 128 x 128 window takes the first 16384 elements of an image buffer, packed without gaps,
    // and the first 32768 floats of a spectrum. Index n, or 2 * n for a spectrum, is therefore the
    // first element reset must leave alone.
    constexpr std::size_t n = 128 * 128;
    auto& pattern = EngineState::patternModel(core);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(allZero(pattern.images(c).patternSpectrum.get(), 2 * n));
        EXPECT_TRUE(allZero(pattern.images(c).newPatternSpectrum.get(), 2 * n));
        EXPECT_TRUE(allZero(pattern.images(c).correlationSpectrum.get(), 2 * n));
        EXPECT_TRUE(allZero(pattern.images(c).windowedSpectrum.get(), 2 * n));
        EXPECT_TRUE(allZero(pattern.images(c).patternImage.get(), n));
        EXPECT_TRUE(allZero(pattern.images(c).channelCorrelation.get(), n));
        EXPECT_TRUE(allZero(pattern.images(c).windowedImage.get(), n));
        // Beyond the window in use nothing is touched.
        EXPECT_EQ(pattern.images(c).patternSpectrum.get()[2 * n], 2.0f);
        EXPECT_EQ(pattern.images(c).patternImage.get()[n], 2.0f);
    }
    // The third channel is not in use with a count of two, so it keeps its fill even within the
    // window extent.
    EXPECT_EQ(pattern.images(2).patternSpectrum.get()[0], 2.0f);
    EXPECT_EQ(pattern.images(2).channelCorrelation.get()[0], 2.0f);
    auto maskImages = EngineState::maskModel(core).images();
    EXPECT_TRUE(allZero(maskImages.objectMask.get(), n));
    EXPECT_TRUE(allZero(EngineState::surface(core).values.get(), n));
    EXPECT_TRUE(allZero(maskImages.edgeImage.get(), n));
    EXPECT_TRUE(allZero(maskImages.workImage.get(), n));
    EXPECT_TRUE(allZero(maskImages.windowImage.get(), n));
    EXPECT_TRUE(allZero(maskImages.integralImage.get(), n));
    // The mask buffers belong to no channel but obey the same limit: cleared up to the window's
    // extent, untouched from there on.
    EXPECT_EQ(maskImages.objectMask[n], 2.0f);
    EXPECT_EQ(maskImages.integralImage[n], 9);
}

TEST(EngineLifecycle, ResetReturnsToFreeAndKeepsConfigurationRingTablesAndTrackState) {
    LumoCore core;
    configure(core, 256, 256, 3, true, 64, 48, 3);
    fillRing(core, 3);
    const std::vector<uint8_t> plane(EngineState::frameRing(core).plane(2, 1),
                                     EngineState::frameRing(core).plane(2, 1) + 64 * 48);
    auto& tables = EngineState::windowTables(core);
    const std::vector<float> hann(tables.hannWindow.get(), tables.hannWindow.get() + kImageCapacity);
    const std::vector<float> target(tables.targetSpectrum.get(), tables.targetSpectrum.get() + 2 * kImageCapacity);

    // p refers to the working record itself, so the checks after reset read the engine's current
    // values through it.
    OstrelParams& p = EngineState::record(core);
    // Everything set from here differs from its value after a reset and from a new engine's
    // defaults where the test expects it to be kept, so both a missed clear and an unwanted one
    // are visible.
    p.mode = kTracking;
    p.lostModeFrameCounter = 4;
    p.frameCounter = 17;
    p.trackingBufferIndex = 2;
    p.frameBufferIndex = 2;
    p.correlation = 0.8f;
    p.rectX = 300;
    p.rectY = 200;
    p.rectWidth = 40;
    p.rectHeight = 50;
    p.objectX = 301;
    p.searchWindowX = 302;
    p.velX = 1.5f;
    auto& filter = EngineState::positionFilter(core);
    changeState(filter, [&](auto& s) {
        s.filteredX = 130.0f;
        s.varianceX = 3000.0f;
        s.noiseX = 16384.0f;
    });
    auto& threshold = EngineState::modeThreshold(core);
    changeState(threshold, [&](auto& s) {
        s.channelWeights[0] = 0.5f;
        s.channelWeights[1] = 0.3f;
        s.channelWeights[2] = 0.2f;
    });
    EngineState::rectangle(core).centerX = 300.5f;
    EngineState::rectangle(core).smoothedWidth = 41.0f;
    auto maskImages = EngineState::maskModel(core).images();
    maskImages.objectWidthEstimate = 39.5f;
    EngineState::rectangle(core).autoSizeCountdown = 12;
    EngineState::timeBudgetMs(core) = 44;
    changeState(threshold, [&](auto& s) {
        s.peakRatio = 3.0f;
        s.peakThreshold = 9.0f;
        s.thresholdBase = 8.0f;
        s.thresholdRiseCount = 2;
        s.thresholdDecayCount = 3;
    });
    EngineState::requests(core).params.push(QueuedParam{OstrelParam::RECT_WIDTH, 20.0f}, true);
    // Publishes by hand, so that the last two checks can tell whether reset wrote to the published
    // record.
    EngineState::published(core) = EngineState::record(core);

    core.reset();

    EXPECT_EQ(p.mode, kFree);
    EXPECT_EQ(p.lostModeFrameCounter, 0);
    EXPECT_EQ(p.frameCounter, 0);
    EXPECT_EQ(p.trackingBufferIndex, 0);
    EXPECT_EQ(p.correlation, 0.0f);
    EXPECT_EQ(threshold.state().peakRatio, 10.0f);
    // Reset brings the threshold down to its base of 5, not to the 10 a new engine starts with.
    EXPECT_EQ(threshold.state().peakThreshold, 5.0f);
    EXPECT_EQ(threshold.state().thresholdBase, 5.0f);
    EXPECT_EQ(threshold.state().thresholdRiseCount, 0);
    EXPECT_EQ(threshold.state().thresholdDecayCount, 0);

    // The ring's write index stays although trackingBufferIndex goes to 0: the ring and its frames
    // outlive a reset, so writing must go on from the same slot.
    EXPECT_EQ(p.frameBufferIndex, 2);
    EXPECT_EQ(p.rectX, 300);
    EXPECT_EQ(p.rectY, 200);
    EXPECT_EQ(p.rectWidth, 40);
    EXPECT_EQ(p.rectHeight, 50);
    EXPECT_EQ(p.objectX, 301);
    EXPECT_EQ(p.searchWindowX, 302);
    EXPECT_EQ(p.velX, 1.5f);
    EXPECT_TRUE(p.multipleThreads);
    EXPECT_EQ(p.frameBufferSize, 3);
    // The filter state, channel weights and rectangle estimates stay as they were, so code that
    // needs them fresh cannot rely on reset for it.
    EXPECT_EQ(filter.state().filteredX, 130.0f);
    EXPECT_EQ(filter.state().varianceX, 3000.0f);
    EXPECT_EQ(filter.state().noiseX, 16384.0f);
    EXPECT_EQ(threshold.state().channelWeights[0], 0.5f);
    EXPECT_EQ(threshold.state().channelWeights[1], 0.3f);
    EXPECT_EQ(threshold.state().channelWeights[2], 0.2f);
    EXPECT_EQ(EngineState::rectangle(core).centerX, 300.5f);
    EXPECT_EQ(EngineState::rectangle(core).smoothedWidth, 41.0f);
    EXPECT_EQ(maskImages.objectWidthEstimate, 39.5f);
    EXPECT_EQ(EngineState::rectangle(core).autoSizeCountdown, 12);
    EXPECT_EQ(EngineState::timeBudgetMs(core), 44);
    // Requests queued before the reset are still waiting afterwards; reset neither applies nor
    // drops them.
    EXPECT_EQ(EngineState::requests(core).params.pending().size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(EngineState::frameRing(core).plane(2, 1),
                                   EngineState::frameRing(core).plane(2, 1) + 64 * 48),
              plane);
    EXPECT_EQ(std::vector<float>(tables.hannWindow.get(), tables.hannWindow.get() + kImageCapacity), hann);
    EXPECT_EQ(std::vector<float>(tables.targetSpectrum.get(), tables.targetSpectrum.get() + 2 * kImageCapacity),
              target);
    EXPECT_EQ(tables.shiftTableX[0], 129);
    // Not published: readers still see the record of the last publication.
    EXPECT_EQ(EngineState::published(core).mode, kTracking);
    EXPECT_EQ(EngineState::published(core).frameCounter, 17);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
