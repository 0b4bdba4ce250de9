// Eight control threads against one processing thread on a single tracker. A chaos phase mixes
// every control operation, valid and invalid identifiers and arbitrary values with a stream of
// frames of every format and several sizes, and checks each call's result and each published
// record. Two ordered phases follow whose outcome is known in advance: concurrent rectangle
// steps that only add up when none is lost or doubled, and one thread's sequence of steps (some
// refused at the size limits) and of parameter values that only ends where it should when the
// requests are applied whole and in order.
//
// Run under ThreadSanitizer too (ctest label "concurrency"); the sizes below keep that run short.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "facade/Orvalis.h"

namespace {

using mq::ostrel::Orvalis;
using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;

constexpr int kControlThreads = 8;
constexpr int kCallsPerThread = 25600;  // 204,800 control calls in all
constexpr int kCallsPerBurst = 16;
constexpr int kBurstsPerThread = kCallsPerThread / kCallsPerBurst;
constexpr int kFrames = 2000;
// Captures, window and ring changes cost a pattern build, a table rebuild or a ring
// allocation each; at most this many are issued per processed frame.
constexpr int kCostlyPerFrame = 3;
// Accepted ring sizes stay small: every later change of frame size re-creates the ring.
constexpr int kLargestRing = 48;

/// A first failure of a kind, kept for the report, and how many there were.
class Failures {
public:
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_++ == 0) first_ = what;
    }
    int count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    std::string first() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_;
    }

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::string first_;
};

bool validParam(int32_t id) { return id >= 1 && id <= 11; }
bool validCommand(int32_t id) { return id >= 1 && id <= 15; }

// The ranges the tracker guarantees for what it publishes, whatever it was told.
std::string recordProblem(const OstrelParams& p) {
    if (p.mode > 4) return "mode " + std::to_string(p.mode);
    if (p.searchWindowWidth != 128 && p.searchWindowWidth != 256) return "searchWindowWidth";
    if (p.searchWindowHeight != 128 && p.searchWindowHeight != 256) return "searchWindowHeight";
    if (p.rectWidth < 16 || p.rectWidth > 128) return "rectWidth " + std::to_string(p.rectWidth);
    if (p.rectHeight < 16 || p.rectHeight > 128) return "rectHeight " + std::to_string(p.rectHeight);
    if (p.lostModeOption < 0 || p.lostModeOption > 2) return "lostModeOption";
    if (p.frameBufferSize < 2 || p.frameBufferSize > 1024) return "frameBufferSize";
    if (p.frameBufferIndex < 0 || p.frameBufferIndex >= p.frameBufferSize) return "frameBufferIndex";
    if (p.maxFramesInLostMode < 1 || p.maxFramesInLostMode > 2048) return "maxFramesInLostMode";
    if (p.numChannels < 1 || p.numChannels > 3) return "numChannels";
    if (p.reservedParam != -1) return "reservedParam";
    if (p.custom1 != -1.0f || p.custom2 != -1.0f || p.custom3 != -1.0f) return "custom fields";
    return "";
}

// The ranges of getParam's answer for each identifier.
bool plausibleParam(int32_t id, float v) {
    switch (id) {
    case 1:
    case 2:
        return v == 128.0f || v == 256.0f;
    case 3:
    case 4:
        return v >= 16.0f && v <= 128.0f;
    case 5:
        return v >= 0.0f && v <= 2.0f;
    case 6:
        return v >= 2.0f && v <= 1024.0f;
    case 7:
        return v >= 1.0f && v <= 2048.0f;
    case 8:
    case 9:
    case 10:
        return v == 0.0f || v == 1.0f;
    case 11:
        return v >= 1.0f && v <= 3.0f;
    case 12:
        return v == -1.0f;
    default:
        return v == -1.0f;
    }
}

