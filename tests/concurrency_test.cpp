#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "engine/LumoTracker.h"
#include "facade/CaptureRefusal.h"
#include "video/Frame.h"
#include "tests/support/Yuv3Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Frame;

constexpr int kFrames = 300;
constexpr int kStartSide = 64;
constexpr int kFinalGrowth = 10;

// A 320 x 240 "YUV3" frame with a textured square in the middle, so that a capture there
// tracks and the parallel per-channel regions run on every frame.
Frame sceneFrame() {
    const uint32_t w = 320;
    std::mt19937 random(5u);
    return testframes::yuv3Frame(w, 240, [&](std::size_t i, int) {
        const std::size_t x = i % w;
        const std::size_t y = i / w;
        const bool inside = x >= 128 && x < 192 && y >= 88 && y < 152;
        return static_cast<uint8_t>(inside ? random() % 256 : 100 + random() % 20);
    });
}

// Four threads call the control operations in tight loops while this thread feeds frames.
// Nothing may be lost or reordered:
// - the parameter writer raises MAX_FRAMES_IN_LOST_MODE one by one up to 2048, then toggles
//   MULTIPLE_THREADS (so both the one-thread and the parallel regions run); readers must never
//   see the published maximum go down, and the last values written must be the final ones;
// - the command writer sends CHANGE_RECT_SIZE pairs (+1, +1) and (-1, -1), then ten more
//   (+1, +1): the rectangle ends exactly ten larger only if every command applied, in order;
// - readers check that every published record is one the commands can produce (width equal to
//   height, within the range the sequence reaches).
TEST(Concurrency, ControlCallsFromFourThreadsWhileFramesAreProcessed) {
    LumoTracker tracker;
    OstrelParams given;
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 128;
    given.rectWidth = kStartSide;
    given.rectHeight = kStartSide;
    given.maxFramesInLostMode = 1;
    given.multipleThreads = true;
    ASSERT_TRUE(tracker.initOstrel(given));
    Frame frame = sceneFrame();

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    std::thread paramWriter([&] {
        for (int v = 2; v <= 2048; ++v) {
            if (!tracker.setParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, static_cast<float>(v))) ++failures;
        }
        bool threads = true;
        while (!stop) {
            threads = !threads;
            if (!tracker.setParam(OstrelParam::MULTIPLE_THREADS, threads ? 1.0f : 0.0f)) ++failures;
            if (tracker.setParam(OstrelParam::RESERVED_PARAM, 1.0f)) ++failures;
        }
        if (!tracker.setParam(OstrelParam::MULTIPLE_THREADS, 1.0f)) ++failures;
    });
    std::thread commandWriter([&] {
        while (!stop) {
            if (!tracker.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 1.0f, 1.0f)) ++failures;
            if (!tracker.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, -1.0f, -1.0f)) ++failures;
            if (tracker.executeCommand(static_cast<OstrelCommand>(16))) ++failures;
        }
        for (int i = 0; i < kFinalGrowth; ++i) {
            if (!tracker.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 1.0f, 1.0f)) ++failures;
        }
    });
    // Each reader counts on its own: a counter shared between the threads would order their
    // accesses and could hide from ThreadSanitizer a read made without the lock.
    long singleReads = 0;
    long singleBad = 0;
    std::thread singleReader([&] {
        float lastMaximum = 0.0f;
        while (!stop) {
            const float maximum = tracker.getParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE);
            const float width = tracker.getParam(OstrelParam::RECT_WIDTH);
            if (maximum < lastMaximum || width < kStartSide || width > kStartSide + kFinalGrowth) ++singleBad;
            lastMaximum = maximum;
            ++singleReads;
        }
    });
    long recordReads = 0;
    long recordBad = 0;
    std::thread recordReader([&] {
        int32_t lastMaximum = 0;
        OstrelParams p;
        while (!stop) {
            tracker.getParams(p);
            if (p.maxFramesInLostMode < lastMaximum || p.rectWidth != p.rectHeight || p.rectWidth < kStartSide ||
                p.rectWidth > kStartSide + kFinalGrowth) {
                ++recordBad;
            }
            lastMaximum = p.maxFramesInLostMode;
            ++recordReads;
        }
    });

    ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, 160.0f, 120.0f, -1.0f));
    int accepted = 0;
    for (int i = 0; i < kFrames; ++i) accepted += tracker.processFrame(frame) ? 1 : 0;
    stop = true;
    paramWriter.join();
    commandWriter.join();
    singleReader.join();
    recordReader.join();
    accepted += tracker.processFrame(frame) ? 1 : 0;

    EXPECT_EQ(accepted, kFrames + 1);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(singleBad, 0);
    EXPECT_EQ(recordBad, 0);
    EXPECT_GT(singleReads, 0);
    EXPECT_GT(recordReads, 0);
    OstrelParams final;
    tracker.getParams(final);
    EXPECT_EQ(final.rectWidth, kStartSide + kFinalGrowth);
    EXPECT_EQ(final.rectHeight, kStartSide + kFinalGrowth);
    EXPECT_EQ(final.maxFramesInLostMode, 2048);
    EXPECT_TRUE(final.multipleThreads);
    EXPECT_EQ(tracker.getParam(OstrelParam::RECT_WIDTH), static_cast<float>(kStartSide + kFinalGrowth));
}

