// Cost of storing one 640 x 640 frame in the ring, per format and channel count: the conversion
// runs once per processFrame call, before any tracking.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/intake/PixelConversion.h"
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

void BM_ConvertToPlanes(benchmark::State& state) {
    const Fourcc format = kFormats[state.range(0)];
    const int channels = static_cast<int>(state.range(1));
    const uint32_t capacity = static_cast<uint32_t>(mq::video::frameCapacity(kSide, kSide, format));
    std::vector<uint8_t> bytes(capacity);
    std::mt19937 random(31u);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    const Frame frame(kSide, kSide, format, capacity, bytes.data());
    // Three planes of 640 * 640 = 409,600 bytes lie back to back, 1,228,800 in all, and are
    // allocated in full even when one channel is converted.
    std::vector<uint8_t> storage(3 * kSide * kSide);
    uint8_t* const planes[3] = {storage.data(), storage.data() + kSide * kSide, storage.data() + 2 * kSide * kSide};
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertToPlanes(frame, planes, channels));
        benchmark::ClobberMemory();
    }
    // Throughput counts the bytes of the source frame, not of the planes written, so formats of
    // different sizes compare by input.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * capacity);
    // The code's four bytes carry no terminator, hence the explicit length.
    state.SetLabel(std::string(reinterpret_cast<const char*>(&format), 4));
}
BENCHMARK(BM_ConvertToPlanes)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 3}});

}  // namespace
}  // namespace ostrel
}  // namespace mq