/// Frames of every format and a few sizes, textured, with a bright square the tracker can hold.
class FrameSet {
public:
    FrameSet() {
        const Fourcc formats[] = {Fourcc::NV12, Fourcc::NV21, Fourcc::YU12, Fourcc::YV12, Fourcc::RGB3,
                                  Fourcc::BGR3, Fourcc::YUV3, Fourcc::YUYV, Fourcc::UYVY, Fourcc::GRAY};
        const std::pair<uint32_t, uint32_t> sizes[] = {{320, 240}, {160, 120}, {97, 63}, {256, 256}};
        std::mt19937 random(20261218);
        for (const auto& size : sizes) {
            std::vector<Frame> ofSize;
            for (Fourcc f : formats) {
                for (int variant = 0; variant < 2; ++variant) {
                    ofSize.emplace_back(size.first, size.second, f, 0, nullptr);
                    Frame& frame = ofSize.back();
                    for (uint32_t i = 0; i < frame.size; ++i) frame.data[i] = static_cast<uint8_t>(110 + random() % 20);
                    const uint32_t side = size.second / 4;
                    const uint32_t x0 = size.first / 3 + variant * 3;
                    const uint32_t y0 = size.second / 3 + variant * 2;
                    // The square lands in the first plane (or the interleaved bytes) of every format.
                    const uint32_t rowBytes = frame.size >= size.first * size.second * 2 ? frame.size / size.second
                                                                                          : size.first;
                    const uint32_t pixelBytes = rowBytes / size.first;
                    for (uint32_t r = y0; r < y0 + side; ++r) {
                        for (uint32_t c = x0 * pixelBytes; c < (x0 + side) * pixelBytes; ++c) {
                            frame.data[r * rowBytes + c] = static_cast<uint8_t>(220 + random() % 30);
                        }
                    }
                }
            }
            bySize.push_back(std::move(ofSize));
        }
        // Frames the tracker must refuse: no valid bytes, compressed, an unlisted format.
        refused.emplace_back(160, 120, Fourcc::YUV3, 0, nullptr);
        refused.back().size = 0;
        refused.emplace_back(160, 120, Fourcc::JPEG, 0, nullptr);
        refused.emplace_back(160, 120, Fourcc::GRAY, 0, nullptr);
        refused.back().fourcc = static_cast<Fourcc>(0x30303030);
    }

    std::vector<std::vector<Frame>> bySize;
    std::vector<Frame> refused;
};

/// The processing thread's side: frames in order, a budget of costly requests per frame.
class Processing {
public:
    Processing(Orvalis& tracker, FrameSet& frames) : tracker_(tracker), frames_(frames) {}

    // One frame of the chaos stream; returns a description of a wrong result, or "".
    std::string step(int n) {
        auto& ofSize = frames_.bySize[(n / 97) % frames_.bySize.size()];
        std::string problem;
        if (n % 41 == 40) {
            Frame& frame = frames_.refused[(n / 41) % frames_.refused.size()];
            if (tracker_.processFrame(frame)) problem = "a refused frame was accepted";
        } else {
            Frame& frame = ofSize[n % ofSize.size()];
            if (!tracker_.processFrame(frame)) problem = "a usable frame was refused";
        }
        if (n % 50 == 0) tracker_.getImage(n % 4, image_);
        done.store(n + 1, std::memory_order_release);
        costly.store(kCostlyPerFrame, std::memory_order_release);
        return problem;
    }

    // A frame of the ordered phases: a fixed size, tracking nothing.
    bool quietStep() { return tracker_.processFrame(frames_.bySize[1][12]); }

    std::atomic<int> done{0};
    std::atomic<int> costly{kCostlyPerFrame};

private:
    Orvalis& tracker_;
    FrameSet& frames_;
    Frame image_;
};

/// One control thread of the chaos phase.
class ControlThread {
public:
    ControlThread(Orvalis& tracker, Processing& processing, Failures& failures, unsigned seed)
        : tracker_(tracker), processing_(processing), failures_(failures), random_(seed) {}

    void run() {
        for (int burst = 0; burst < kBurstsPerThread; ++burst) {
            // Keep pace with the frames, so that each drain holds a frame's share of requests.
            const int due = static_cast<int>(static_cast<int64_t>(burst) * kFrames / kBurstsPerThread);
            while (processing_.done.load(std::memory_order_acquire) < due) std::this_thread::yield();
            for (int i = 0; i < kCallsPerBurst; ++i) oneCall();
        }
    }

    int calls = 0;

private:
    bool takeCostly() { return processing_.costly.fetch_sub(1, std::memory_order_acq_rel) > 0; }

