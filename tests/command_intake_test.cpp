#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/EngineModes.h"
#include "video/Frame.h"
#include "tests/support/Yuv3Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Frame;

using fixture::EngineState;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using modes::kFree;
using modes::kLost;
using modes::kStatic;
using modes::kTracking;

// An engine that has seen 640 x 480 frames, with a 64 x 64 rectangle.
class CommandIntake : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::configure(core, 256, 256, 3, false, 640, 480, 4);
        EngineState::record(core).rectWidth = 64;
        EngineState::record(core).rectHeight = 64;
    }

    void run(OstrelCommand id, float a1 = -1.0f, float a2 = -1.0f, float a3 = -1.0f) {
        ASSERT_TRUE(core.executeCommand(id, a1, a2, a3));
        core.processCommands();
        ASSERT_TRUE(EngineState::requests(core).commands.pending().empty());
    }

    void setRect(int32_t x, int32_t y, float cx, float cy) {
        EngineState::record(core).rectX = x;
        EngineState::record(core).rectY = y;
        EngineState::rectangle(core).centerX = cx;
        EngineState::rectangle(core).centerY = cy;
    }

    void expectRect(int32_t x, int32_t y, float cx, float cy) {
        EXPECT_EQ(EngineState::record(core).rectX, x);
        EXPECT_EQ(EngineState::record(core).rectY, y);
        EXPECT_EQ(EngineState::rectangle(core).centerX, cx);
        EXPECT_EQ(EngineState::rectangle(core).centerY, cy);
    }

    void setWindow(int32_t x, int32_t y) {
        EngineState::record(core).searchWindowX = x;
        EngineState::record(core).searchWindowY = y;
    }

    void expectWindow(int32_t x, int32_t y) {
        EXPECT_EQ(EngineState::record(core).searchWindowX, x);
        EXPECT_EQ(EngineState::record(core).searchWindowY, y);
    }

    LumoCore core;
};

TEST_F(CommandIntake, ExecuteCommandQueuesTheIdentifiersOneToFifteenWithTheirArguments) {
    for (int id : {0, 16, -1, 255}) EXPECT_FALSE(core.executeCommand(static_cast<OstrelCommand>(id), 1, 2, 3));
    EXPECT_TRUE(EngineState::requests(core).commands.pending().empty());
    for (int id = 1; id <= 15; ++id) {
        EXPECT_TRUE(core.executeCommand(static_cast<OstrelCommand>(id), id + 0.25f, -id * 1.0f, kNaN));
    }
    ASSERT_EQ(EngineState::requests(core).commands.pending().size(), 15u);
    for (int id = 1; id <= 15; ++id) {
        EXPECT_EQ(EngineState::requests(core).commands.pending()[id - 1].id, static_cast<OstrelCommand>(id));
        EXPECT_EQ(EngineState::requests(core).commands.pending()[id - 1].arg1, id + 0.25f);
        EXPECT_EQ(EngineState::requests(core).commands.pending()[id - 1].arg2, -id * 1.0f);
    }
    EXPECT_EQ(EngineState::record(core).mode, kFree);
}

TEST_F(CommandIntake, MoveRectInFreeClampsTheRectangleAndItsCentre) {
    setRect(300, 200, 300.5f, 200.5f);
    // 300 + 1000 is cut to 640 - 32 - 1 = 607. The float centre is rewritten from the integer
    // position on both axes, so y loses its .5 although its offset is 0.
    run(OstrelCommand::MOVE_RECT, 1000.0f, 0.0f);
    expectRect(607, 200, 607.0f, 200.0f);

    // Truncated offsets, the lower bounds, and offsets beyond the int range added without wrapping.
    setRect(300, 200, 300.0f, 200.0f);
    run(OstrelCommand::MOVE_RECT, -10.9f, 5.9f);
    expectRect(290, 205, 290.0f, 205.0f);
    run(OstrelCommand::MOVE_RECT, -1e30f, -kInf);
    expectRect(33, 33, 33.0f, 33.0f);
    setRect(600, 440, 600.0f, 440.0f);
    // 2147483520 still fits a 32-bit int, but 440 + 2147483520 does not, so the sum needs a wider
    // type; 3e9 does not fit even by itself.
    run(OstrelCommand::MOVE_RECT, 3e9f, 2147483520.0f);
    expectRect(607, 447, 607.0f, 447.0f);
    // A NaN offset counts as 0 and leaves the position as it is.
    run(OstrelCommand::MOVE_RECT, kNaN, kNaN);
    expectRect(607, 447, 607.0f, 447.0f);
}

