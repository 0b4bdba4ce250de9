// The guarded tracker's control operations from other threads while frames are processed: the
// published record, the guard's report and its settings are read and written under its lock,
// commands and parameter changes reach the tracker.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "guard/GuardedTracker.h"
#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

// Races one processing thread against a reader and a controller, then checks that the track
// survived. The scene stands still, so the expected position is the same whatever the
// interleaving.
TEST(GuardConcurrency, ControlAndReadingThreadsWhileFramesAreProcessed) {
    constexpr uint32_t kW = 320;
    constexpr uint32_t kH = 240;
    // A fixed seed makes the scene the same in every run.
    std::mt19937 random(3u);
    std::vector<uint8_t> grey(kW * kH);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::size_t x = i % kW;
        const std::size_t y = i / kW;
        // Columns 144 to 175 and rows 104 to 135: a 32 x 32 square centred on (160, 120), the
        // point captured below.
        const bool inside = x >= 144 && x < 176 && y >= 104 && y < 136;
        // The object spans 0 to 255, the background only 90 to 129, so the object stands out.
        grey[i] = static_cast<uint8_t>(inside ? random() % 256 : 90 + random() % 40);
    }
    Frame frame(kW, kH, Fourcc::GRAY, static_cast<uint32_t>(grey.size()), grey.data());

    GuardedTracker tracker;
    OstrelParams params;
    params.rectWidth = params.rectHeight = 32;
    params.searchWindowWidth = params.searchWindowHeight = 128;
    params.numChannels = 1;
    ASSERT_TRUE(tracker.initOstrel(params));
    ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, 160.0f, 120.0f));

    std::atomic<bool> done{false};
    // The threads only count bad values; the main thread checks the totals after joining them.
    std::atomic<int> badModes{0};
    std::atomic<int> badConfidences{0};
    std::thread reader([&] {
        while (!done) {
            OstrelParams seen;
            tracker.getParams(seen);
            if (seen.mode > static_cast<uint32_t>(OstrelMode::STATIC)) ++badModes;
            const GuardReport report = tracker.guardReport();
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // counts as bad too.
            if (!(report.confidence >= 0.0f && report.confidence <= 1.0f)) ++badConfidences;
            std::this_thread::yield();
        }
    });
    std::thread controller([&] {
        for (int i = 0; !done; ++i) {
            GuardSettings settings = tracker.guardSettings();
            // Cycles through 8 to 23, so the model size keeps changing between frames.
            settings.modelSide = 8 + i % 16;
            tracker.setGuardSettings(settings);
            // Stays within 64 to 127, above the 41 frames processed in all.
            tracker.setParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, static_cast<float>(64 + i % 64));
            if (i % 50 == 0) tracker.executeCommand(OstrelCommand::CAPTURE, 160.0f, 120.0f);
            std::this_thread::yield();
        }
    });
    // Few frames: under ThreadSanitizer each costs much, and every one of them is raced.
    for (int t = 0; t < 40; ++t) ASSERT_TRUE(tracker.processFrame(frame));
    // Must come before the joins, as both loops run until they see it.
    done = true;
    reader.join();
    controller.join();
    EXPECT_EQ(badModes.load(), 0);
    EXPECT_EQ(badConfidences.load(), 0);
    // With both threads gone, no command or setting can slip in between this frame and the reads
    // below.
    ASSERT_TRUE(tracker.processFrame(frame));
    OstrelParams last;
    tracker.getParams(last);
    EXPECT_EQ(last.mode, static_cast<uint32_t>(OstrelMode::TRACKING));
    EXPECT_EQ(tracker.guardReport().reason, GuardReason::Tracking);
    EXPECT_NEAR(last.rectX, 160, 2);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
