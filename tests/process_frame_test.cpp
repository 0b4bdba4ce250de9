#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/fourier/FourierTransform.h"
#include "engine/LumoCore.h"
#include "tests/support/EngineModes.h"
#include "tests/support/EngineState.h"
#include "video/Frame.h"
#include "tests/support/Yuv3Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;
using testframes::yuv3Frame;

using modes::kFree;
using modes::kStatic;
using modes::kTracking;

using fixture::EngineState;

// The OpenCV transform, with every forward transform taking at least `delayMs`: each tracked
// frame runs at least one, so it lasts at least that long.
class SlowTransform final : public FourierTransform {
public:
    void prepare(int width, int height) override { inner_->prepare(width, height); }
    void forward(const float* image, float* spectrum, int width, int height) const override {
        const int delay = delayMs.load();
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        inner_->forward(image, spectrum, width, height);
    }
    void inverse(const float* spectrum, float* image, int width, int height) const override {
        inner_->inverse(spectrum, image, width, height);
    }

    // In milliseconds; zero or less skips the sleep. It can be changed between frames, which lets
    // one test first build up a backlog, then slow the tracking and then release it.
    std::atomic<int> delayMs{0};

private:
    std::unique_ptr<FourierTransform> inner_ = makeOpenCvTransform();
};

Frame uniformFrame(uint8_t value, uint32_t w = 640, uint32_t h = 480) {
    return yuv3Frame(w, h, [value](std::size_t, int) { return value; });
}

// A textured square of side 64 centred on (cx, cy) over a weaker texture, in all three channels.
Frame sceneFrame(int cx, int cy, uint32_t w = 640, uint32_t h = 480) {
    // The fixed seed gives the same textures in each call with the same frame size, so moving (cx,
    // cy) moves an identical square. Another size draws a different number of background values
    // first and so gets a different square.
    std::mt19937 random(99u);
    std::vector<uint8_t> background(static_cast<std::size_t>(w) * h);
    for (auto& b : background) b = static_cast<uint8_t>(100 + random() % 40);
    std::vector<uint8_t> square(64 * 64);
    for (auto& b : square) b = static_cast<uint8_t>(random() % 256);
    return yuv3Frame(w, h, [&](std::size_t i, int c) -> uint8_t {
        // The subtraction is done in signed int, so pixels left of or above the square become
        // negative and fail the range test instead of wrapping. With cx = 320, column 288 gives 0
        // and column 351 gives 63, the last one inside.
        const int x = static_cast<int>(i % w) - (cx - 32);
        const int y = static_cast<int>(i / w) - (cy - 32);
        const uint8_t v = x >= 0 && x < 64 && y >= 0 && y < 64 ? square[y * 64 + x] : background[i];
        // The channels differ by an offset of 20. Background values stay at or below 139 + 40 =
        // 179, while bright square values wrap: 250 in channel 2 becomes 290 - 256 = 34.
        return static_cast<uint8_t>(v + 20 * c);
    });
}

bool planeIs(const uint8_t* plane, std::size_t count, uint8_t value) {
    for (std::size_t i = 0; i < count; ++i) {
        if (plane[i] != value) return false;
    }
    return true;
}

// Slots stored but not yet tracked, counted around the ring: with 10 slots, newest 2 and tracked
// 6, it is (2 - 6 + 10) % 10 = 6. Both indexes must lie inside the ring; newest 1 and tracked 7 in
// a ring of 4 would give a negative result.
int pending(const OstrelParams& p) {
    return (p.frameBufferIndex - p.trackingBufferIndex + p.frameBufferSize) % p.frameBufferSize;
}