TEST_F(CommandIntake, MoveRectWhileTrackingShiftsThePatternInsteadOfTheRectangle) {
    EngineState::record(core).mode = kTracking;
    setRect(300, 200, 300.5f, 200.5f);
    for (int i = 0; i < 256 * 256; ++i)
        EngineState::maskModel(core).images().objectMask.get()[i] = static_cast<float>(i % 256);

    // More than half the window: refused, nothing moves.
    run(OstrelCommand::MOVE_RECT, 1000.0f, 0.0f);
    expectRect(300, 200, 300.5f, 200.5f);
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(EngineState::maskModel(core).images().objectMask.get()[c], static_cast<float>(c));

    run(OstrelCommand::MOVE_RECT, 3.0f, 0.0f);
    expectRect(300, 200, 300.5f, 200.5f);
    EXPECT_EQ(EngineState::maskModel(core).images().objectMask.get()[3], 0.0f);
    EXPECT_EQ(EngineState::maskModel(core).images().objectMask.get()[10], 7.0f);
    EXPECT_EQ(EngineState::record(core).mode, kTracking);
}

TEST_F(CommandIntake, SetRectPositionNeedsFreeAndAPositionStrictlyInside) {
    setRect(300, 200, 300.0f, 200.0f);
    run(OstrelCommand::SET_RECT_POSITION, 32.0f, 100.0f);  // 32 is not above the half width
    expectRect(300, 200, 300.0f, 200.0f);
    run(OstrelCommand::SET_RECT_POSITION, 608.0f, 100.0f);
    run(OstrelCommand::SET_RECT_POSITION, 100.0f, 448.0f);
    run(OstrelCommand::SET_RECT_POSITION, 100.0f, 32.9f);
    run(OstrelCommand::SET_RECT_POSITION, kNaN, 100.0f);
    run(OstrelCommand::SET_RECT_POSITION, 1e30f, 100.0f);
    expectRect(300, 200, 300.0f, 200.0f);

    run(OstrelCommand::SET_RECT_POSITION, 33.7f, 447.2f);
    expectRect(33, 447, 33.7f, 447.2f);
    run(OstrelCommand::SET_RECT_POSITION, 607.0f, 33.0f);
    expectRect(607, 33, 607.0f, 33.0f);

    EngineState::record(core).mode = kStatic;
    run(OstrelCommand::SET_RECT_POSITION, 100.0f, 100.0f);
    expectRect(607, 33, 607.0f, 33.0f);
}

TEST_F(CommandIntake, SetRectPositionPercentsHasStrictBoundsAndClamps) {
    setRect(300, 200, 300.0f, 200.0f);
    for (float bad : {0.0f, 100.0f, -5.0f, 150.0f, kNaN}) {
        run(OstrelCommand::SET_RECT_POSITION_PERCENTS, bad, 50.0f);
        run(OstrelCommand::SET_RECT_POSITION_PERCENTS, 50.0f, bad);
    }
    expectRect(300, 200, 300.0f, 200.0f);

    run(OstrelCommand::SET_RECT_POSITION_PERCENTS, 25.0f, 75.0f);
    expectRect(160, 360, 160.0f, 360.0f);
    run(OstrelCommand::SET_RECT_POSITION_PERCENTS, 0.1f, 99.9f);  // 0 and 479 clamp to 33 and 447
    expectRect(33, 447, 33.0f, 447.0f);

    EngineState::record(core).mode = kTracking;
    run(OstrelCommand::SET_RECT_POSITION_PERCENTS, 50.0f, 50.0f);
    expectRect(33, 447, 33.0f, 447.0f);
}