    float anyValue() {
        switch (random_() % 12) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return (random_() % 2 ? 1.0f : -1.0f) * std::ldexp(1.0f, 31 + static_cast<int>(random_() % 90));
        case 4:
            return static_cast<float>(random_() % 1000) / 7.0f - 50.0f;
        default:
            return static_cast<float>(static_cast<int>(random_() % 700) - 200);
        }
    }

    int32_t paramId() {
        if (random_() % 8 == 0) {
            const int32_t invalid[] = {0, 12, 13, -1, 1000, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()};
            return invalid[random_() % 7];
        }
        return 1 + static_cast<int32_t>(random_() % 11);
    }

    int32_t commandId() {
        if (random_() % 8 == 0) {
            const int32_t invalid[] = {0, 16, 17, -3, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()};
            return invalid[random_() % 6];
        }
        return 1 + static_cast<int32_t>(random_() % 15);
    }

    float paramValue(int32_t id) {
        if (random_() % 3 == 0) {
            const float v = anyValue();
            // A value the ring would accept stays small (see kLargestRing).
            if (id == 6 && std::isfinite(v) && v >= kLargestRing + 1.0f && v < 1025.0f) return 1025.0f;
            return v;
        }
        switch (id) {
        case 1:
        case 2:
            return random_() % 2 ? 128.0f : 256.0f;
        case 3:
        case 4:
            return static_cast<float>(16 + random_() % (random_() % 4 ? 40 : 113));
        case 6:
            return static_cast<float>(2 + random_() % (kLargestRing - 1));
        case 7:
            return static_cast<float>(1 + random_() % 2048);
        case 11:
            return static_cast<float>(1 + random_() % 3);
        default:
            return static_cast<float>(random_() % 4);
        }
    }

    void check(bool ok, const char* what, int32_t id) {
        if (!ok) failures_.add(std::string(what) + " with identifier " + std::to_string(id));
    }

    void oneCall() {
        ++calls;
        const unsigned pick = random_() % 100;
        if (pick < 30) {
            int32_t id = paramId();
            if ((id == 1 || id == 2 || id == 6) && !takeCostly()) id = 3;
            const bool accepted = tracker_.setParam(static_cast<OstrelParam>(id), paramValue(id));
            check(accepted == validParam(id), "setParam", id);
        } else if (pick < 60) {
            int32_t id = commandId();
            if ((id == 1 || id == 2) && !takeCostly()) id = 15;
            // A reset now and then only: each one ends the track the other requests work on.
            if (id == 3 && random_() % 64 != 0) id = 8;
            float a1 = anyValue(), a2 = anyValue();
            // Mostly points where the rectangle fits, so that tracking runs during the chaos.
            if ((id == 1 || id == 2) && random_() % 4 != 0) {
                a1 = static_cast<float>(id == 1 ? 60 + random_() % 100 : 35 + random_() % 30);
                a2 = static_cast<float>(id == 1 ? 40 + random_() % 60 : 35 + random_() % 30);
            }
            const float a3 = random_() % 4 ? -1.0f : anyValue();
            const bool accepted = tracker_.executeCommand(static_cast<OstrelCommand>(id), a1, a2, a3);
            check(accepted == validCommand(id), "executeCommand", id);
        } else if (pick < 80) {
            const int32_t id = static_cast<int32_t>(random_() % 17) - 2;
            check(plausibleParam(id, tracker_.getParam(static_cast<OstrelParam>(id))), "getParam", id);
        } else if (pick < 95) {
            OstrelParams p;
            tracker_.getParams(p);
            const std::string problem = recordProblem(p);
            if (!problem.empty()) failures_.add("getParams: " + problem);
        } else {
            sendMessage();
        }
    }

    // Cheap requests only: a message never carries a costly identifier.
    void sendMessage() {
        uint8_t message[19] = {};
        int size = 0;
        if (random_() % 2) {
            int32_t id = paramId();
            if (id == 1 || id == 2 || id == 6) id = 5;
            Ostrel::encodeSetParamCommand(message, size, static_cast<OstrelParam>(id), paramValue(id));
            check(tracker_.decodeAndExecuteCommand(message, size) == validParam(id), "parameter message", id);
        } else {
            int32_t id = commandId();
            if (id == 1 || id == 2 || id == 3) id = 12;
            Ostrel::encodeCommand(message, size, static_cast<OstrelCommand>(id), anyValue(), anyValue(), anyValue());
            // Every fourth message is cut short or mistyped and must be refused.
            if (random_() % 4 == 0) {
                if (random_() % 2) --size; else message[0] = 0x02;
                check(!tracker_.decodeAndExecuteCommand(message, size), "malformed message", id);
            } else {
                check(tracker_.decodeAndExecuteCommand(message, size) == validCommand(id), "command message", id);
            }
        }
    }

    Orvalis& tracker_;
    Processing& processing_;
    Failures& failures_;
    std::mt19937 random_;
};

