// The engine allocates nothing per frame once it is warm. This executable replaces the global
// operator new and delete; while `watching` is set, every operator new walks its call stack
// outwards from its caller, skipping libstdc++ (which allocates on behalf of its caller, as in
// std::vector growth). The allocation is the engine's own when the first frame left lies in the
// image that holds the engine's code, and the test fails on any of those.
// Allocations whose first such frame lies in another library are counted apart and reported,
// not failed: OpenCV builds and frees its transform plan inside every cv::dft and cv::idft call
// (cv::hal::DFT2D::create and DFT1D::create, about a dozen operator new calls per transform),
// and the parallel loop of cv::cvtColor sets up per-thread data (cv::TLSDataContainer) through
// operator new. OpenCV's image buffers would come from cv::fastMalloc (posix_memalign) and never
// pass here, but the engine hands OpenCV only headers over its own buffers, so there are none.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/LumoTracker.h"
#include "facade/TrackerSet.h"
#include "guard/GuardedTracker.h"
#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace {

constexpr int kStackDepth = 24;
constexpr int kKeptStacks = 3;
constexpr int kMaxModules = 32;

struct Stack {
    int depth;
    int first;  // the operator's caller
    void* frames[kStackDepth];
};

// Filled from inside operator new, so nothing here allocates: fixed arrays, and a plain mutex
// for the table of other modules.
struct Attribution {
    std::atomic<std::size_t> engine{0};
    Stack engineStacks[kKeptStacks];
    std::mutex othersMutex;
    const void* otherBases[kMaxModules] = {};
    const char* otherNames[kMaxModules] = {};
    std::size_t otherCounts[kMaxModules] = {};
    std::size_t unattributed = 0;
};

std::atomic<bool> watching{false};
const void* engineBase = nullptr;
Attribution attribution;

const void* imageBase(const void* address, const char** name) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    *name = info.dli_fname;
    return info.dli_fbase;
}

bool isReplacedOperator(const void* address);

// The walk starts at the caller of the replaced operator, wherever that sits on the stack
// (sanitizers may add frames of their own below it).
__attribute__((noinline)) void noteAllocation() {
    if (!watching.load(std::memory_order_relaxed)) return;
    Stack stack;
    stack.depth = backtrace(stack.frames, kStackDepth);
    int first = stack.depth;
    for (int f = 0; f < stack.depth; ++f) {
        Dl_info info{};
        if (dladdr(stack.frames[f], &info) != 0 && isReplacedOperator(info.dli_saddr)) {
            first = f + 1;
            break;
        }
    }
    stack.first = first;
    const void* base = nullptr;
    const char* name = "?";
    for (int f = first; f < stack.depth; ++f) {
        base = imageBase(stack.frames[f], &name);
        if (base == nullptr || std::strstr(name, "libstdc++") == nullptr) break;
    }
    if (base != nullptr && base == engineBase) {
        const std::size_t i = attribution.engine.fetch_add(1);
        if (i < kKeptStacks) attribution.engineStacks[i] = stack;
        return;
    }
    std::lock_guard<std::mutex> lock(attribution.othersMutex);
    for (int m = 0; m < kMaxModules; ++m) {
        if (attribution.otherBases[m] == base && attribution.otherNames[m] != nullptr) {
            ++attribution.otherCounts[m];
            return;
        }
        if (attribution.otherNames[m] == nullptr) {
            attribution.otherBases[m] = base;
            attribution.otherNames[m] = name;
            attribution.otherCounts[m] = 1;
            return;
        }
    }
    ++attribution.unattributed;
}

}  // namespace

// Each form records from its own body, so that the operator itself is on the recorded stack.
void* operator new(std::size_t size) {
    noteAllocation();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    noteAllocation();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    const std::size_t a = static_cast<std::size_t>(alignment);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    const std::size_t a = static_cast<std::size_t>(alignment);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

bool isReplacedOperator(const void* address) {
    using Plain = void* (*)(std::size_t);
    using NoThrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
    using Aligned = void* (*)(std::size_t, std::align_val_t);
    const void* const operators[] = {
        reinterpret_cast<const void*>(static_cast<Plain>(&::operator new)),
        reinterpret_cast<const void*>(static_cast<Plain>(&::operator new[])),
        reinterpret_cast<const void*>(static_cast<NoThrow>(&::operator new)),
        reinterpret_cast<const void*>(static_cast<NoThrow>(&::operator new[])),
        reinterpret_cast<const void*>(static_cast<Aligned>(&::operator new)),
        reinterpret_cast<const void*>(static_cast<Aligned>(&::operator new[])),
    };
    for (const void* op : operators) {
        if (address == op) return true;
    }
    return false;
}

}  // namespace

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

