// The benchmark's frames tracked with multiple threads on teams of every size give the published
// records of the calling thread alone, bit for bit.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "benchmark/BouncingSquare.h"
#include "benchmark/TrackerSetup.h"
#include "engine/support/ThreadTeam.h"
#include "facade/Orvalis.h"

namespace mq {
namespace ostrel {
namespace {

using mq::benchmark::BenchmarkAnswers;
using mq::benchmark::BouncingSquare;

constexpr int kFrames = 24;

struct Tracked {
    std::vector<mq::video::Frame> frames;
    std::vector<int64_t> x;
    std::vector<int64_t> y;
};

Tracked drawFrames(const BenchmarkAnswers& answers) {
    BouncingSquare::restartRandomSequence();
    BouncingSquare scene(answers.rectangleSize, answers.searchWindowSize);
    Tracked tracked;
    for (int f = 0; f < kFrames; ++f) {
        scene.drawNextFrame();
        tracked.frames.push_back(scene.frame());
        tracked.x.push_back(scene.x());
        tracked.y.push_back(scene.y());
    }
    return tracked;
}

// The encoded published record after every frame, its processing time and thread setting
// cleared; with `team`, multiple threads are on and every call runs with the team lent to the
// calling thread.
std::vector<std::vector<uint8_t>> track(Tracked& tracked, BenchmarkAnswers answers, ThreadTeam* team) {
    answers.multipleThreads = team != nullptr;
    Orvalis tracker;
    OstrelParams params;
    mq::benchmark::setUpTracker(tracker, answers, params);
    std::vector<std::vector<uint8_t>> records;
    for (int f = 0; f < kFrames; ++f) {
        const ThreadTeam::Lend lend(team);
        if (f == 0) {
            tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(tracked.x[0]),
                                   static_cast<float>(tracked.y[0]), -1.0f);
        }
        tracker.processFrame(tracked.frames[static_cast<std::size_t>(f)]);
        tracker.getParams(params);
        params.processingTimeMks = 0;
        params.multipleThreads = false;
        std::vector<uint8_t> bytes(256);
        int size = 0;
        EXPECT_TRUE(params.encode(bytes.data(), static_cast<int>(bytes.size()), size));
        bytes.resize(static_cast<std::size_t>(size));
        records.push_back(bytes);
    }
    return records;
}

TEST(ThreadCount, EveryTeamSizeGivesTheSingleThreadsRecords) {
    const int sizes[] = {1, 2, 3, 4, ThreadTeam::availableCores()};
    for (int window : {128, 256}) {
        for (int channels : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "window " << window << ", " << channels << " channel(s)");
            BenchmarkAnswers answers;
            answers.rectangleSize = window / 2;
            answers.searchWindowSize = window;
            answers.numChannels = channels;
            Tracked tracked = drawFrames(answers);
            const auto alone = track(tracked, answers, nullptr);
            ASSERT_EQ(alone.size(), static_cast<std::size_t>(kFrames));
            // The track must be under way, so that every stage ran on the frames.
            OstrelParams last;
            ASSERT_TRUE(last.decode(alone.back().data(), static_cast<int>(alone.back().size())));
            ASSERT_NE(last.correlation, 0.0f);
            for (int threads : sizes) {
                SCOPED_TRACE(::testing::Message() << threads << " threads");
                ThreadTeam team(threads);
                const auto split = track(tracked, answers, &team);
                for (int f = 0; f < kFrames; ++f) EXPECT_EQ(split[f], alone[f]) << "frame " << f;
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