TEST(ProcessFrame, FirstFramesFillTheRingSlotBySlot) {
    LumoCore core;
    Frame first = yuv3Frame(640, 640, [](std::size_t i, int c) { return static_cast<uint8_t>(i * 3 + c); });
    ASSERT_TRUE(core.processFrame(first));
    ASSERT_NE(EngineState::frameRing(core).plane(0, 0), nullptr);
    EXPECT_EQ(EngineState::record(core).frameWidth, 640);
    EXPECT_EQ(EngineState::record(core).frameHeight, 640);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
    EXPECT_EQ(EngineState::frameFourcc(core), Fourcc::YUV3);
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < 409600; i += 997) {
            ASSERT_EQ(EngineState::frameRing(core).plane(c, 0)[i], static_cast<uint8_t>(first.data[3 * i + c]))
                << c << " " << i;
        }
        EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(c, 1), 409600, 0));
    }
    OstrelParams published;
    core.getParams(published);
    EXPECT_EQ(published.mode, kFree);
    EXPECT_EQ(published.processingTimeMks, 0);
    EXPECT_EQ(published.frameWidth, 640);

    Frame second = uniformFrame(11, 640, 640);
    Frame third = uniformFrame(22, 640, 640);
    ASSERT_TRUE(core.processFrame(second));
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 1);
    ASSERT_TRUE(core.processFrame(third));
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(c, 1), 409600, 11));
        EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(c, 0), 409600, 22));
    }
}

TEST(ProcessFrame, UnusableFramesResetPublishAndDrainNothing) {
    Frame emptyData = uniformFrame(5);
    emptyData.size = 0;
    Frame zeroWidth = uniformFrame(5);
    zeroWidth.width = 0;
    Frame zeroHeight = uniformFrame(5);
    zeroHeight.height = 0;
    Frame h264(64, 48, Fourcc::H264, 0, nullptr);
    Frame hevc(64, 48, Fourcc::HEVC, 0, nullptr);
    Frame jpeg(64, 48, Fourcc::JPEG, 0, nullptr);
    // Filled in by hand beyond the supported range: a 4.9 GB "GRAY" plane, a width that would
    // wrap in the signed frame width, and an "RGB3" capacity above 32 bits.
    uint8_t few[16] = {};
    // Filled in place: a copy of such a frame would not keep its fields.
    auto handMade = [&few](Frame& f, Fourcc fourcc, uint32_t w, uint32_t h) {
        f.fourcc = fourcc;
        f.width = w;
        f.height = h;
        f.size = sizeof(few);
        f.data = few;
    };
    Frame huge;
    handMade(huge, Fourcc::GRAY, 70000, 70000);
    Frame wide;
    handMade(wide, Fourcc::GRAY, 0x80000000u, 1);
    Frame deep;
    handMade(deep, Fourcc::RGB3, 40000, 40000);
    for (Frame* bad : {&emptyData, &zeroWidth, &zeroHeight, &h264, &hevc, &jpeg, &huge, &wide, &deep}) {
        LumoCore core;
        Frame good = uniformFrame(5);
        ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f));
        ASSERT_TRUE(core.processFrame(good));
        ASSERT_EQ(EngineState::record(core).mode, kTracking);
        uint8_t* const plane = EngineState::frameRing(core).plane(0, 0);
        EngineState::published(core).processingTimeMks = 1234;
        EngineState::record(core).processingTimeMks = 1234;
        ASSERT_TRUE(core.setParam(OstrelParam::RECT_WIDTH, 40.0f));
        ASSERT_TRUE(core.executeCommand(OstrelCommand::MOVE_SEARCH_WINDOW, 1.0f, 1.0f, -1.0f));

        EXPECT_FALSE(core.processFrame(*bad));
        EXPECT_EQ(EngineState::record(core).mode, kFree);
        EXPECT_EQ(EngineState::record(core).frameCounter, 0);
        EXPECT_EQ(EngineState::requests(core).params.pending().size(), 1u);
        EXPECT_EQ(EngineState::requests(core).commands.pending().size(), 1u);
        EXPECT_EQ(EngineState::record(core).rectWidth, 72);
        EXPECT_EQ(EngineState::frameFourcc(core), Fourcc::YUV3);
        EXPECT_EQ(EngineState::frameRing(core).plane(0, 0), plane);
        EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
        OstrelParams published;
        core.getParams(published);
        EXPECT_EQ(published.mode, kFree);
        EXPECT_EQ(published.processingTimeMks, 0);
    }
}