void startWatching() {
    const char* name = nullptr;
    std::string (*const engineFunction)() = &LumoTracker::getVersion;
    engineBase = imageBase(reinterpret_cast<const void*>(engineFunction), &name);
    attribution.engine = 0;
    watching = true;
}

std::string engineStacks() {
    std::string out;
    const std::size_t kept = std::min<std::size_t>(attribution.engine.load(), kKeptStacks);
    for (std::size_t i = 0; i < kept; ++i) {
        const Stack& s = attribution.engineStacks[i];
        char** symbols = backtrace_symbols(s.frames, s.depth);
        out += "allocation from the engine:\n";
        for (int f = s.first; f < s.depth && symbols != nullptr; ++f) out += std::string("  ") + symbols[f] + "\n";
        std::free(symbols);
    }
    return out;
}

std::string otherModules() {
    std::lock_guard<std::mutex> lock(attribution.othersMutex);
    std::ostringstream out;
    for (int m = 0; m < kMaxModules && attribution.otherNames[m] != nullptr; ++m) {
        out << attribution.otherNames[m] << ": " << attribution.otherCounts[m] << "; ";
    }
    return out.str();
}

// A 640 x 480 scene, a textured square over a weaker texture, at one of `positions`, in the
// formats of the test; all rendered before anything is watched.
struct Scene {
    static constexpr uint32_t kW = 640;
    static constexpr uint32_t kH = 480;

    explicit Scene(int positions) {
        std::mt19937 random(11u);
        background.resize(kW * kH);
        for (auto& b : background) b = static_cast<uint8_t>(90 + random() % 40);
        square.resize(64 * 64);
        for (auto& b : square) b = static_cast<uint8_t>(random() % 256);
        for (int p = 0; p < positions; ++p) {
            const int cx = 200 + 4 * p;
            const int cy = 180 + 2 * p;
            centres.push_back({cx, cy});
            const std::vector<uint8_t> grey = render(cx, cy);
            std::vector<uint8_t> yuv3(kW * kH * 3);
            std::vector<uint8_t> rgb3(kW * kH * 3);
            std::vector<uint8_t> nv12(kW * kH * 3 / 2, 128);
            for (std::size_t i = 0; i < grey.size(); ++i) {
                for (int c = 0; c < 3; ++c) {
                    yuv3[3 * i + c] = static_cast<uint8_t>(grey[i] + 20 * c);
                    rgb3[3 * i + c] = grey[i];
                }
                nv12[i] = grey[i];
            }
            frames[0].emplace_back(new Frame(kW, kH, Fourcc::YUV3, static_cast<uint32_t>(yuv3.size()), yuv3.data()));
            frames[1].emplace_back(new Frame(kW, kH, Fourcc::NV12, static_cast<uint32_t>(nv12.size()), nv12.data()));
            frames[2].emplace_back(new Frame(kW, kH, Fourcc::RGB3, static_cast<uint32_t>(rgb3.size()), rgb3.data()));
        }
    }

    std::vector<uint8_t> render(int cx, int cy) const {
        std::vector<uint8_t> grey(background);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) grey[(cy - 32 + y) * kW + (cx - 32 + x)] = square[y * 64 + x];
        }
        return grey;
    }

    std::vector<uint8_t> background;
    std::vector<uint8_t> square;
    std::vector<std::pair<int, int>> centres;
    std::vector<std::unique_ptr<Frame>> frames[3];  // YUV3, NV12, RGB3
};

