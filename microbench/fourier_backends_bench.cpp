// One forward and one inverse transform, the unit of the engine's per-frame spectral work, on
// each backend for every window shape, on the calling thread alone (threads:0, no team lent;
// threads:1, a team of one, which runs the tiles on the caller too) or split over a thread team
// of that many threads. The team's threads spin between iterations as they do
// between the transforms of a frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/ThreadTeam.h"

namespace mq {
namespace ostrel {
namespace {

enum class Calls { pair, forwardOnly, inverseOnly };

void transformCalls(benchmark::State& state, std::unique_ptr<FourierTransform> (*make)(), Calls calls) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::unique_ptr<FourierTransform> transform = make();
    transform->prepare(width, height);
    AlignedBuffer<float> image(n);
    const std::size_t spectrumFloats = 2 * static_cast<std::size_t>(FourierTransform::spectrumElements(width, height));
    AlignedBuffer<float> spectrum(spectrumFloats);
    std::fill(spectrum.get(), spectrum.get() + spectrumFloats, 0.0f);
    AlignedBuffer<float> back(n);
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (std::size_t i = 0; i < n; ++i) image[i] = value(random);
    const int threads = static_cast<int>(state.range(2));
    ThreadTeam team(threads);
    const ThreadTeam::Lend lend(threads > 0 ? &team : nullptr);

    transform->forward(image, spectrum, width, height);
    for (auto _ : state) {
        if (calls != Calls::inverseOnly) transform->forward(image, spectrum, width, height);
        if (calls != Calls::forwardOnly) transform->inverse(spectrum, back, width, height);
        benchmark::DoNotOptimize(back.get());
        benchmark::ClobberMemory();
    }
}

void windowShapes(benchmark::internal::Benchmark* b) {
    for (int width : {128, 256}) {
        for (int height : {128, 256}) {
            for (int threads : {0, 1, 2, 4, 8}) b->Args({width, height, threads});
        }
    }
    b->ArgNames({"sw", "sh", "threads"})->Unit(benchmark::kMicrosecond);
}

void transformPair(benchmark::State& state, std::unique_ptr<FourierTransform> (*make)()) {
    transformCalls(state, make, Calls::pair);
}

// Each direction alone, to tell which of the two scales worse over a team.
void forwardOnly(benchmark::State& state, std::unique_ptr<FourierTransform> (*make)()) {
    transformCalls(state, make, Calls::forwardOnly);
}
void inverseOnly(benchmark::State& state, std::unique_ptr<FourierTransform> (*make)()) {
    transformCalls(state, make, Calls::inverseOnly);
}

BENCHMARK_CAPTURE(transformPair, opencv, &makeOpenCvTransform)->Apply(windowShapes);
BENCHMARK_CAPTURE(transformPair, fftw, &makeFftwTransform)->Apply(windowShapes);
BENCHMARK_CAPTURE(forwardOnly, opencv, &makeOpenCvTransform)->Apply(windowShapes);
BENCHMARK_CAPTURE(forwardOnly, fftw, &makeFftwTransform)->Apply(windowShapes);
BENCHMARK_CAPTURE(inverseOnly, opencv, &makeOpenCvTransform)->Apply(windowShapes);
BENCHMARK_CAPTURE(inverseOnly, fftw, &makeFftwTransform)->Apply(windowShapes);

}  // namespace
}  // namespace ostrel
}  // namespace mq