// Captures that fit and captures that do not, issued from one thread and sent as messages from
// another, while a third reads the refusal and this one feeds frames: every refusal read is one
// of a capture that does not fit, and once the senders stop, the last capture decides.
TEST(Concurrency, CaptureRefusalsFromSeveralThreadsWhileFramesAreProcessed) {
    ExplainingOrvalis tracker;
    OstrelParams given;
    tracker.getParams(given);
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 128;
    given.rectWidth = 32;
    given.rectHeight = 32;
    given.frameBufferSize = 2;
    ASSERT_TRUE(tracker.initOstrel(given));
    Frame frame = sceneFrame();

    // Each capture costs the engine a pattern preparation, so the senders pause between theirs.
    // Producers never wait for a frame, so each sender also waits for a frame after every tenth
    // capture: however slow a frame (a sanitizer build), the captures spread over several.
    constexpr int kCaptures = 60;
    std::atomic<int> sendersDone{0};
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::atomic<int> frames{0};
    const auto awaitFrame = [&](int i) {
        if (i % 10 != 9) return;
        const int seen = frames.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (frames.load() == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };
    std::thread direct([&] {
        for (int i = 0; i < kCaptures; ++i) {
            tracker.executeCommand(OstrelCommand::CAPTURE, i % 2 ? 160.0f : 310.0f, 120.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            awaitFrame(i);
        }
        ++sendersDone;
    });
    std::thread messages([&] {
        uint8_t message[32];
        int size = 0;
        Ostrel::encodeCommand(message, size, OstrelCommand::CAPTURE, 5.0f, 120.0f, -1.0f);
        for (int i = 0; i < kCaptures; ++i) {
            tracker.decodeAndExecuteCommand(message, size);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            awaitFrame(i);
        }
        ++sendersDone;
    });
    std::thread reader([&] {
        while (!stop) {
            const auto refusal = tracker.lastRefusal();
            if (refusal && (refusal->arg1 == 160.0f || refusal->reason.find("too far") == std::string::npos)) ++badReads;
        }
    });
    while (sendersDone < 2) {
        tracker.processFrame(frame);
        ++frames;
    }
    stop = true;
    direct.join();
    messages.join();
    reader.join();

    EXPECT_GT(frames.load(), 1);
    EXPECT_EQ(badReads.load(), 0);
    tracker.executeCommand(OstrelCommand::CAPTURE, 310.0f, 120.0f);
    ASSERT_TRUE(tracker.processFrame(frame));
    ASSERT_TRUE(tracker.lastRefusal().has_value());
    EXPECT_NE(tracker.lastRefusal()->reason.find("too far right"), std::string::npos);
    tracker.executeCommand(OstrelCommand::CAPTURE, 160.0f, 120.0f);
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_FALSE(tracker.lastRefusal().has_value());
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