// Three phases of 100 frames: three channels in parallel on "YUV3", two channels on one thread
// on "NV12", one channel through the grey conversion on "RGB3". Each phase opens with a capture
// and with parameter changes, whose queues keep the storage of the warm-up; the object bounces
// between the scene's positions, so the engine keeps tracking and learning.
TEST(Allocation, TrackedFramesAllocateNothingInTheEngineAfterWarmUp) {
    constexpr int kPositions = 24;
    Scene scene(kPositions);
    LumoTracker tracker;
    OstrelParams given;
    given.rectWidth = 64;
    given.rectHeight = 64;
    given.multipleThreads = true;
    given.frameBufferSize = 8;
    ASSERT_TRUE(tracker.initOstrel(given));

    int step = 0;
    auto position = [&]() {
        const int period = 2 * (kPositions - 1);
        const int k = step % period;
        return k < kPositions ? k : period - k;
    };
    auto capture = [&]() {
        const auto& c = scene.centres[position()];
        ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(c.first),
                                           static_cast<float>(c.second), -1.0f));
    };
    struct Phase {
        int format;
        float channels;
        float threads;
    };
    const Phase phases[] = {{0, 3.0f, 1.0f}, {1, 2.0f, 0.0f}, {2, 1.0f, 1.0f}};
    auto runPhase = [&](const Phase& phase, int frames) {
        ASSERT_TRUE(tracker.setParam(OstrelParam::NUM_CHANNELS, phase.channels));
        ASSERT_TRUE(tracker.setParam(OstrelParam::MULTIPLE_THREADS, phase.threads));
        capture();
        for (int i = 0; i < frames; ++i, ++step) {
            ASSERT_TRUE(tracker.processFrame(*scene.frames[phase.format][position()]));
        }
        ASSERT_EQ(tracker.getParam(OstrelParam::NUM_CHANNELS), phase.channels);
    };

    // Warm-up: every phase once, so that rings, queues, the thread team and OpenCV's own caches
    // exist before anything is watched.
    for (const Phase& phase : phases) runPhase(phase, 20);
    OstrelParams state;

    startWatching();
    for (const Phase& phase : phases) {
        runPhase(phase, 100);
        tracker.getParams(state);
        if (state.mode == static_cast<uint32_t>(OstrelMode::FREE)) break;
    }
    watching = false;

    EXPECT_NE(state.mode, static_cast<uint32_t>(OstrelMode::FREE)) << "the engine lost the object";
    EXPECT_EQ(step, 360);
    EXPECT_EQ(attribution.engine.load(), 0u) << engineStacks();
    EXPECT_EQ(attribution.unattributed, 0u);
    RecordProperty("allocations_outside_the_engine", otherModules());
    std::printf("operator new outside the engine during 300 frames: %s\n", otherModules().c_str());
}

// The drift guard sizes its buffers at capture: a square passing behind a textured post, lost,
// searched for in a widening region, found again and recaptured, allocates nothing in the
// second crossing after a first one has warmed up.
TEST(Allocation, TheGuardAllocatesNothingWhileLosingAndRefinding) {
    constexpr uint32_t kW = 320;
    constexpr uint32_t kH = 240;
    constexpr int kSide = 32;
    std::mt19937 random(5u);
    std::vector<uint8_t> background(kW * kH);
    for (auto& b : background) b = static_cast<uint8_t>(90 + random() % 60);
    std::vector<uint8_t> object(kSide * kSide);
    for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<uint8_t>((i / 4 % 8 + i / (4 * kSide)) * 97 % 256);
    std::vector<uint8_t> post(64 * kH);
    for (auto& b : post) b = static_cast<uint8_t>(random() % 256);
    // Back and forth across the post at 2 pixels a frame: 110 frames a crossing.
    std::vector<std::unique_ptr<Frame>> frames;
    std::vector<int> centres;
    for (int t = 0; t < 220; ++t) {
        const int phase = t % 220;
        const int cx = 50 + 2 * (phase < 110 ? phase : 220 - phase);
        centres.push_back(cx);
        std::vector<uint8_t> grey(background);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) grey[(104 + y) * kW + cx - kSide / 2 + x] = object[y * kSide + x];
        for (uint32_t y = 0; y < kH; ++y)
            for (int x = 0; x < 64; ++x) grey[y * kW + 128 + x] = post[y * 64 + x];
        frames.emplace_back(new Frame(kW, kH, Fourcc::GRAY, static_cast<uint32_t>(grey.size()), grey.data()));
    }
    GuardedTracker tracker;
    OstrelParams given;
    given.rectWidth = kSide;
    given.rectHeight = kSide;
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 128;
    given.numChannels = 1;
    given.frameBufferSize = 4;
    ASSERT_TRUE(tracker.initOstrel(given));
    ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(centres[0]), 120.0f));
    int refound = 0;
    const auto crossing = [&](int from, int to) {
        for (int t = from; t < to; ++t) {
            ASSERT_TRUE(tracker.processFrame(*frames[t]));
            if (tracker.guardReport().reason == GuardReason::Refound) ++refound;
        }
    };
    crossing(0, 110);
    ASSERT_GE(refound, 1) << "the warm-up crossing was not found again";
    refound = 0;
    startWatching();
    crossing(110, 220);
    watching = false;
    EXPECT_GE(refound, 1) << "the watched crossing was not found again";
    EXPECT_EQ(attribution.engine.load(), 0u) << engineStacks();
    EXPECT_EQ(attribution.unattributed, 0u);
}

