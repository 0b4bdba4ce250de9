/*
 * Exercises the route a parameter value takes through LumoCore: setParam queues it, a
 * processParams call or an accepted frame drains the queue in order into the working record, and
 * getParam and getParams read a separate published record. EngineState opens up the queue, both
 * records, the window tables and the frame ring, so a test can set or inspect one stage apart from
 * the others. The later tests follow two settings with wider effects: the search window size,
 * which rebuilds tables, and the frame buffer size, which decides how many slots the rings have.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineFixture.h"
#include "video/Frame.h"
#include "tests/support/Yuv3Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

using fixture::EngineState;

// NaN compares unequal even to itself, so a check for it needs std::isnan rather than EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A 64 x 48 "YUV3" frame whose every byte is `value`.
Frame filledFrame(uint8_t value, uint32_t w = 64, uint32_t h = 48) {
    // The callback ignores its plane and position arguments, so the channels hold identical bytes
    // and a ring slot can be checked against one number.
    return testframes::yuv3Frame(w, h, [value](std::size_t, int) { return value; });
}

// Recognises a table build by a forward transform that writes into the target spectrum. The
// address is read at the time of counting, so the total covers earlier builds only while that
// buffer stays where it was; a reallocation would drop them from the count.
std::size_t countTableBuilds(const fixture::RecordingTransform& recorder, const LumoCore& core) {
    std::size_t builds = 0;
    for (const auto& call : recorder.calls()) {
        if (call.forward && call.output == EngineState::windowTables(core).targetSpectrum.get()) ++builds;
    }
    return builds;
}

TEST(ParameterIntake, SetParamQueuesTheIdentifiersOneToElevenAndRefusesTheRest) {
    LumoCore core;
    // 0 and 12 sit just outside the accepted range of 1 to 11; the others lie further out on both
    // sides.
    for (int id : {0, 12, 13, -1, 1000}) {
        EXPECT_FALSE(core.setParam(static_cast<OstrelParam>(id), 64.0f)) << "id " << id;
    }
    EXPECT_TRUE(EngineState::requests(core).params.pending().empty());

    // Values are not looked at when queued: out of range and NaN are queued like any other.
    for (int id = 1; id <= 11; ++id) {
        EXPECT_TRUE(core.setParam(static_cast<OstrelParam>(id), id == 3 ? kNaN : 1000.0f * id)) << "id " << id;
    }
    // Must be an ASSERT, because the loop below indexes up to element 10 and would read past the
    // end of a shorter queue.
    ASSERT_EQ(EngineState::requests(core).params.pending().size(), 11u);
    for (int id = 1; id <= 11; ++id) {
        // The queue keeps the order of the calls, so identifier n is found at index n - 1.
        EXPECT_EQ(EngineState::requests(core).params.pending()[id - 1].id, static_cast<OstrelParam>(id));
        if (id != 3) {
            EXPECT_EQ(EngineState::requests(core).params.pending()[id - 1].value, 1000.0f * id);
        }
    }
    // Index 2 belongs to identifier 3, the one that was given NaN.
    EXPECT_TRUE(std::isnan(EngineState::requests(core).params.pending()[2].value));
    // Queued only: the working record has not changed.
    EXPECT_EQ(EngineState::record(core).frameBufferSize, 2);
    EXPECT_EQ(EngineState::record(core).rectWidth, 72);
}

TEST(ParameterIntake, GetParamReadsThePublishedRecordOnly) {
    LumoCore core;
    // For RESERVED_PARAM, -1 is the field's starting value, since the same call returns 7 once the
    // field is set below. For 0 and 13 it is the answer to an unknown identifier.
    EXPECT_EQ(core.getParam(OstrelParam::RESERVED_PARAM), -1.0f);
    EXPECT_EQ(core.getParam(static_cast<OstrelParam>(0)), -1.0f);
    EXPECT_EQ(core.getParam(static_cast<OstrelParam>(13)), -1.0f);

    // Writing straight into the published record bypasses the queue and its range checks, so what
    // is tested here is purely the mapping from identifier to field.
    OstrelParams& p = EngineState::published(core);
    p.searchWindowWidth = 128;
    p.searchWindowHeight = 256;
    p.rectWidth = 17;
    p.rectHeight = 18;
    p.lostModeOption = 2;
    p.frameBufferSize = 33;
    p.maxFramesInLostMode = 44;
    p.rectAutoSize = true;
    p.rectAutoPosition = false;
    p.multipleThreads = true;
    p.numChannels = 2;
    p.reservedParam = 7;
    const std::pair<OstrelParam, float> expected[] = {
        {OstrelParam::SEARCH_WINDOW_WIDTH, 128.0f}, {OstrelParam::SEARCH_WINDOW_HEIGHT, 256.0f},
        {OstrelParam::RECT_WIDTH, 17.0f},           {OstrelParam::RECT_HEIGHT, 18.0f},
        {OstrelParam::LOST_MODE_OPTION, 2.0f},      {OstrelParam::FRAME_BUFFER_SIZE, 33.0f},
        {OstrelParam::MAX_FRAMES_IN_LOST_MODE, 44.0f}, {OstrelParam::RECT_AUTO_SIZE, 1.0f},
        {OstrelParam::RECT_AUTO_POSITION, 0.0f},    {OstrelParam::MULTIPLE_THREADS, 1.0f},
        {OstrelParam::NUM_CHANNELS, 2.0f},          {OstrelParam::RESERVED_PARAM, 7.0f},
    };
    // Flags come back as floats too: true reads as 1.0 and false as 0.0.
    for (const auto& e : expected) {
        EXPECT_EQ(core.getParam(e.first), e.second) << "id " << static_cast<int>(e.first);
    }
    // The working record plays no part.
    EngineState::record(core).rectWidth = 99;
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 17.0f);

    OstrelParams copy;
    core.getParams(copy);
    EXPECT_EQ(copy.rectWidth, 17);
    EXPECT_EQ(copy.frameBufferSize, 33);
    EXPECT_EQ(copy.reservedParam, 7);
}

TEST(ParameterIntake, AValueBecomesVisibleOnlyAfterTheNextAcceptedFrame) {
    LumoCore core;
    Frame frame = filledFrame(9);
    ASSERT_TRUE(core.setParam(OstrelParam::RECT_WIDTH, 64.0f));
    // Both records still hold the default 72 here; the 64 exists only in the queue.
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 72.0f);
    EXPECT_EQ(EngineState::record(core).rectWidth, 72);

    // A rejected frame drains nothing.
    Frame empty;
    EXPECT_FALSE(core.processFrame(empty));
    // The request survives the rejected frame, so the next accepted one can still apply it.
    EXPECT_EQ(EngineState::requests(core).params.pending().size(), 1u);
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 72.0f);

    EXPECT_TRUE(core.processFrame(frame));
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 64.0f);
    EXPECT_TRUE(EngineState::requests(core).params.pending().empty());
}

struct ParamCase {
    std::string name;
    OstrelParam id;
    std::vector<float> values;  // queued in this order, all applied by one frame
    // Returns int32_t for flags as well as numbers, so one table and one comparison can serve both
    // kinds of field.
    std::function<int32_t(const OstrelParams&)> field;
    int32_t expected;
};

// One frame per case on a fresh engine; `expected` is the field after that frame.
TEST(ParameterIntake, EachValueIsTruncatedAndAcceptedOnlyInsideItsRange) {
    const auto rectWidth = [](const OstrelParams& p) { return p.rectWidth; };
    const auto rectHeight = [](const OstrelParams& p) { return p.rectHeight; };
    const auto sw = [](const OstrelParams& p) { return p.searchWindowWidth; };
    const auto sh = [](const OstrelParams& p) { return p.searchWindowHeight; };
    const auto lostOption = [](const OstrelParams& p) { return p.lostModeOption; };
    const auto maxLost = [](const OstrelParams& p) { return p.maxFramesInLostMode; };
    const auto channels = [](const OstrelParams& p) { return p.numChannels; };
    const auto autoSize = [](const OstrelParams& p) { return static_cast<int32_t>(p.rectAutoSize); };
    const auto autoPosition = [](const OstrelParams& p) { return static_cast<int32_t>(p.rectAutoPosition); };
    const auto threads = [](const OstrelParams& p) { return static_cast<int32_t>(p.multipleThreads); };
    const auto bufferSize = [](const OstrelParams& p) { return p.frameBufferSize; };
    // Truncation comes before the range check: 16.99 becomes 16 and passes, and -0.9 becomes 0 and
    // passes. A refused value leaves the field as it was, so those rows expect the default, such
    // as 72 for rect 129. Flags are true when the truncated value is non-zero, hence 0.9 is false
    // and -2 is true. Rows expecting 0 from a flag or from -0.9 queue 1 first, so the 0 has to
    // come from the second value.
    const ParamCase cases[] = {
        {"window 200 refused", OstrelParam::SEARCH_WINDOW_WIDTH, {200.0f}, sw, 256},
        {"window 128.9 is 128", OstrelParam::SEARCH_WINDOW_WIDTH, {128.9f}, sw, 128},
        {"window height 128", OstrelParam::SEARCH_WINDOW_HEIGHT, {128.0f}, sh, 128},
        {"window height 257 refused", OstrelParam::SEARCH_WINDOW_HEIGHT, {257.0f}, sh, 256},
        {"window NaN refused", OstrelParam::SEARCH_WINDOW_WIDTH, {kNaN}, sw, 256},
        {"rect 40 then 50", OstrelParam::RECT_WIDTH, {40.0f, 50.0f}, rectWidth, 50},
        {"rect 50 then 40", OstrelParam::RECT_WIDTH, {50.0f, 40.0f}, rectWidth, 40},
        {"rect 15 refused", OstrelParam::RECT_WIDTH, {15.0f}, rectWidth, 72},
        {"rect 16.99 is 16", OstrelParam::RECT_WIDTH, {16.99f}, rectWidth, 16},
        {"rect 128", OstrelParam::RECT_WIDTH, {128.0f}, rectWidth, 128},
        {"rect 129 refused", OstrelParam::RECT_WIDTH, {129.0f}, rectWidth, 72},
        {"rect 1e30 refused", OstrelParam::RECT_WIDTH, {1e30f}, rectWidth, 72},
        {"rect -inf refused", OstrelParam::RECT_WIDTH, {-kInf}, rectWidth, 72},
        {"rect height 20", OstrelParam::RECT_HEIGHT, {20.0f}, rectHeight, 20},
        {"rect height 200 refused", OstrelParam::RECT_HEIGHT, {200.0f}, rectHeight, 72},
        {"lost option 2", OstrelParam::LOST_MODE_OPTION, {2.0f}, lostOption, 2},
        {"lost option 3 refused", OstrelParam::LOST_MODE_OPTION, {3.0f}, lostOption, 0},
        {"lost option -0.9 is 0", OstrelParam::LOST_MODE_OPTION, {1.0f, -0.9f}, lostOption, 0},
        {"max lost 1", OstrelParam::MAX_FRAMES_IN_LOST_MODE, {1.0f}, maxLost, 1},
        {"max lost 2048", OstrelParam::MAX_FRAMES_IN_LOST_MODE, {2048.0f}, maxLost, 2048},
        {"max lost 0 refused", OstrelParam::MAX_FRAMES_IN_LOST_MODE, {0.0f}, maxLost, 256},
        {"max lost 2049 refused", OstrelParam::MAX_FRAMES_IN_LOST_MODE, {2049.0f}, maxLost, 256},
        {"channels 2", OstrelParam::NUM_CHANNELS, {2.0f}, channels, 2},
        {"channels 0 refused", OstrelParam::NUM_CHANNELS, {0.0f}, channels, 3},
        {"channels 4 refused", OstrelParam::NUM_CHANNELS, {4.0f}, channels, 3},
        {"buffer 1 refused", OstrelParam::FRAME_BUFFER_SIZE, {1.0f}, bufferSize, 2},
        {"buffer 1025 refused", OstrelParam::FRAME_BUFFER_SIZE, {1025.0f}, bufferSize, 2},
        {"buffer 1024", OstrelParam::FRAME_BUFFER_SIZE, {1024.0f}, bufferSize, 1024},
        {"auto size 0.9 is false", OstrelParam::RECT_AUTO_SIZE, {1.0f, 0.9f}, autoSize, 0},
        {"auto size -2 is true", OstrelParam::RECT_AUTO_SIZE, {-2.0f}, autoSize, 1},
        {"auto size 0.5 is false", OstrelParam::RECT_AUTO_SIZE, {1.0f, 0.5f}, autoSize, 0},
        {"auto size NaN is false", OstrelParam::RECT_AUTO_SIZE, {1.0f, kNaN}, autoSize, 0},
        {"auto position -1 is true", OstrelParam::RECT_AUTO_POSITION, {-1.0f}, autoPosition, 1},
        {"auto position inf is true", OstrelParam::RECT_AUTO_POSITION, {kInf}, autoPosition, 1},
        {"threads 1 then 0", OstrelParam::MULTIPLE_THREADS, {1.0f, 0.0f}, threads, 0},
        {"threads 7", OstrelParam::MULTIPLE_THREADS, {7.0f}, threads, 1},
    };
    for (const ParamCase& c : cases) {
        LumoCore core;
        Frame frame = filledFrame(1);
        for (float v : c.values) ASSERT_TRUE(core.setParam(c.id, v));
        // Without an accepted frame the queue would not drain, and the rows that expect a default
        // would pass for the wrong reason.
        ASSERT_TRUE(core.processFrame(frame)) << c.name;
        EXPECT_EQ(c.field(EngineState::record(core)), c.expected) << c.name;
        // Checking the published copy as well shows that the frame which applies a value also
        // publishes it.
        OstrelParams published;
        core.getParams(published);
        EXPECT_EQ(c.field(published), c.expected) << c.name << " (published)";
    }
}

TEST(ParameterIntake, EveryAcceptedWindowChangeRebuildsTheTablesWithoutResetting) {
    LumoCore core;
    // Installed before anything is queued, so the count starts with the rebuilds this test causes.
    fixture::RecordingTransform& recorder = fixture::installRecorder(core);
    // The mode and rectX serve as markers: they are compared again after the rebuild to show that
    // the tracking state was kept.
    EngineState::record(core).mode = static_cast<uint32_t>(OstrelMode::TRACKING);
    EngineState::record(core).rectX = 300;
    EngineState::record(core).rectWidth = 200;  // wider than the new window, so it is cut down to it

    ASSERT_TRUE(core.setParam(OstrelParam::SEARCH_WINDOW_WIDTH, 128.0f));
    ASSERT_TRUE(core.setParam(OstrelParam::SEARCH_WINDOW_HEIGHT, 128.0f));
    ASSERT_TRUE(core.setParam(OstrelParam::SEARCH_WINDOW_WIDTH, 200.0f));
    core.processParams();
    // Three requests give two builds: 200 is refused, and the accepted width and height each
    // rebuild on their own instead of being merged.
    EXPECT_EQ(countTableBuilds(recorder, core), 2u);
    EXPECT_EQ(EngineState::record(core).searchWindowWidth, 128);
    EXPECT_EQ(EngineState::record(core).searchWindowHeight, 128);
    EXPECT_EQ(EngineState::record(core).rectWidth, 128);
    // A height of 72 already fits inside 128, so unlike the width it is not cut down.
    EXPECT_EQ(EngineState::record(core).rectHeight, 72);
    EXPECT_EQ(EngineState::record(core).mode, static_cast<uint32_t>(OstrelMode::TRACKING));
    EXPECT_EQ(EngineState::record(core).rectX, 300);

    // The tables are those of a 128 x 128 window.
    LumoCore reference;
    OstrelParams given;
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 128;
    reference.initOstrel(given);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(EngineState::windowTables(core).shiftTableX[i], EngineState::windowTables(reference).shiftTableX[i]);
        EXPECT_EQ(EngineState::windowTables(core).inverseShiftTableY[i],
                  EngineState::windowTables(reference).inverseShiftTableY[i]);
    }
    // ASSERT stops at the first difference; otherwise a wrong window could report up to 16384
    // failures.
    for (int i = 0; i < 128 * 128; ++i)
        ASSERT_EQ(EngineState::windowTables(core).hannWindow[i], EngineState::windowTables(reference).hannWindow[i])
            << i;

    // An accepted value equal to the current one still rebuilds.
    ASSERT_TRUE(core.setParam(OstrelParam::SEARCH_WINDOW_WIDTH, 128.0f));
    core.processParams();
    // The recorder keeps its earlier calls, so this is the previous two builds plus one.
    EXPECT_EQ(countTableBuilds(recorder, core), 3u);
}

TEST(ParameterIntake, BufferSizeBeforeTheFirstFrameOnlyRecordsTheCount) {
    LumoCore core;
    ASSERT_TRUE(core.setParam(OstrelParam::FRAME_BUFFER_SIZE, 5.0f));
    core.processParams();
    EXPECT_EQ(EngineState::record(core).frameBufferSize, 5);
    // The rings have no planes yet; a count set at this stage is used when the first frame
    // arrives.
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(EngineState::frameRing(core).plane(c, 0), nullptr);

    // The first frame makes rings of five slots: indices run 0 .. 4 and wrap.
    Frame frame = filledFrame(3);
    std::vector<int32_t> indices;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(core.processFrame(frame));
        indices.push_back(EngineState::record(core).frameBufferIndex);
    }
    // Seven frames in five slots: the sixth returns to index 0 and the seventh to index 1.
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 0, 1}));
    for (int c = 0; c < kChannels; ++c) {
        for (int k = 0; k < 5; ++k) EXPECT_EQ(EngineState::frameRing(core).plane(c, k)[0], 3);
    }
}

TEST(ParameterIntake, BufferSizeAfterFramesRebuildsZeroFilledRingsAndSlotZeroStaysEmpty) {
    LumoCore core;
    Frame old = filledFrame(7);
    // Two frames of 7s fill both slots of the default ring, leaving old data that must not show up
    // after the resize.
    ASSERT_TRUE(core.processFrame(old));
    ASSERT_TRUE(core.processFrame(old));
    EngineState::record(core).trackingBufferIndex = 1;

    Frame next = filledFrame(42);
    ASSERT_TRUE(core.setParam(OstrelParam::FRAME_BUFFER_SIZE, 10.0f));
    ASSERT_TRUE(core.processFrame(next));
    EXPECT_EQ(EngineState::record(core).frameBufferSize, 10);
    // Carrying on from the old index of 1 would give 2, and a fresh engine would start at 0. The
    // rebuilt ring restarts its index and the frame then advances it to 1, which is why slot 0
    // gets no image.
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 1);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 1);
    EXPECT_EQ(core.getParam(OstrelParam::FRAME_BUFFER_SIZE), 10.0f);
    const std::size_t plane = 64 * 48;
    for (int c = 0; c < kChannels; ++c) {
        for (int k = 0; k < 10; ++k) {
            const uint8_t* p = EngineState::frameRing(core).plane(c, k);
            // The new size takes effect before the frame is stored, so the 42s land in slot 1 of
            // the new ring while the other nine slots stay zero.
            const uint8_t expected = k == 1 ? 42 : 0;
            // Counting matches over the 3072 bytes gives one failure per bad slot instead of one
            // per byte.
            std::size_t matching = 0;
            for (std::size_t i = 0; i < plane; ++i) matching += p[i] == expected;
            EXPECT_EQ(matching, plane) << "channel " << c << ", slot " << k;
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