TEST_F(CommandIntake, RectangleClampOnAFrameNarrowerThanTheRectangleEndsOnTheUpperBound) {
    EngineState::record(core).frameWidth = 40;
    EngineState::record(core).frameHeight = 30;
    setRect(20, 15, 20.0f, 15.0f);
    run(OstrelCommand::MOVE_RECT, 0.0f, 0.0f);
    // x: 20 <= 32 gives 33, then 33 >= 40 - 32 gives 7; y: 15 <= 32 gives 33, then 30 - 32 - 1.
    expectRect(7, -3, 7.0f, -3.0f);
}

TEST_F(CommandIntake, SearchWindowCommandsKeepTheCentreOnTheFrameInAnyMode) {
    setWindow(100, 100);
    run(OstrelCommand::MOVE_SEARCH_WINDOW, 5.9f, -5.9f);
    expectWindow(105, 95);
    run(OstrelCommand::MOVE_SEARCH_WINDOW, -1e30f, 1e30f);
    expectWindow(1, 479);
    run(OstrelCommand::MOVE_SEARCH_WINDOW, 2147483520.0f, -2147483520.0f);  // wide sums, then clamped
    expectWindow(639, 1);

    run(OstrelCommand::SET_SEARCH_WINDOW_POSITION, -5.0f, 900.0f);
    expectWindow(1, 479);
    run(OstrelCommand::SET_SEARCH_WINDOW_POSITION, 0.0f, 480.0f);
    expectWindow(1, 479);
    run(OstrelCommand::SET_SEARCH_WINDOW_POSITION, kNaN, 200.7f);
    expectWindow(1, 200);

    EngineState::record(core).mode = kTracking;
    run(OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS, 25.0f, 75.0f);
    expectWindow(160, 360);
    for (float bad : {0.0f, 100.0f, -1.0f, 100.5f, kNaN}) {
        run(OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS, 50.0f, bad);
        run(OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS, bad, 50.0f);
    }
    expectWindow(160, 360);
    run(OstrelCommand::SET_SEARCH_WINDOW_POSITION, 320.0f, 240.0f);
    expectWindow(320, 240);
    EXPECT_EQ(EngineState::record(core).mode, kTracking);
}

TEST_F(CommandIntake, ChangeRectSizeAppliesBothSidesOrNeither) {
    EngineState::record(core).mode = kTracking;
    run(OstrelCommand::CHANGE_RECT_SIZE, 80.0f, 0.0f);
    EXPECT_EQ(EngineState::record(core).rectWidth, 64);
    run(OstrelCommand::CHANGE_RECT_SIZE, 8.0f, -49.0f);  // the height would be 15
    EXPECT_EQ(EngineState::record(core).rectWidth, 64);
    EXPECT_EQ(EngineState::record(core).rectHeight, 64);
    run(OstrelCommand::CHANGE_RECT_SIZE, -48.9f, 64.9f);
    EXPECT_EQ(EngineState::record(core).rectWidth, 16);
    EXPECT_EQ(EngineState::record(core).rectHeight, 128);
    // Changes beyond the int range must not wrap back into 16 .. 128.
    for (float huge : {1e30f, -1e30f, kInf, 4294967296.0f}) {
        run(OstrelCommand::CHANGE_RECT_SIZE, huge, 0.0f);
        run(OstrelCommand::CHANGE_RECT_SIZE, 0.0f, huge);
    }
    EXPECT_EQ(EngineState::record(core).rectWidth, 16);
    EXPECT_EQ(EngineState::record(core).rectHeight, 128);
    run(OstrelCommand::CHANGE_RECT_SIZE, kNaN, -100.0f);
    EXPECT_EQ(EngineState::record(core).rectWidth, 16);
    EXPECT_EQ(EngineState::record(core).rectHeight, 28);
}