TEST(ProcessFrame, UnlistedFormatAppliesParametersAdvancesTheRingAndPublishesNothing) {
    LumoCore core;
    Frame good = uniformFrame(5);
    ASSERT_TRUE(core.processFrame(good));

    Frame odd = uniformFrame(77);
    odd.fourcc = static_cast<Fourcc>(0x30303030u);
    ASSERT_TRUE(core.setParam(OstrelParam::RECT_WIDTH, 40.0f));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 8.0f, 0.0f, -1.0f));
    EXPECT_FALSE(core.processFrame(odd));
    EXPECT_EQ(EngineState::record(core).rectWidth, 40);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 1);
    EXPECT_EQ(EngineState::frameFourcc(core), odd.fourcc);
    EXPECT_EQ(EngineState::requests(core).commands.pending().size(), 1u);
    EXPECT_TRUE(EngineState::requests(core).params.pending().empty());
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(0, 1), 640 * 480, 0));  // the slot keeps what it held
    OstrelParams published;
    core.getParams(published);
    EXPECT_EQ(published.rectWidth, 72);
    EXPECT_EQ(published.frameBufferIndex, 0);

    ASSERT_TRUE(core.processFrame(good));
    core.getParams(published);
    EXPECT_EQ(published.rectWidth, 48);
    EXPECT_EQ(published.frameBufferIndex, 0);
    EXPECT_EQ(EngineState::frameFourcc(core), Fourcc::YUV3);
}

TEST(ProcessFrame, GrayKeepsOneChannelUntilTheParameterChangesIt) {
    LumoCore core;
    const std::vector<uint8_t> grey(640 * 480, 50);
    Frame gray(640, 480, Fourcc::GRAY, static_cast<uint32_t>(grey.size()), grey.data());
    Frame colour = uniformFrame(9);
    ASSERT_TRUE(core.processFrame(gray));
    EXPECT_EQ(core.getParam(OstrelParam::NUM_CHANNELS), 1.0f);
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(0, 0), grey.size(), 50));
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(1, 0), grey.size(), 0));

    ASSERT_TRUE(core.processFrame(colour));
    EXPECT_EQ(core.getParam(OstrelParam::NUM_CHANNELS), 1.0f);
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(1, 1), grey.size(), 0));  // one channel in use

    ASSERT_TRUE(core.setParam(OstrelParam::NUM_CHANNELS, 3.0f));
    ASSERT_TRUE(core.processFrame(colour));
    EXPECT_EQ(core.getParam(OstrelParam::NUM_CHANNELS), 3.0f);
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(2, 0), grey.size(), 9));
}

TEST(ProcessFrame, UyvyFillsTheChannelsFromItsBytePositions) {
    LumoCore core;
    const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(64 * 48 * 2);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(10 * (i % 4) + 1);
        return b;
    }();
    Frame uyvy(64, 48, Fourcc::UYVY, static_cast<uint32_t>(bytes.size()), bytes.data());
    ASSERT_TRUE(core.processFrame(uyvy));
    EXPECT_EQ(EngineState::record(core).numChannels, 3);
    for (std::size_t i = 0; i < 64 * 48; ++i) {
        ASSERT_EQ(EngineState::frameRing(core).plane(0, 0)[i], i % 2 == 0 ? 11 : 31);
        ASSERT_EQ(EngineState::frameRing(core).plane(1, 0)[i], 1);
        ASSERT_EQ(EngineState::frameRing(core).plane(2, 0)[i], 21);
    }
}

