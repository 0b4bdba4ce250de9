// Two engines, one on each transform backend, fed the console benchmark's own frames side by
// side: the transforms differ only by rounding, which must never change a tracking decision.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>

#include "benchmark/BouncingSquare.h"
#include "benchmark/TrackerSetup.h"
#include "engine/fourier/FourierTransform.h"
#include "engine/LumoCore.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "tests/support/EngineState.h"

namespace mq {
namespace benchmark {

// Found by argument-dependent lookup, so it lives beside the type.
static void PrintTo(const BenchmarkAnswers& a, std::ostream* os) {
    *os << a.rectangleSize << " " << a.searchWindowSize << " " << a.numChannels << " " << a.multipleThreads;
}

}  // namespace benchmark

namespace ostrel {
namespace {

using mq::benchmark::BenchmarkAnswers;
using mq::benchmark::BouncingSquare;

using fixture::EngineState;

// With 1000 frames in blocks of 100, both engines are told to capture ten times, at frames 0, 100
// and so on up to 900. A lost target therefore costs at most the rest of its block.
constexpr int kFrames = 1000;
constexpr int kBlockLength = 100;

class BackendsTrackAlike : public ::testing::TestWithParam<BenchmarkAnswers> {};

TEST_P(BackendsTrackAlike, SameModeAndRectangleOnEveryFrame) {
    // Both engines go through the same calls in the same order and share one set of answers, which
    // leaves the transform as the one setting that differs.
    const BenchmarkAnswers answers = GetParam();
    LumoCore opencv;
    EngineState::patternModel(opencv).useTransform(makeOpenCvTransform());
    opencv.initMatrices();
    LumoCore fftw;
    EngineState::patternModel(fftw).useTransform(makeFftwTransform());
    fftw.initMatrices();
    OstrelParams sent;
    mq::benchmark::setUpTracker(opencv, answers, sent);
    mq::benchmark::setUpTracker(fftw, answers, sent);

    // Restarting the sequence before the scene is built makes the frames independent of whatever
    // drew from it earlier in the process.
    BouncingSquare::restartRandomSequence();
    BouncingSquare scene(answers.rectangleSize, answers.searchWindowSize);
    int differing = 0;
    int firstDiffering = -1;
    int tracked = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        scene.drawNextFrame();
        // The remainder is 0 at frame 0 as well, so both engines have a target before they process
        // their first frame.
        if (frame % kBlockLength == 0) {
            for (LumoCore* core : {&opencv, &fftw}) {
                core->executeCommand(OstrelCommand::CAPTURE, static_cast<float>(scene.x()),
                                     static_cast<float>(scene.y()), -1.0f);
            }
        }
        ASSERT_TRUE(opencv.processFrame(scene.frame()));
        ASSERT_TRUE(fftw.processFrame(scene.frame()));

        const OstrelParams& a = EngineState::record(opencv);
        const OstrelParams& b = EngineState::record(fftw);
        // The comparison is exact, with no tolerance on the position: a rounding difference that
        // moves the rectangle at all counts as a failure.
        if (a.mode != b.mode || a.rectX != b.rectX || a.rectY != b.rectY) {
            // The counter is tested before it is raised, so the first differing frame alone is
            // printed in full. Once the engines part they may differ on hundreds of frames, and
            // those are just counted.
            if (differing++ == 0) {
                firstDiffering = frame;
                ADD_FAILURE() << "frame " << frame << ": opencv mode " << a.mode << " at (" << a.rectX << ", "
                              << a.rectY << "), fftw mode " << b.mode << " at (" << b.rectX << ", " << b.rectY
                              << ")";
            }
        }
        // Counting one engine is enough, since a mode that differs in the other already fails the
        // test.
        if (a.mode == static_cast<uint32_t>(OstrelMode::TRACKING)) ++tracked;
    }
    EXPECT_EQ(0, differing) << "frames differing, the first " << firstDiffering;
    // The comparison means something only if the engines were tracking.
    EXPECT_GT(tracked, kFrames / 2);
}

// Each suffix joins the four answers, as in 128_256_3_0. Underscores are used because a test name
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BenchmarkAnswers, BackendsTrackAlike,
                         ::testing::Values(BenchmarkAnswers{128, 256, 3, 0}, BenchmarkAnswers{64, 128, 3, 1}),
                         [](const ::testing::TestParamInfo<BenchmarkAnswers>& info) {
                             const BenchmarkAnswers& a = info.param;
                             return std::to_string(a.rectangleSize) + "_" + std::to_string(a.searchWindowSize) + "_" +
                                    std::to_string(a.numChannels) + "_" + std::to_string(a.multipleThreads);
                         });

}  // namespace
}  // namespace ostrel
}  // namespace mq
