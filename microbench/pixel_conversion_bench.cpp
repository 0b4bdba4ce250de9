// Cost of storing one 640 x 640 frame in the ring, per format and channel count: the conversion
// runs once per processFrame call, before any tracking.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/intake/PixelConversion.h"
#include "engine/support/ThreadTeam.h"
#include "video/Frame.h"
#include "video/FrameFormat.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

constexpr uint32_t kSide = 640;
// The first benchmark argument indexes this table, so a format added here runs only once its index
// joins the list in the registration below.
constexpr Fourcc kFormats[] = {Fourcc::GRAY, Fourcc::YUV3, Fourcc::RGB3, Fourcc::YUYV, Fourcc::UYVY,
                               Fourcc::NV12, Fourcc::YU12};

// A 640 x 640 frame of random bytes in one format, and three planes to convert it into.
struct ConversionCase {
    explicit ConversionCase(Fourcc f)
        : format(f), capacity(static_cast<uint32_t>(mq::video::frameCapacity(kSide, kSide, f))), bytes(capacity),
          storage(3 * kSide * kSide) {
        std::mt19937 random(31u);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
    }
    Frame frame() const { return Frame(kSide, kSide, format, capacity, bytes.data()); }
    uint8_t* plane(int c) { return storage.data() + static_cast<std::size_t>(c) * kSide * kSide; }
    void label(benchmark::State& state) const {
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * capacity);
        state.SetLabel(std::string(reinterpret_cast<const char*>(&format), 4));
    }

    Fourcc format;
    uint32_t capacity;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> storage;
};

void BM_ConvertToPlanes(benchmark::State& state) {
    ConversionCase conversion(kFormats[state.range(0)]);
    const int channels = static_cast<int>(state.range(1));
    const Frame frame = conversion.frame();
    uint8_t* const planes[3] = {conversion.plane(0), conversion.plane(1), conversion.plane(2)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertToPlanes(frame, planes, channels));
        benchmark::ClobberMemory();
    }
    conversion.label(state);
}
BENCHMARK(BM_ConvertToPlanes)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 3}});

// The same conversion with the frame's rows in bands over a team of `threads` threads, as a
// frame with multipleThreads is stored; 1 is the calling thread alone.
void BM_ConvertToPlanesOnTeam(benchmark::State& state) {
    ConversionCase conversion(kFormats[state.range(0)]);
    const int channels = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const Frame frame = conversion.frame();
    uint8_t* const planes[3] = {conversion.plane(0), conversion.plane(1), conversion.plane(2)};
    ThreadTeam team(threads);
    const ThreadTeam::Lend lend(threads > 1 ? &team : nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertToPlanes(frame, planes, channels));
        benchmark::ClobberMemory();
    }
    conversion.label(state);
}
BENCHMARK(BM_ConvertToPlanesOnTeam)
    ->ArgNames({"format", "channels", "threads"})
    ->ArgsProduct({{1, 2, 5}, {1, 3}, {1, 2, 4}})
    ->UseRealTime();

// The three-byte split of 640 x 640 frames as a camera delivers them: every thread cycles
// through frames of its own, together larger than the last-level cache, into a ring of two
// slots, so that the frame comes from memory as it does for a tracker fed live frames. Several
// threads at once share the memory bandwidth as several trackers do. Arguments: the variant
// (the index in kTripletSplitIsas) and the channel count.
void BM_SplitTripletsFromMemory(benchmark::State& state) {
    const detail::KernelIsa isa = kTripletSplitIsas[state.range(0)];
    const int channels = static_cast<int>(state.range(1));
    constexpr std::size_t kPixels = std::size_t{kSide} * kSide;
    constexpr std::size_t kFrames = 40;
    constexpr std::size_t kSlots = 2;
    std::vector<uint8_t> frames(kFrames * 3 * kPixels);
    std::mt19937 random(31u + static_cast<unsigned>(state.thread_index()));
    for (auto& b : frames) b = static_cast<uint8_t>(random());
    std::vector<std::unique_ptr<uint8_t[]>> ring;
    for (std::size_t k = 0; k < kSlots * 3; ++k) ring.emplace_back(new uint8_t[kPixels]());
    std::size_t f = 0;
    for (auto _ : state) {
        const std::size_t slot = f % kSlots;
        uint8_t* const planes[3] = {ring[3 * slot].get(), ring[3 * slot + 1].get(), ring[3 * slot + 2].get()};
        if (!splitTripletsWith(isa, frames.data() + (f % kFrames) * 3 * kPixels, kPixels, planes, channels)) {
            state.SkipWithError("variant not available");
            break;
        }
        benchmark::ClobberMemory();
        ++f;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 3 * kPixels));
}
BENCHMARK(BM_SplitTripletsFromMemory)
    ->ArgsProduct({{0, 1}, {1, 3}})
    ->ThreadRange(1, 16)
    ->UseRealTime();

}  // namespace
}  // namespace ostrel
}  // namespace mq