TEST_F(CommandIntake, ModeCommandsResetAndForcedModes) {
    run(OstrelCommand::SET_LOST_MODE);
    run(OstrelCommand::SET_STATIC_MODE);
    run(OstrelCommand::SET_INERTIAL_MODE);
    EXPECT_EQ(EngineState::record(core).mode, kFree);

    EngineState::record(core).mode = kStatic;
    run(OstrelCommand::SET_LOST_MODE);
    EXPECT_EQ(EngineState::record(core).mode, kLost);

    EngineState::record(core).frameCounter = 12;
    EngineState::record(core).trackingBufferIndex = 3;
    setRect(300, 200, 300.0f, 200.0f);
    run(OstrelCommand::RESET);
    EXPECT_EQ(EngineState::record(core).mode, kFree);
    EXPECT_EQ(EngineState::record(core).frameCounter, 0);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 0);
    expectRect(300, 200, 300.0f, 200.0f);
}

TEST_F(CommandIntake, CaptureTakesTheSlotFromTheTruncatedThirdArgument) {
    EngineState::record(core).frameBufferIndex = 2;
    run(OstrelCommand::CAPTURE, 320.7f, 240.2f, -1.0f);
    EXPECT_EQ(EngineState::record(core).mode, kTracking);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 2);
    expectRect(320, 240, 320.7f, 240.2f);

    run(OstrelCommand::CAPTURE, 320.0f, 240.0f, 1.9f);
    EXPECT_EQ(EngineState::record(core).mode, kTracking);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 1);

    run(OstrelCommand::CAPTURE, 320.0f, 240.0f, kNaN);
    EXPECT_EQ(EngineState::record(core).mode, kTracking);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 0);

    run(OstrelCommand::CAPTURE, 320.0f, 240.0f, 1e30f);  // no such slot
    EXPECT_EQ(EngineState::record(core).mode, kFree);

    run(OstrelCommand::CAPTURE_PERCENTS, 25.0f, 25.0f, 3.0f);
    EXPECT_EQ(EngineState::record(core).mode, kTracking);
    EXPECT_EQ(EngineState::record(core).rectX, 160);
    EXPECT_EQ(EngineState::record(core).rectY, 120);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 3);
}

TEST_F(CommandIntake, CommandsApplyInArrivalOrder) {
    setWindow(100, 100);
    ASSERT_TRUE(core.executeCommand(OstrelCommand::SET_SEARCH_WINDOW_POSITION, 300.0f, 300.0f, -1.0f));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::MOVE_SEARCH_WINDOW, 10.0f, -10.0f, -1.0f));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 64.0f, 0.0f, -1.0f));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 1.0f, 0.0f, -1.0f));  // 129: refused
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, -1.0f, 0.0f, -1.0f));
    core.processCommands();
    expectWindow(310, 290);
    EXPECT_EQ(EngineState::record(core).rectWidth, 127);
    EXPECT_TRUE(EngineState::requests(core).commands.pending().empty());
}

// Parameters of a frame apply before its commands, whatever order the caller used.
TEST(CommandAndParameterOrder, AllQueuedParametersApplyBeforeAnyCommand) {
    LumoCore core;
    Frame frame = testframes::yuv3Frame(64, 48, [](std::size_t, int) { return uint8_t{5}; });

    ASSERT_TRUE(core.setParam(OstrelParam::RECT_WIDTH, 16.0f));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, -1.0f, 0.0f, -1.0f));
    ASSERT_TRUE(core.processFrame(frame));
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 16.0f);  // 15 is out of range

    // Queued the other way round, the width still becomes 40 first and then 40 + 8 = 48. In
    // arrival order the parameter would come last and leave 40.
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 8.0f, 0.0f, -1.0f));
    ASSERT_TRUE(core.setParam(OstrelParam::RECT_WIDTH, 40.0f));
    ASSERT_TRUE(core.processFrame(frame));
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 48.0f);
}