TEST(ProcessFrame, ANewFrameSizeRecreatesTheRingsWithoutTouchingTheTrack) {
    LumoCore core;
    Frame large = sceneFrame(100, 100);
    Frame small = sceneFrame(100, 100, 320, 240);
    ASSERT_TRUE(core.processFrame(large));
    ASSERT_TRUE(core.processFrame(large));
    ASSERT_EQ(EngineState::record(core).frameBufferIndex, 1);

    // In FREE: the slot index restarts, the tracked index stays.
    EngineState::record(core).trackingBufferIndex = 1;
    ASSERT_TRUE(core.processFrame(small));
    EXPECT_EQ(EngineState::record(core).frameWidth, 320);
    EXPECT_EQ(EngineState::record(core).frameHeight, 240);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 1);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(c, 1), 320 * 240, 0));

    // While tracking (forced STATIC, which only the reset criteria end) the track goes on and
    // the new frame in slot 0 is the one tracked.
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, 100.0f, 100.0f, -1.0f));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::SET_STATIC_MODE, -1.0f, -1.0f, -1.0f));
    ASSERT_TRUE(core.processFrame(small));
    ASSERT_EQ(EngineState::record(core).mode, kStatic);
    ASSERT_EQ(EngineState::record(core).frameBufferIndex, 1);
    ASSERT_TRUE(core.processFrame(large));
    EXPECT_EQ(EngineState::record(core).mode, kStatic);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 0);
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(0, 1), 640 * 480, 0));
}

TEST(ProcessFrame, MissingRingsOfTheRightSizeAreMadeAnew) {
    LumoCore core;
    Frame frame = uniformFrame(8);
    ASSERT_TRUE(core.processFrame(frame));
    ASSERT_TRUE(core.processFrame(frame));
    EngineState::frameRing(core).release();
    ASSERT_TRUE(core.processFrame(frame));
    ASSERT_NE(EngineState::frameRing(core).plane(2, 0), nullptr);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 0);
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(2, 0), 640 * 480, 8));
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(2, 1), 640 * 480, 0));
}

TEST(ProcessFrame, AFrameHoldingFewerBytesThanItsFormatReadsZeroBeyondThem) {
    LumoCore core;
    std::vector<uint8_t> few(100, 200);
    Frame hand;
    hand.width = 640;
    hand.height = 480;
    hand.fourcc = Fourcc::YUV3;
    hand.size = static_cast<uint32_t>(few.size());
    hand.data = few.data();
    ASSERT_TRUE(core.processFrame(hand));
    EXPECT_EQ(EngineState::frameRing(core).plane(0, 0)[33], 200);
    EXPECT_EQ(EngineState::frameRing(core).plane(0, 0)[34], 0);  // pixel 33 holds only byte 99 of the frame
    EXPECT_TRUE(planeIs(EngineState::frameRing(core).plane(1, 0) + 33, 640 * 480 - 33, 0));
}

// A frame of another size that no longer holds the whole rectangle ends the track: the record
// is never published in a tracking mode with a rectangle outside the frame. One that still
// holds it keeps the track (above). Rectangles of 72 x 72 tracked into 640 x 480, then a frame
// of the size given.
TEST(ProcessFrame, ANewFrameSizeWithoutTheRectangleEndsTheTrack) {
    struct Case {
        int x, y;
        uint32_t w, h;
        bool kept;
    };
    const Case cases[] = {
        {500, 400, 320, 240, false},  // wholly outside
        {300, 200, 320, 240, false},  // across the right and bottom edges
        {283, 203, 320, 240, true},   // right and bottom edges on the frame's
        {100, 100, 320, 240, true},
        {500, 400, 1280, 720, true},  // a larger frame holds it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " into " << c.w << "x" << c.h);
        LumoCore core;
        Frame large = sceneFrame(c.x, c.y);
        ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(c.x), static_cast<float>(c.y), -1.0f));
        ASSERT_TRUE(core.processFrame(large));
        ASSERT_TRUE(core.executeCommand(OstrelCommand::SET_STATIC_MODE, -1.0f, -1.0f, -1.0f));
        ASSERT_TRUE(core.processFrame(large));
        ASSERT_EQ(EngineState::record(core).mode, kStatic);

        Frame other = sceneFrame(c.x, c.y, c.w, c.h);
        ASSERT_TRUE(core.processFrame(other));
        OstrelParams published;
        core.getParams(published);
        EXPECT_EQ(published.mode, c.kept ? kStatic : kFree);
        if (published.mode != kFree) {
            EXPECT_GE(published.rectX - published.rectWidth / 2, 0);
            EXPECT_LE(published.rectX - published.rectWidth / 2 + published.rectWidth, static_cast<int32_t>(c.w));
            EXPECT_GE(published.rectY - published.rectHeight / 2, 0);
            EXPECT_LE(published.rectY - published.rectHeight / 2 + published.rectHeight, static_cast<int32_t>(c.h));
        }
    }
}