/// Where a reader's observations of the rectangle size fall in a known sequence of states:
/// each must be a state at or after the previous one's position.
class OrderWitness {
public:
    explicit OrderWitness(std::vector<std::pair<int, int>> states) : states_(std::move(states)) {}

    bool observe(int w, int h) {
        for (std::size_t k = position_; k < states_.size(); ++k) {
            if (states_[k].first == w && states_[k].second == h) {
                position_ = k;
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::pair<int, int>> states_;
    std::size_t position_ = 0;
};

class ConcurrencySoak : public ::testing::Test {
protected:
    void SetUp() override {
        OstrelParams config;
        tracker.getParams(config);
        config.searchWindowWidth = 128;
        config.searchWindowHeight = 128;
        config.rectWidth = 32;
        config.rectHeight = 32;
        config.frameBufferSize = 4;
        config.numChannels = 3;
        config.processingTimeMks = 5;
        ASSERT_TRUE(tracker.initOstrel(config));
    }

    // Feeds quiet frames until `finished` holds, then one more so the last requests apply.
    template <class Finished>
    void feedUntil(Processing& processing, Finished finished) {
        while (!finished()) ASSERT_TRUE(processing.quietStep());
        ASSERT_TRUE(processing.quietStep());
    }

    Orvalis tracker;
    FrameSet frames;
};

TEST_F(ConcurrencySoak, EveryCallGetsItsRightAnswerAndNoRequestIsLostOrReordered) {
    Processing processing(tracker, frames);
    Failures failures;

    // Chaos: eight control threads, the processing thread on this one.
    std::vector<ControlThread> controls;
    controls.reserve(kControlThreads);
    for (int t = 0; t < kControlThreads; ++t) controls.emplace_back(tracker, processing, failures, 1000u + t);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (auto& control : controls) {
        threads.emplace_back([&control, &finished] {
            control.run();
            finished.fetch_add(1, std::memory_order_acq_rel);
        });
    }
    int frameCount = 0;
    while (frameCount < kFrames || finished.load(std::memory_order_acquire) < kControlThreads) {
        const std::string problem = processing.step(frameCount++);
        if (!problem.empty()) failures.add("processFrame: " + problem + " at frame " + std::to_string(frameCount));
    }
    for (auto& t : threads) t.join();
    int calls = 0;
    for (const auto& control : controls) calls += control.calls;
    EXPECT_GE(calls, 200000);
    EXPECT_GE(frameCount, kFrames);
    EXPECT_EQ(failures.count(), 0) << "first: " << failures.first();

    // A known state: nothing tracked, a 16 x 128 rectangle.
    ASSERT_TRUE(processing.quietStep());
    ASSERT_TRUE(tracker.executeCommand(OstrelCommand::RESET, 0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(tracker.setParam(OstrelParam::RECT_AUTO_SIZE, 0.0f));
    ASSERT_TRUE(tracker.setParam(OstrelParam::RECT_WIDTH, 16.0f));
    ASSERT_TRUE(tracker.setParam(OstrelParam::RECT_HEIGHT, 128.0f));
    ASSERT_TRUE(tracker.setParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, 1.0f));
    ASSERT_TRUE(processing.quietStep());
    OstrelParams start;
    tracker.getParams(start);
    ASSERT_EQ(start.mode, static_cast<uint32_t>(OstrelMode::FREE));
    ASSERT_EQ(start.rectWidth, 16);
    ASSERT_EQ(start.rectHeight, 128);

    // Lost or doubled requests: eight threads each step the rectangle 12 times by (+1, -1) while
    // frames run; no step reaches a limit, so the sum is exact, and as each step is applied
    // whole, width + height never changes.
    constexpr int kSteps = 12;
    std::atomic<int> stepping{kControlThreads};
    std::atomic<bool> sawTornStep{false};
    threads.clear();
    for (int t = 0; t < kControlThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(77u + t);
            for (int i = 0; i < kSteps; ++i) {
                EXPECT_TRUE(tracker.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, 1.0f, -1.0f, 0.0f));
                OstrelParams seen;
                tracker.getParams(seen);
                if (seen.rectWidth + seen.rectHeight != 144) sawTornStep = true;
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            }
            stepping.fetch_sub(1, std::memory_order_acq_rel);
        });
    }
    feedUntil(processing, [&] { return stepping.load(std::memory_order_acquire) == 0; });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(sawTornStep);
    EXPECT_EQ(tracker.getParam(OstrelParam::RECT_WIDTH), 16.0f + kControlThreads * kSteps);
    EXPECT_EQ(tracker.getParam(OstrelParam::RECT_HEIGHT), 128.0f - kControlThreads * kSteps);

    // Order: one thread walks the rectangle through random steps, many refused at the limits,
    // and raises maxFramesInLostMode one by one; seven readers check that every published state
    // lies on that walk, never behind what they saw before, while frames run.
    std::vector<std::pair<float, float>> walk;
    std::vector<std::pair<int, int>> states;
    {
        std::mt19937 random(4242);
        int w = 16 + kControlThreads * kSteps;
        int h = 128 - kControlThreads * kSteps;
        states.emplace_back(w, h);
        for (int i = 0; i < 400; ++i) {
            const int dw = static_cast<int>(random() % 81) - 40;
            const int dh = static_cast<int>(random() % 81) - 40;
            walk.emplace_back(static_cast<float>(dw), static_cast<float>(dh));
            if (w + dw >= 16 && w + dw <= 128 && h + dh >= 16 && h + dh <= 128) {
                w += dw;
                h += dh;
            }
            states.emplace_back(w, h);
        }
    }
    constexpr int kLostLimitSteps = 600;
    std::atomic<bool> walking{true};
    std::atomic<bool> outOfOrder{false};
    threads.clear();
    threads.emplace_back([&] {
        std::mt19937 random(99);
        for (std::size_t i = 0; i < walk.size(); ++i) {
            EXPECT_TRUE(tracker.executeCommand(OstrelCommand::CHANGE_RECT_SIZE, walk[i].first, walk[i].second, 0.0f));
            for (int k = 0; k < 2; ++k) {
                const int limit = static_cast<int>(i) * 2 + k;
                if (limit < kLostLimitSteps) {
                    EXPECT_TRUE(tracker.setParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, static_cast<float>(limit + 1)));
                }
            }
            if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        walking = false;
    });
    for (int t = 1; t < kControlThreads; ++t) {
        threads.emplace_back([&, t] {
            OrderWitness witness(states);
            int lastLimit = 1;
            std::mt19937 random(500u + t);
            while (walking.load(std::memory_order_acquire)) {
                OstrelParams seen;
                tracker.getParams(seen);
                if (!witness.observe(seen.rectWidth, seen.rectHeight) || seen.maxFramesInLostMode < lastLimit) {
                    outOfOrder = true;
                }
                lastLimit = seen.maxFramesInLostMode;
                // Refused identifiers queue nothing and so cannot disturb the walk.
                EXPECT_FALSE(tracker.executeCommand(static_cast<OstrelCommand>(16), 1.0f, 1.0f, 0.0f));
                EXPECT_FALSE(tracker.setParam(OstrelParam::RESERVED_PARAM, 64.0f));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
            }
        });
    }
    feedUntil(processing, [&] { return !walking.load(std::memory_order_acquire); });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(outOfOrder);
    OstrelParams end;
    tracker.getParams(end);
    EXPECT_EQ(end.rectWidth, states.back().first);
    EXPECT_EQ(end.rectHeight, states.back().second);
    EXPECT_EQ(end.maxFramesInLostMode, kLostLimitSteps);
    EXPECT_EQ(recordProblem(end), "");
}

}  // namespace
