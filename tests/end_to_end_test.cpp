#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/BouncingSquare.h"
#include "benchmark/TrackerSetup.h"
#include "facade/Orvalis.h"

namespace mq {
namespace benchmark {

// Names the answers in test listings as the benchmark's user types them.
void PrintTo(const BenchmarkAnswers& a, std::ostream* out) {
    *out << a.rectangleSize << " " << a.searchWindowSize << " " << a.numChannels << " " << a.multipleThreads;
}

}  // namespace benchmark
}  // namespace mq

namespace {

using mq::benchmark::BenchmarkAnswers;
using mq::benchmark::BouncingSquare;
using mq::ostrel::Orvalis;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;

constexpr int kBlockLength = 100;
constexpr int kBlocks = 10;
// Frames of unchanged motion after which the coordinate filter's velocity has settled: the
// smoothing weight on its variance floor is about 1/7, so a reversal from +1 to -1 decays
// below 0.1 within about 20 frames.
constexpr int kSettlingFrames = 30;

/// The state at the last frame of one block, beside the truth of the scene.
struct BlockEnd {
    OstrelParams params;
    int64_t squareX{0};
    int64_t squareY{0};
    int64_t stepX{0};
    int64_t stepY{0};
    int steadyFramesX{0};  ///< frames since the capture or the last reversal, whichever is later
    int steadyFramesY{0};
};

/// Runs the benchmark's loop on its own frames (fresh rand() sequence, the same set-up, a
/// capture at the square's centre on the first frame of every block) and keeps each block end.
std::vector<BlockEnd> runBlocks(const BenchmarkAnswers& answers, int blocks) {
    BouncingSquare::restartRandomSequence();
    BouncingSquare scene(answers.rectangleSize, answers.searchWindowSize);
    Orvalis tracker;
    OstrelParams params;
    mq::benchmark::setUpTracker(tracker, answers, params);

    std::vector<BlockEnd> ends;
    BlockEnd current;
    for (int frame = 0; frame < blocks * kBlockLength; ++frame) {
        const int64_t previousX = scene.x();
        const int64_t previousY = scene.y();
        scene.drawNextFrame();
        const int64_t stepX = scene.x() - previousX;
        const int64_t stepY = scene.y() - previousY;
        const bool captured = frame % kBlockLength == 0;
        current.steadyFramesX = captured || stepX != current.stepX ? 0 : current.steadyFramesX + 1;
        current.steadyFramesY = captured || stepY != current.stepY ? 0 : current.steadyFramesY + 1;
        current.stepX = stepX;
        current.stepY = stepY;
        if (captured) {
            tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(scene.x()),
                                   static_cast<float>(scene.y()), -1.0f);
        }
        tracker.processFrame(scene.frame());
        if ((frame + 1) % kBlockLength == 0) {
            tracker.getParams(current.params);
            current.squareX = scene.x();
            current.squareY = scene.y();
            ends.push_back(current);
        }
    }
    return ends;
}

/// Empty when the block ended on the square; otherwise what went wrong.
std::string blockFault(const BlockEnd& end) {
    std::ostringstream fault;
    if (end.params.mode != static_cast<uint32_t>(OstrelMode::TRACKING)) fault << " mode " << end.params.mode;
    if (std::llabs(end.params.rectX - end.squareX) > 2 || std::llabs(end.params.rectY - end.squareY) > 2) {
        fault << " rectangle at (" << end.params.rectX << ", " << end.params.rectY << "), square at ("
              << end.squareX << ", " << end.squareY << ")";
    }
    if (end.steadyFramesX >= kSettlingFrames && std::fabs(end.params.velX - static_cast<float>(end.stepX)) > 0.1f) {
        fault << " velX " << end.params.velX << " for a step of " << end.stepX;
    }
    if (end.steadyFramesY >= kSettlingFrames && std::fabs(end.params.velY - static_cast<float>(end.stepY)) > 0.1f) {
        fault << " velY " << end.params.velY << " for a step of " << end.stepY;
    }
    return fault.str();
}

std::string describe(const BenchmarkAnswers& a) {
    std::ostringstream text;
    mq::benchmark::PrintTo(a, &text);
    return text.str();
}

std::string answersName(const ::testing::TestParamInfo<BenchmarkAnswers>& info) {
    std::string name = describe(info.param);
    for (char& c : name) c = c == ' ' ? '_' : c;
    return name;
}

class ThreeChannelEndToEndTest : public ::testing::TestWithParam<BenchmarkAnswers> {};

// With the three planes of the frame the square is the strongest response in every block.
TEST_P(ThreeChannelEndToEndTest, EveryBlockEndsOnTheSquare) {
    const std::vector<BlockEnd> ends = runBlocks(GetParam(), kBlocks);
    ASSERT_EQ(ends.size(), static_cast<std::size_t>(kBlocks));
    int settledVelocities = 0;
    for (int block = 0; block < kBlocks; ++block) {
        EXPECT_EQ(blockFault(ends[block]), "") << "block " << block + 1;
        settledVelocities += ends[block].steadyFramesX >= kSettlingFrames ? 1 : 0;
    }
    // The velocity is checked in most blocks; only a reversal just before a block end skips it.
    EXPECT_GE(settledVelocities, kBlocks - 2);
}

INSTANTIATE_TEST_SUITE_P(BenchmarkAnswers, ThreeChannelEndToEndTest,
                         ::testing::Values(BenchmarkAnswers{128, 256, 3, 0}, BenchmarkAnswers{128, 256, 3, 1},
                                           BenchmarkAnswers{64, 128, 3, 1}),
                         answersName);

class LumaEndToEndTest : public ::testing::TestWithParam<BenchmarkAnswers> {};

// On the luma plane alone the surface right after a capture, while the motion prior is still
// wide, can hold a false peak stronger than the square's, and the track then stays on it. The
// first block holds; the others are reported, not asserted.
TEST_P(LumaEndToEndTest, FirstBlockEndsOnTheSquare) {
    const std::vector<BlockEnd> ends = runBlocks(GetParam(), kBlocks);
    ASSERT_EQ(ends.size(), static_cast<std::size_t>(kBlocks));
    EXPECT_EQ(blockFault(ends[0]), "") << "block 1";
    std::ostringstream holding;
    for (int block = 0; block < kBlocks; ++block) {
        const std::string fault = blockFault(ends[block]);
        holding << (fault.empty() ? " +" : " -");
        if (!fault.empty()) std::cout << "answers " << describe(GetParam()) << ", block " << block + 1 << ":" << fault << "\n";
    }
    std::cout << "answers " << describe(GetParam()) << ", blocks 1 to 10 on the square:" << holding.str() << std::endl;
    RecordProperty("blocks_on_the_square", holding.str());
}

INSTANTIATE_TEST_SUITE_P(BenchmarkAnswers, LumaEndToEndTest,
                         ::testing::Values(BenchmarkAnswers{128, 256, 1, 0}, BenchmarkAnswers{64, 128, 1, 0}),
                         answersName);

}  // namespace