TEST(ProcessFrame, ACaptureQueuedBeforeAFrameCapturesInThatFrame) {
    LumoCore core;
    Frame frame = sceneFrame(320, 240);
    ASSERT_TRUE(core.processFrame(frame));
    // The last argument of -1 names no slot, and the capture then uses the frame being processed,
    // here in slot 1. An argument of zero or more would be a slot number, as in the catch-up test
    // below.
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f));
    ASSERT_TRUE(core.processFrame(frame));
    OstrelParams published;
    core.getParams(published);
    EXPECT_EQ(published.mode, kTracking);
    EXPECT_EQ(published.frameBufferIndex, 1);
    EXPECT_EQ(published.trackingBufferIndex, 1);
    EXPECT_EQ(published.frameCounter, 0);  // nothing was correlated
    EXPECT_GT(published.processingTimeMks, 0);
    EXPECT_EQ(published.rectX, 320);
}

// A capture in an older slot leaves a backlog. With a budget of 1 ms and tracked frames that
// take at least 3 ms, each call tracks exactly one frame (the budget is tested after the work),
// so the backlog neither stalls a call nor grows; without a limit one call catches up.
TEST(ProcessFrame, CatchUpAfterACaptureInAnOlderSlotSpreadsOverCallsWithinTheBudget) {
    LumoCore core;
    auto slow = std::make_unique<SlowTransform>();
    SlowTransform& transform = *slow;
    EngineState::patternModel(core).useTransform(std::move(slow));
    OstrelParams given;
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 128;
    given.numChannels = 1;
    given.frameBufferSize = 10;
    given.processingTimeMks = 1;
    core.initOstrel(given);
    ASSERT_EQ(EngineState::timeBudgetMs(core), 1);

    Frame frame = sceneFrame(320, 240);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(core.processFrame(frame));
    ASSERT_EQ(EngineState::record(core).frameBufferIndex, 7);

    transform.delayMs = 3;
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, 1.0f));
    ASSERT_TRUE(core.processFrame(frame));
    ASSERT_EQ(EngineState::record(core).mode, kTracking);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 8);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 2);
    for (int call = 0; call < 4; ++call) {
        const int before = EngineState::record(core).trackingBufferIndex;
        ASSERT_TRUE(core.processFrame(frame));
        ASSERT_EQ(EngineState::record(core).mode, kTracking);
        EXPECT_EQ(EngineState::record(core).trackingBufferIndex, before + 1);
        EXPECT_EQ(pending(EngineState::record(core)), 6);
        EXPECT_GE(EngineState::record(core).processingTimeMks, 3000);
    }

    transform.delayMs = 0;
    EngineState::timeBudgetMs(core) = 0;
    ASSERT_TRUE(core.processFrame(frame));
    EXPECT_EQ(EngineState::record(core).mode, kTracking);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 3);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 3);

    // Steady state: each call tracks the frame it stored.
    EngineState::timeBudgetMs(core) = 30;
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(core.processFrame(frame));
        EXPECT_EQ(pending(EngineState::record(core)), 0);
    }
}

