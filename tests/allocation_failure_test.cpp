// Running out of memory inside processFrame: the tracker reports it with std::bad_alloc and stays
// usable. This executable replaces the global operator new and delete to keep the bytes they
// hold; while a limit is set, a request that would take them past it fails, as under an
// address-space limit.

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "facade/Orvalis.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "tests/support/Yuv3Frame.h"
#include "video/Frame.h"

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> limitBytes{-1};

void* allocate(std::size_t size, std::size_t alignment) {
    const long long limit = limitBytes.load();
    if (limit >= 0 && liveBytes.load() + static_cast<long long>(size) > limit) throw std::bad_alloc();
    const std::size_t bytes = size == 0 ? 1 : size;
    void* p = alignment == 0 ? std::malloc(bytes) : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (p == nullptr) throw std::bad_alloc();
    liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

constexpr uint32_t kTracking = static_cast<uint32_t>(OstrelMode::TRACKING);
constexpr uint32_t kFree = static_cast<uint32_t>(OstrelMode::FREE);

// A textured square at (320, 240) on a 640 x 480 "YUV3" frame.
Frame scene() {
    return testframes::yuv3Frame(640, 480, [](std::size_t i, int c) {
        const std::size_t x = i % 640;
        const std::size_t y = i / 640;
        const bool inside = x >= 288 && x < 352 && y >= 208 && y < 272;
        return static_cast<uint8_t>(inside ? (x * 37 + y * 11 + c * 5) % 256 : 100 + (x + y) % 8);
    });
}

// While alive, the operators refuse to hold more than `headroom` bytes beyond what they hold now.
struct MemoryLimit {
    explicit MemoryLimit(long long headroom) { limitBytes = liveBytes.load() + headroom; }
    ~MemoryLimit() { limitBytes = -1; }
};

// The ring of a new length (1024 slots of 640 x 480 x 3 channels, 900 MiB) or of a new frame
// size (4096 x 4096) does not fit within 64 MiB: processFrame throws std::bad_alloc, tracking
// has stopped and readers see it, the ring keeps the length that fitted, and the next frames,
// under the same limit, are taken and tracked.
TEST(AllocationFailure, ProcessFrameReportsItAndTheTrackerStaysUsable) {
    Frame big(4096, 4096, Fourcc::GRAY);
    const Frame frame = scene();
    for (bool newLength : {true, false}) {
        SCOPED_TRACE(newLength ? "ring length 1024" : "frame of 4096 x 4096");
        Orvalis tracker;
        OstrelParams given;
        given.frameBufferSize = 2;
        given.numChannels = 3;
        tracker.initOstrel(given);
        Frame input = frame;
        ASSERT_TRUE(tracker.processFrame(input));
        ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f));
        ASSERT_TRUE(tracker.processFrame(input));
        ASSERT_EQ(tracker.getParam(OstrelParam::FRAME_BUFFER_SIZE), 2.0f);

        const MemoryLimit limit(64ll << 20);
        // A change queued beside the one that fails is still applied.
        if (newLength) {
            ASSERT_TRUE(tracker.setParam(OstrelParam::FRAME_BUFFER_SIZE, 1024.0f));
            ASSERT_TRUE(tracker.setParam(OstrelParam::RECT_WIDTH, 40.0f));
        }
        EXPECT_THROW(tracker.processFrame(newLength ? input : big), std::bad_alloc);
        OstrelParams after;
        tracker.getParams(after);
        EXPECT_EQ(after.mode, kFree);
        EXPECT_EQ(after.frameBufferSize, 2);
        EXPECT_EQ(after.rectWidth, newLength ? 40 : 72);

        ASSERT_TRUE(tracker.processFrame(input));
        ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(tracker.processFrame(input));
        tracker.getParams(after);
        EXPECT_EQ(after.mode, kTracking);
        EXPECT_EQ(after.rectX, 320);
        EXPECT_EQ(after.rectY, 240);
        EXPECT_EQ(after.frameBufferSize, 2);
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