// A producer that queues while the command drain runs must wait for the next frame. The drain
// is held open from inside a capture (its pattern transform), long enough for the producer to
// reach the queue; an implementation that let the late entry into the running drain would
// apply it in this frame.
TEST(CommandDrain, ACommandQueuedDuringTheDrainWaitsForTheNextFrame) {
    LumoCore core;
    fixture::RecordingTransform& recorder = fixture::installRecorder(core);
    Frame frame = testframes::yuv3Frame(640, 480, [](std::size_t, int) { return uint8_t{90}; });
    ASSERT_TRUE(core.processFrame(frame));

    std::atomic<bool> armed{true};
    std::atomic<bool> queued{false};
    std::thread producer;
    recorder.forwardHook = [&](std::size_t, float*, int, int) {
        if (!armed.exchange(false)) return;
        producer = std::thread([&] {
            EXPECT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 8.0f, 8.0f, -1.0f));
            queued = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f));
    ASSERT_TRUE(core.processFrame(frame));
    producer.join();
    EXPECT_TRUE(queued);
    EXPECT_FALSE(armed);
    EXPECT_EQ(EngineState::record(core).rectWidth, 72);
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 72.0f);
    EXPECT_EQ(EngineState::requests(core).commands.pending().size(), 1u);

    ASSERT_TRUE(core.processFrame(frame));
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 80.0f);
    EXPECT_EQ(core.getParam(OstrelParam::RECT_HEIGHT), 80.0f);
}


// Neither drain holds its queue's lock while it applies what it took: a producer queues at once
// while the drain is held open inside an application (the tables of a window change in the
// parameter drain, a capture's pattern transform in the command drain). What it queued waits
// for that queue's next drain: the parameter for the next frame, the command for this frame's
// command drain when it came during the parameter drain.
TEST(Drains, AProducerIsNotBlockedWhileADrainApplies) {
    struct Case {
        const char* what;
        std::function<void(LumoCore&)> queueSlowRequest;
        float widthAfterTheFrame;
    };
    const Case cases[] = {
        {"parameter drain", [](LumoCore& c) { ASSERT_TRUE(c.setParam(OstrelParam::SEARCH_WINDOW_WIDTH, 128.0f)); },
         80.0f},
        {"command drain",
         [](LumoCore& c) { ASSERT_TRUE(c.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f)); }, 72.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LumoCore core;
        fixture::RecordingTransform& recorder = fixture::installRecorder(core);
        Frame frame = testframes::yuv3Frame(640, 480, [](std::size_t, int) { return uint8_t{90}; });
        ASSERT_TRUE(core.processFrame(frame));

        std::atomic<bool> armed{true};
        std::atomic<bool> queued{false};
        bool queuedWhileApplying = false;
        std::thread producer;
        recorder.forwardHook = [&](std::size_t, float*, int, int) {
            if (!armed.exchange(false)) return;
            producer = std::thread([&] {
                EXPECT_TRUE(core.setParam(OstrelParam::RECT_HEIGHT, 40.0f));
                EXPECT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 8.0f, 0.0f, -1.0f));
                queued = true;
            });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!queued && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            queuedWhileApplying = queued;
        };
        c.queueSlowRequest(core);
        ASSERT_TRUE(core.processFrame(frame));
        producer.join();
        EXPECT_TRUE(queuedWhileApplying);
        EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), c.widthAfterTheFrame);
        EXPECT_EQ(core.getParam(OstrelParam::RECT_HEIGHT), 72.0f);
        ASSERT_TRUE(core.processFrame(frame));
        EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 80.0f);
        EXPECT_EQ(core.getParam(OstrelParam::RECT_HEIGHT), 40.0f);
    }
}

