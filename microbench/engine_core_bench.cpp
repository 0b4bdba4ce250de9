// Per-channel cost of the correlation stage and the pattern preparation against the transforms
// they are built on, and the gain of running three channels on their own threads.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "engine/LumoCore.h"
#include "engine/analysis/PeakSearch.h"
#include "engine/support/ThreadTeam.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::Spectrum;
using fixture::changeState;

constexpr int kFrameSide = 640;
constexpr int kCentre = 320;

// An engine configured for the window size in the benchmark's arguments, with a textured frame
// in every ring slot, a rectangle mask and a pattern built from the frame.
std::unique_ptr<LumoCore> makeEngine(const benchmark::State& state, int channels, bool threads) {
    fixture::EngineSetup setup;
    setup.windowWidth = static_cast<int>(state.range(0));
    setup.windowHeight = static_cast<int>(state.range(1));
    setup.channels = channels;
    setup.threads = threads;
    setup.frameWidth = kFrameSide;
    setup.frameHeight = kFrameSide;
    setup.maxLostFrames = OstrelParams().maxFramesInLostMode;
    auto core = fixture::makeEngine(setup);
    fixture::fillRing(*core, 12345);
    fixture::setRectangleMask(*core, 72, 72);
    EngineState::record(*core).trackingBufferIndex = 0;
    fixture::preparePatternInto(*core, Spectrum::Pattern, kCentre, kCentre, false);
    EngineState::record(*core).trackingBufferIndex = 1;
    // One correlation, so that every buffer the transforms are timed on holds realistic values.
    core->calculateCorrelationSurface(kCentre, kCentre);
    return core;
}

void windowArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sw", "sh"})->Args({256, 256})->Args({128, 128})->Args({128, 256})->UseRealTime();
}

// The two transforms of one channel's correlation: a forward and an inverse of the window size.
void BM_TransformPair(benchmark::State& state) {
    auto core = makeEngine(state, 1, false);
    const int sw = EngineState::record(*core).searchWindowWidth;
    const int sh = EngineState::record(*core).searchWindowHeight;
    auto& pattern = EngineState::patternModel(*core);
    const FourierTransform& transform = *pattern.transform();
    const auto images = pattern.images(0);
    for (auto _ : state) {
        transform.forward(images.windowedImage, images.windowedSpectrum, sw, sh);
        transform.inverse(images.correlationSpectrum, images.channelCorrelation, sw, sh);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransformPair)->Apply(windowArguments);

void BM_CorrelationStageOneChannel(benchmark::State& state) {
    auto core = makeEngine(state, 1, false);
    for (auto _ : state) {
        core->calculateCorrelationSurface(kCentre + 3, kCentre - 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CorrelationStageOneChannel)->Apply(windowArguments);

// The three transforms of one channel's pattern preparation: forward, inverse, forward.
void BM_PatternTransforms(benchmark::State& state) {
    auto core = makeEngine(state, 1, false);
    const int sw = EngineState::record(*core).searchWindowWidth;
    const int sh = EngineState::record(*core).searchWindowHeight;
    auto& pattern = EngineState::patternModel(*core);
    const FourierTransform& transform = *pattern.transform();
    const auto images = pattern.images(0);
    for (auto _ : state) {
        transform.forward(images.windowedImage, images.windowedSpectrum, sw, sh);
        transform.inverse(images.windowedSpectrum, images.windowedImage, sw, sh);
        transform.forward(images.windowedImage, images.newPatternSpectrum, sw, sh);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PatternTransforms)->Apply(windowArguments);

void BM_PatternPreparationOneChannel(benchmark::State& state) {
    auto core = makeEngine(state, 1, false);
    PatternModel& model = EngineState::patternModel(*core);
    float* const spectra[kChannels] = {model.images(0).newPatternSpectrum, model.images(1).newPatternSpectrum,
                                       model.images(2).newPatternSpectrum};
    for (auto _ : state) {
        core->preparePattern(spectra, kCentre + 3, kCentre - 2, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PatternPreparationOneChannel)->Apply(windowArguments);

void BM_CorrelationStageThreeChannels(benchmark::State& state, bool threads) {
    auto core = makeEngine(state, 3, threads);
    for (auto _ : state) {
        core->calculateCorrelationSurface(kCentre + 3, kCentre - 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_CorrelationStageThreeChannels, singleThread, false)->Apply(windowArguments);
BENCHMARK_CAPTURE(BM_CorrelationStageThreeChannels, multipleThreads, true)->Apply(windowArguments);

// The surface analysis' two passes over the whole surface: combining the three channel
// responses into the prior-weighted surface, and searching that surface for its peak.
void centreCoordinateFilter(LumoCore& core) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    changeState(EngineState::positionFilter(core), [&](auto& s) {
        s.filteredX = static_cast<float>(sw) * 0.5f;
        s.filteredY = static_cast<float>(sh) * 0.5f;
        s.varianceX = static_cast<float>(sw * sw) * 0.25f;
        s.varianceY = static_cast<float>(sh * sh) * 0.25f;
    });
}

void BM_CombineSurfaceThreeChannels(benchmark::State& state) {
    auto core = makeEngine(state, 3, false);
    centreCoordinateFilter(*core);
    for (auto _ : state) {
        core->combineCorrelationSurface();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CombineSurfaceThreeChannels)->Apply(windowArguments);

void BM_FindCorrelationMaximum(benchmark::State& state) {
    auto core = makeEngine(state, 3, false);
    centreCoordinateFilter(*core);
    core->combineCorrelationSurface();
    const int sw = EngineState::record(*core).searchWindowWidth;
    const int sh = EngineState::record(*core).searchWindowHeight;
    for (auto _ : state) {
        int x = 0;
        int y = 0;
        float value = 0.0f;
        const float ratio = findCorrelationMaximum(EngineState::surface(*core).values, sw, sh, x, y, value);
        benchmark::DoNotOptimize(ratio);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FindCorrelationMaximum)->Apply(windowArguments);

// The peak search with its rows split over a team of `threads` threads lent to the caller, as
// the surface analysis runs it with multipleThreads; 1 is the calling thread alone.
void BM_FindCorrelationMaximumOnTeam(benchmark::State& state) {
    auto core = makeEngine(state, 1, false);
    centreCoordinateFilter(*core);
    core->combineCorrelationSurface();
    const int threads = static_cast<int>(state.range(2));
    ThreadTeam team(threads);
    const ThreadTeam::Lend lend(threads > 1 ? &team : nullptr);
    for (auto _ : state) {
        int x = 0;
        int y = 0;
        float value = 0.0f;
        const float ratio = findCorrelationMaximum(EngineState::surface(*core).values, 256, 256, x, y, value);
        benchmark::DoNotOptimize(ratio);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FindCorrelationMaximumOnTeam)
    ->ArgNames({"sw", "sh", "threads"})
    ->Args({256, 256, 1})
    ->Args({256, 256, 2})
    ->Args({256, 256, 4})
    ->UseRealTime();

}  // namespace
}  // namespace ostrel
}  // namespace mq
