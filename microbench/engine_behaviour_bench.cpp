// Cost of the per-frame object mask work (mask update and object mask), to be read against
// BM_PatternPreparationOneChannel of the same run: both are paid on every confirmed match.
// Then the frame after a pause in which many captures came.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "tests/support/Yuv3Frame.h"

#include "engine/LumoCore.h"
#include "engine/support/ThreadTeam.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;

constexpr int kFrameSide = 640;
constexpr int kCentre = 320;

// A track captured on a textured square in a textured frame, so that the edge map and the mask
// keep a realistic, non-empty shape from one iteration to the next. Arguments: window side,
// rectangle side (the mask passes scale with both).
std::unique_ptr<LumoCore> makeTrackingEngine(const benchmark::State& state) {
    fixture::EngineSetup setup;
    setup.windowWidth = setup.windowHeight = static_cast<int>(state.range(0));
    setup.rectSize = static_cast<int>(state.range(1));
    setup.frameWidth = kFrameSide;
    setup.frameHeight = kFrameSide;
    setup.maxLostFrames = OstrelParams().maxFramesInLostMode;
    auto core = fixture::makeEngine(setup);
    EngineState::frameFourcc(*core) = mq::video::Fourcc::GRAY;
    std::mt19937 random(2718);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int slot = 0; slot < EngineState::record(*core).frameBufferSize; ++slot) {
        fixture::fillPlane(*core, 0, slot, [&](int x, int y) {
            const bool square = x >= kCentre - 24 && x < kCentre + 24 && y >= kCentre - 24 && y < kCentre + 24;
            return square ? byte(random) : 96 + byte(random) / 16;
        });
    }
    core->capture(kCentre, kCentre, 0, false);
    return core;
}

bool maskIsEmpty(const LumoCore& core) {
    const int n = EngineState::record(core).searchWindowWidth * EngineState::record(core).searchWindowHeight;
    for (int i = 0; i < n; ++i) {
        if (EngineState::maskModel(core).images().objectMask.get()[i] > 0.5f) return false;
    }
    return true;
}

void BM_MaskUpdateAndObjectMask(benchmark::State& state) {
    auto core = makeTrackingEngine(state);
    for (auto _ : state) {
        core->updateMask(kCentre, kCentre);
        core->calculateObjectMask();
        benchmark::ClobberMemory();
    }
    // An empty mask would make calculateObjectMask return at once and the figure meaningless.
    if (maskIsEmpty(*core)) state.SkipWithError("the object mask became empty");
}
BENCHMARK(BM_MaskUpdateAndObjectMask)
    ->ArgNames({"window", "rect"})
    ->Args({256, 72})
    ->Args({256, 128})
    ->Args({128, 72})
    ->UseRealTime();

void BM_MaskUpdate(benchmark::State& state) {
    auto core = makeTrackingEngine(state);
    for (auto _ : state) {
        core->updateMask(kCentre, kCentre);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MaskUpdate)->ArgNames({"window", "rect"})->Args({256, 72})->Args({256, 128})->UseRealTime();

void BM_ObjectMask(benchmark::State& state) {
    auto core = makeTrackingEngine(state);
    core->updateMask(kCentre, kCentre);
    for (auto _ : state) {
        core->calculateObjectMask();
        benchmark::ClobberMemory();
    }
    if (maskIsEmpty(*core)) state.SkipWithError("the object mask became empty");
}
BENCHMARK(BM_ObjectMask)->ArgNames({"window", "rect"})->Args({256, 72})->Args({256, 128})->UseRealTime();

// The mask passes split by rows over a team of `threads` threads lent to the caller, as a
// frame with multipleThreads runs them; 1 is the calling thread alone.
void BM_MaskUpdateAndObjectMaskOnTeam(benchmark::State& state) {
    auto core = makeTrackingEngine(state);
    const int threads = static_cast<int>(state.range(2));
    ThreadTeam team(threads);
    EngineState::record(*core).multipleThreads = threads > 1;
    const ThreadTeam::Lend lend(threads > 1 ? &team : nullptr);
    for (auto _ : state) {
        core->updateMask(kCentre, kCentre);
        core->calculateObjectMask();
        benchmark::ClobberMemory();
    }
    if (maskIsEmpty(*core)) state.SkipWithError("the object mask became empty");
}
BENCHMARK(BM_MaskUpdateAndObjectMaskOnTeam)
    ->ArgNames({"window", "rect", "threads"})
    ->Args({256, 128, 1})
    ->Args({256, 128, 2})
    ->Args({256, 128, 4})
    ->UseRealTime();

// The frame after a pause (no frame for longer than CommandQueue::kPause) in which 5,000
// captures came, as a remote control or a caller clicking away may send them: all at one point
// (argument 0) or each at a point of its own (1). Only that frame is timed; each iteration
// waits out the pause first.
void BM_FrameAfterCapturesDuringAPause(benchmark::State& state) {
    const bool distinct = state.range(0) != 0;
    const auto frame = testframes::yuv3Frame(640, 480, [](std::size_t i, int c) {
        const int x = static_cast<int>(i % 640);
        const int y = static_cast<int>(i / 640);
        return static_cast<uint8_t>((x * 7 + y * 3 + c * 40) % 200 + ((x ^ y) & 31));
    });
    LumoCore core;
    if (!core.processFrame(frame)) state.SkipWithError("the frame was refused");
    for (auto _ : state) {
        std::this_thread::sleep_for(CommandQueue::kPause + std::chrono::milliseconds(20));
        for (int i = 0; i < 5000; ++i) {
            const float x = distinct ? static_cast<float>(200 + i % 240) : 320.0f;
            core.executeCommand(OstrelCommand::CAPTURE, x, 240.0f, -1.0f);
        }
        const auto start = std::chrono::steady_clock::now();
        core.processFrame(frame);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (!core.inMode(OstrelMode::TRACKING)) state.SkipWithError("the last capture did not take");
    state.counters["dropped"] = static_cast<double>(core.droppedCommands());
}
BENCHMARK(BM_FrameAfterCapturesDuringAPause)
    ->ArgNames({"distinct"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
}  // namespace mq