// Requests do not pile up: of parameter changes the last value of each waits; of commands,
// while frames flow, all that came since the last frame, and once no frame has come for the
// pause (a second) only the newest 32, the older ones dropped and counted.
TEST(Drains, RequestsWaitingForAFrameAreBounded) {
    LumoCore core;
    Frame frame = testframes::yuv3Frame(640, 480, [](std::size_t, int) { return uint8_t{90}; });
    ASSERT_TRUE(core.processFrame(frame));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(core.setParam(OstrelParam::RECT_WIDTH, 16.0f + static_cast<float>(i % 100)));
        ASSERT_TRUE(core.setParam(OstrelParam::LOST_MODE_OPTION, static_cast<float>(i % 3)));
        ASSERT_TRUE(core.executeCommand(OstrelCommand::MOVE_SEARCH_WINDOW, 0.0f, 0.0f, static_cast<float>(i)));
    }
    const auto params = EngineState::requests(core).params.pending();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].id, OstrelParam::RECT_WIDTH);
    EXPECT_EQ(params[0].value, 16.0f + 99.0f);
    EXPECT_EQ(params[1].id, OstrelParam::LOST_MODE_OPTION);
    EXPECT_EQ(params[1].value, 0.0f);
    EXPECT_EQ(EngineState::requests(core).commands.pending().size(), 1000u);
    EXPECT_EQ(core.droppedCommands(), 0u);

    // The pause: the next command leaves the newest 32 waiting, and so does every further one.
    std::this_thread::sleep_for(CommandQueue::kPause + std::chrono::milliseconds(50));
    for (int i = 1000; i < 1100; ++i) {
        ASSERT_TRUE(core.executeCommand(OstrelCommand::MOVE_SEARCH_WINDOW, 1.0f, 0.0f, static_cast<float>(i)));
    }
    const auto commands = EngineState::requests(core).commands.pending();
    ASSERT_EQ(commands.size(), 32u);
    EXPECT_EQ(commands.front().arg3, 1068.0f);
    EXPECT_EQ(commands.back().arg3, 1099.0f);
    EXPECT_EQ(core.droppedCommands(), 1068u);

    const int32_t x = EngineState::record(core).searchWindowX;
    ASSERT_TRUE(core.processFrame(frame));
    EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), 115.0f);
    EXPECT_EQ(EngineState::record(core).searchWindowX, x + 32);
    EXPECT_TRUE(EngineState::requests(core).commands.pending().empty());
    EXPECT_TRUE(EngineState::requests(core).params.pending().empty());
}