// Captures in older slots, one before every frame, each rewind the track by eight frames. A
// single one catches up in full; however many come, the catch-up tracks at most one older frame
// per stored frame (besides each call's own, and a ring's worth earned before), instead of eight
// on every call, which held every call at its budget. No time budget, so that only the credit
// limits the catch-up.
TEST(ProcessFrame, CapturesInOlderSlotsRewindTheTrackByNoMoreThanTheFramesThatCame) {
    LumoCore core;
    OstrelParams given;
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 128;
    given.numChannels = 1;
    given.frameBufferSize = 16;
    core.initOstrel(given);
    EngineState::timeBudgetMs(core) = 0;
    Frame frame = sceneFrame(320, 240);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(core.processFrame(frame));

    constexpr int kCalls = 40;
    int tracked = 0;
    for (int call = 0; call < kCalls; ++call) {
        // Eight frames before the newest once this call's frame is stored.
        const int slot = (EngineState::record(core).frameBufferIndex + 1 - 8 + 16) % 16;
        ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, static_cast<float>(slot)));
        ASSERT_TRUE(core.processFrame(frame));
        ASSERT_NE(EngineState::record(core).mode, kFree) << "call " << call;
        EXPECT_EQ(EngineState::record(core).trackingBufferIndex, EngineState::record(core).frameBufferIndex);
        if (call == 0) {
            EXPECT_EQ(EngineState::record(core).frameCounter, 8);
        }
        tracked += EngineState::record(core).frameCounter;
    }
    EXPECT_LE(tracked, 2 * kCalls + 16);
    EXPECT_GE(tracked, kCalls);
}

// A shorter ring leaves the tracked index past its end; the catch-up wraps it to slot 0 and
// tracks the zero-filled slot 0 and then the new frame in slot 1.
TEST(ProcessFrame, ATrackedIndexBeyondAShorterRingWrapsToSlotZero) {
    LumoCore core;
    OstrelParams given;
    given.frameBufferSize = 8;
    given.numChannels = 1;
    core.initOstrel(given);
    EngineState::timeBudgetMs(core) = 0;  // both pending slots in one call, however slow the build
    Frame frame = sceneFrame(320, 240);
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(core.processFrame(frame));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f));
    ASSERT_TRUE(core.executeCommand(OstrelCommand::SET_STATIC_MODE, -1.0f, -1.0f, -1.0f));
    ASSERT_TRUE(core.processFrame(frame));
    ASSERT_EQ(EngineState::record(core).trackingBufferIndex, 7);

    ASSERT_TRUE(core.setParam(OstrelParam::FRAME_BUFFER_SIZE, 4.0f));
    ASSERT_TRUE(core.processFrame(frame));
    EXPECT_EQ(EngineState::record(core).frameBufferSize, 4);
    EXPECT_EQ(EngineState::record(core).frameBufferIndex, 1);
    EXPECT_EQ(EngineState::record(core).trackingBufferIndex, 1);
    EXPECT_EQ(EngineState::record(core).mode, kStatic);
    EXPECT_EQ(EngineState::record(core).frameCounter, 2);
}

TEST(ProcessFrame, TracksAMovingObjectThroughProcessFrameAlone) {
    LumoCore core;
    OstrelParams given;
    given.rectWidth = 64;
    given.rectHeight = 64;
    given.multipleThreads = true;
    core.initOstrel(given);
    int x = 200;
    int y = 180;
    Frame first = sceneFrame(x, y);
    ASSERT_TRUE(core.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(x), static_cast<float>(y), -1.0f));
    ASSERT_TRUE(core.processFrame(first));
    ASSERT_EQ(EngineState::record(core).mode, kTracking);
    for (int frame = 1; frame <= 40; ++frame) {
        x += 3;
        y += 2;
        Frame next = sceneFrame(x, y);
        ASSERT_TRUE(core.processFrame(next));
        ASSERT_EQ(EngineState::record(core).mode, kTracking) << "frame " << frame;
        EXPECT_LE(std::abs(EngineState::record(core).rectX - x), 2) << "frame " << frame;
        EXPECT_LE(std::abs(EngineState::record(core).rectY - y), 2) << "frame " << frame;
    }
    OstrelParams published;
    core.getParams(published);
    EXPECT_EQ(published.frameCounter, 40);
    EXPECT_NEAR(published.velX, 3.0f, 0.5f);
    EXPECT_NEAR(published.velY, 2.0f, 0.5f);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