// A set of four objects on the same scene, spread over the thread team: once warm, neither the
// shared frame, the objects' engines nor their guards allocate, while one object is lost and
// found again behind the post and the others keep tracking.
TEST(Allocation, ATrackerSetAllocatesNothingPerFrame) {
    constexpr uint32_t kW = 320;
    constexpr uint32_t kH = 240;
    constexpr int kSide = 32;
    std::mt19937 random(7u);
    std::vector<uint8_t> background(kW * kH);
    for (auto& b : background) b = static_cast<uint8_t>(90 + random() % 60);
    std::vector<uint8_t> object(kSide * kSide);
    for (auto& b : object) b = static_cast<uint8_t>(random() % 256);
    std::vector<std::unique_ptr<Frame>> frames;
    const auto moving = [](int t) { return 50 + 2 * (t % 220 < 110 ? t % 220 : 220 - t % 220); };
    for (int t = 0; t < 220; ++t) {
        std::vector<uint8_t> grey(background);
        for (int k = 0; k < 4; ++k) {
            const int cx = k == 0 ? moving(t) : 60 + 70 * k;
            const int cy = k == 0 ? 40 : 150;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    grey[(cy - kSide / 2 + y) * kW + cx - kSide / 2 + x] = object[(y * kSide + x + 97 * k) % object.size()];
        }
        for (uint32_t y = 0; y < 80; ++y)
            for (int x = 0; x < 64; ++x) grey[y * kW + 128 + x] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
        std::vector<uint8_t> nv12(grey.size() * 3 / 2, 128);
        std::copy(grey.begin(), grey.end(), nv12.begin());
        frames.emplace_back(new Frame(kW, kH, Fourcc::NV12, static_cast<uint32_t>(nv12.size()), nv12.data()));
    }
    TrackerSetOptions options;
    options.numChannels = 1;
    options.frameBufferSize = 4;
    OstrelParams given = TrackerSet::defaultParams();
    given.searchWindowWidth = 128;
    given.searchWindowHeight = 128;
    TrackerSet set(options, given);
    for (int k = 0; k < 4; ++k) {
        const int cx = k == 0 ? moving(0) : 60 + 70 * k;
        const int cy = k == 0 ? 40 : 150;
        ASSERT_TRUE(set.add({cx - kSide / 2, cy - kSide / 2, kSide, kSide}));
    }
    int refound = 0;
    const auto crossing = [&](int from, int to) {
        for (int t = from; t < to; ++t) {
            ASSERT_TRUE(set.process(*frames[t]));
            GuardReport report;
            ASSERT_TRUE(set.guardReport(1, report));
            if (report.reason == GuardReason::Refound) ++refound;
        }
    };
    crossing(0, 110);
    ASSERT_GE(refound, 1) << "the warm-up crossing was not found again";
    refound = 0;
    startWatching();
    crossing(110, 220);
    watching = false;
    EXPECT_GE(refound, 1) << "the watched crossing was not found again";
    for (ObjectId id = 2; id <= 4; ++id) {
        OstrelParams record;
        ASSERT_TRUE(set.params(id, record));
        EXPECT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::TRACKING)) << id;
    }
    EXPECT_EQ(attribution.engine.load(), 0u) << engineStacks();
    EXPECT_EQ(attribution.unattributed, 0u);
}

// The attribution itself: an allocation made by engine code is seen as the engine's, one made
// by libstdc++ for engine code (vector growth) likewise.
// The detector finds the engine's own allocations: a ring of a new length is one (queuing a
// request is none: the queues have fixed capacities).
TEST(Allocation, AnAllocationInTheEngineIsAttributedToIt) {
    LumoTracker tracker;
    Frame frame(64, 48, Fourcc::GRAY);
    ASSERT_TRUE(tracker.processFrame(frame));
    startWatching();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(tracker.setParam(OstrelParam::RECT_WIDTH, 32.0f));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(tracker.executeCommand(OstrelCommand::MOVE_SEARCH_WINDOW, 1.0f, 1.0f));
    watching = false;
    EXPECT_EQ(attribution.engine.load(), 0u) << engineStacks();
    ASSERT_TRUE(tracker.setParam(OstrelParam::FRAME_BUFFER_SIZE, 3.0f));
    startWatching();
    ASSERT_TRUE(tracker.processFrame(frame));
    watching = false;
    EXPECT_GE(attribution.engine.load(), 1u);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