// During a pause a capture takes the place of the commands before it whose effect it undoes:
// an identical capture, a reset and the forced modes at once, and the earlier captures and the
// commands that place the rectangle or the window when the capture succeeds in the frame that
// drains them. Each case queues the same commands into an engine whose frames flow and into
// one after the pause: the paused one keeps what the table says (Y: waits to yield to the
// capture after it), drops the rest, and both publish the same records in the frames after.
TEST(PausedCaptures, ACaptureTakesThePlaceOfTheCommandsItUndoes) {
    using C = OstrelCommand;
    struct Case {
        const char* name;
        bool tracking;  // a track runs when the commands come
        std::vector<QueuedCommand> commands;
        const char* kept;  // per command left waiting: N kept, Y kept to yield, - dropped at once
        uint64_t dropped;  // in all, once the next frame has drained them
    };
    const float newest = -1.0f;
    const Case cases[] = {
        {"identical captures", false,
         {{C::CAPTURE, 320, 240, newest}, {C::CAPTURE, 320, 240, newest}, {C::CAPTURE, 320, 240, newest}}, "--N", 2},
        {"identical captures at the rectangle's centre", true,
         {{C::CAPTURE, -1, -1, newest}, {C::CAPTURE, -1, -1, newest}}, "-N", 1},
        {"captures at other points", false,
         {{C::CAPTURE, 300, 200, newest}, {C::CAPTURE_PERCENTS, 40, 40, newest}, {C::CAPTURE, 330, 250, newest}},
         "YYN", 2},
        {"a last capture that does not fit", false,
         {{C::CAPTURE, 300, 200, newest}, {C::CAPTURE, 330, 250, newest}, {C::CAPTURE, 20, 20, newest}}, "YYN", 1},
        {"a last capture into no slot", false,
         {{C::CAPTURE, 300, 200, newest}, {C::CAPTURE, 330, 250, 2.0f}}, "YN", 0},
        {"a last capture at the rectangle's centre", false,
         {{C::CAPTURE, 300, 200, newest}, {C::CAPTURE, -1, 250, newest}}, "NN", 0},
        {"reset and forced modes", true,
         {{C::SET_LOST_MODE, 0, 0, 0}, {C::RESET, 0, 0, 0}, {C::SET_STATIC_MODE, 0, 0, 0},
          {C::SET_INERTIAL_MODE, 0, 0, 0}, {C::CAPTURE, 330, 250, newest}},
         "----N", 4},
        {"rectangle and window placed", false,
         {{C::SET_RECT_POSITION, 200, 200, 0}, {C::MOVE_RECT, 5, 5, 0}, {C::SET_RECT_POSITION_PERCENTS, 30, 30, 0},
          {C::SET_SEARCH_WINDOW_POSITION, 100, 100, 0}, {C::MOVE_SEARCH_WINDOW, 5, 5, 0},
          {C::SET_SEARCH_WINDOW_POSITION_PERCENTS, 60, 60, 0}, {C::CAPTURE, 330, 250, newest}},
         "YYYYYYN", 6},
        {"pattern moved while tracking", true,
         {{C::MOVE_RECT, 6, -4, 0}, {C::ADJUST_RECT_POSITION, 0, 0, 0}, {C::CAPTURE, 330, 250, newest}}, "YYN", 2},
        {"placed, then a capture that does not fit", true,
         {{C::RESET, 0, 0, 0}, {C::SET_RECT_POSITION, 200, 200, 0}, {C::CAPTURE, 5, 5, newest}}, "YYN", 0},
        {"placed, then a capture at the rectangle's centre", false,
         {{C::SET_RECT_POSITION, 200, 200, 0}, {C::RESET, 0, 0, 0}, {C::CAPTURE, -1, -1, newest}}, "N-N", 1},
        {"sizes", true,
         {{C::CAPTURE, 300, 200, newest}, {C::CHANGE_RECT_SIZE, 40, 40, 0}, {C::ADJUST_RECT_SIZE, 0, 0, 0},
          {C::RESET, 0, 0, 0}, {C::CAPTURE, 330, 250, newest}},
         "NNN-N", 1},
        {"a size change too big for the last capture", false,
         {{C::CAPTURE, 300, 200, newest}, {C::CHANGE_RECT_SIZE, 56, 56, 0}, {C::CAPTURE, 80, 80, newest}}, "NNN", 0},
    };

    // A scene with an object that moves two pixels a frame, so that the frames after the
    // commands track, learn and publish from the model each engine built.
    const auto scene = [](int shift) {
        return testframes::yuv3Frame(640, 480, [shift](std::size_t i, int c) {
            const int x = static_cast<int>(i % 640) - 2 * shift;
            const int y = static_cast<int>(i / 640);
            const bool object = x > 290 && x < 350 && y > 210 && y < 270;
            return static_cast<uint8_t>(object ? (x * 7 + y * 3 + c * 40) % 200 + 50 : (x ^ y) % 32 + c * 10);
        });
    };
    const auto publishedBytes = [](const LumoCore& core) {
        OstrelParams p = EngineState::published(core);
        p.processingTimeMks = 0;
        std::vector<uint8_t> bytes(135);
        int size = 0;
        EXPECT_TRUE(p.encode(bytes.data(), static_cast<int>(bytes.size()), size));
        return bytes;
    };

    struct Pair {
        LumoCore flowing;
        LumoCore paused;
    };
    std::vector<std::unique_ptr<Pair>> pairs;
    for (const Case& c : cases) {
        pairs.push_back(std::make_unique<Pair>());
        for (LumoCore* core : {&pairs.back()->flowing, &pairs.back()->paused}) {
            if (c.tracking) {
                ASSERT_TRUE(core->executeCommand(C::CAPTURE, 320, 240, newest));
            }
            ASSERT_TRUE(core->processFrame(scene(0)));
            ASSERT_TRUE(core->processFrame(scene(1)));
            ASSERT_EQ(EngineState::record(*core).mode, c.tracking ? kTracking : kFree) << c.name;
        }
        for (const QueuedCommand& q : c.commands) {
            ASSERT_TRUE(pairs.back()->flowing.executeCommand(q.id, q.arg1, q.arg2, q.arg3));
        }
    }
    std::this_thread::sleep_for(CommandQueue::kPause + std::chrono::milliseconds(50));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const Case& c = cases[k];
        Pair& pair = *pairs[k];
        for (const QueuedCommand& q : c.commands) ASSERT_TRUE(pair.paused.executeCommand(q.id, q.arg1, q.arg2, q.arg3));

        EXPECT_EQ(EngineState::requests(pair.flowing).commands.pending().size(), c.commands.size()) << c.name;
        const auto pending = EngineState::requests(pair.paused).commands.pending();
        const auto yielding = EngineState::requests(pair.paused).commands.yielding();
        // Matched from the newest, where the capture that is never dropped stands.
        std::string kept(c.commands.size(), '-');
        for (std::size_t i = c.commands.size(), p = pending.size(); i > 0 && p > 0; --i) {
            const QueuedCommand& q = c.commands[i - 1];
            if (pending[p - 1].id != q.id || pending[p - 1].arg1 != q.arg1 || pending[p - 1].arg2 != q.arg2) continue;
            kept[i - 1] = yielding[p - 1] ? 'Y' : 'N';
            --p;
        }
        EXPECT_EQ(kept, c.kept) << c.name;

        for (int frame = 2; frame < 6; ++frame) {
            ASSERT_TRUE(pair.flowing.processFrame(scene(frame)));
            ASSERT_TRUE(pair.paused.processFrame(scene(frame)));
            EXPECT_EQ(publishedBytes(pair.paused), publishedBytes(pair.flowing)) << c.name << ", frame " << frame;
        }
        EXPECT_EQ(pair.flowing.droppedCommands(), 0u) << c.name;
        EXPECT_EQ(pair.paused.droppedCommands(), c.dropped) << c.name;
    }
}

// Of one parameter's values in a frame the last one the drain accepts takes effect, as when each
// was applied in turn: a later out-of-range value does not undo an earlier valid one.
TEST(Drains, TheLastAcceptedValueOfAParameterTakesEffect) {
    struct Case {
        std::vector<float> values;
        float expected;
    };
    const Case cases[] = {{{40.0f, 50.0f}, 50.0f}, {{40.0f, 500.0f}, 40.0f}, {{500.0f, 40.0f}, 40.0f},
                          {{500.0f, 7.0f}, 72.0f}, {{40.0f, kNaN, 1.0e9f}, 40.0f}};
    for (const Case& c : cases) {
        LumoCore core;
        Frame frame = testframes::yuv3Frame(64, 48, [](std::size_t, int) { return uint8_t{90}; });
        for (float v : c.values) ASSERT_TRUE(core.setParam(OstrelParam::RECT_WIDTH, v));
        ASSERT_TRUE(core.processFrame(frame));
        EXPECT_EQ(core.getParam(OstrelParam::RECT_WIDTH), c.expected) << c.values.size() << " values, first " << c.values[0];
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
