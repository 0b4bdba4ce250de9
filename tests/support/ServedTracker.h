#pragma once

// A tracker served by a RemoteControlService on the loopback, fed generated frames by a
// processing thread of its own until destroyed: the running tracker that the remote-control
// tests talk to.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"
#include "remote/Endpoint.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteControlService.h"
#include "video/Frame.h"

namespace mq {
namespace remote {
namespace fixture {

constexpr int kWidth = 240;
constexpr int kHeight = 180;
constexpr int kSquareX = 120;
constexpr int kSquareY = 90;
constexpr int kSquareSide = 28;
// Generous: the sanitizer builds run the tracker many times slower. Only a failing test waits
// this long.
constexpr auto kPatience = std::chrono::seconds(20);

// Texture of a pixel, from a hash of its position. Not periodic: a texture that repeats within
// the search window (an xor of multiples of x and y repeats at a shift of 32 pixels) lets the
// 32 x 32 rectangle match a shifted copy nearly as well as the square, and the tracker loses the
// square on the first frame after the capture.
inline int texture(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h & 63u);
}

// A still textured square on a textured background: a capture at its centre must hold it.
inline void drawScene(mq::video::Frame& frame) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inSquare = std::abs(x - kSquareX) < kSquareSide / 2 && std::abs(y - kSquareY) < kSquareSide / 2;
            const int grain = texture(x, y);
            frame.data[y * kWidth + x] = static_cast<uint8_t>(inSquare ? 160 + grain : 40 + (grain >> 2));
        }
    }
}

// The settings the served tracker starts with.
inline void configure(mq::ostrel::Orvalis& tracker) {
    mq::ostrel::OstrelParams params;
    tracker.getParams(params);
    params.numChannels = 1;
    params.searchWindowWidth = 128;
    params.searchWindowHeight = 128;
    params.rectWidth = 32;
    params.rectHeight = 32;
    tracker.initOstrel(params);
}

// Lets `clients` read what `service` sends them (and so answer its challenges) until its
// counters satisfy `done`; false when they do not in time.
inline bool awaitCounters(const mq::remote::RemoteControlService& service,
                          const std::function<bool(const mq::remote::RemoteControlCounters&)>& done,
                          std::initializer_list<mq::remote::RemoteClient*> clients = {}) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    mq::ostrel::OstrelParams record;
    std::string error;
    while (!done(service.counters())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (mq::remote::RemoteClient* c : clients) c->receiveRecord(record, std::chrono::milliseconds(1), error);
        if (clients.size() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The tracker, its service and the processing thread that feeds it frames until destroyed.
class ServedTracker {
public:
    explicit ServedTracker(mq::remote::RemoteControlConfig config = {}, bool notify = true) : service(tracker, config) {
        configure(tracker);
        std::string error;
        started = service.start(error);
        startError = error;
        frames = std::thread([this, notify] {
            mq::video::Frame frame(kWidth, kHeight, mq::video::Fourcc::GRAY);
            drawScene(frame);
            while (!stopping.load()) {
                tracker.processFrame(frame);
                // Counted before the service hears of the frame, so that a record a client
                // receives never reflects a frame the count does not yet include.
                processed.fetch_add(1);
                if (notify) service.frameProcessed();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    ~ServedTracker() {
        stopping.store(true);
        frames.join();
        service.stop();
    }

    mq::remote::Endpoint endpoint() const { return {"127.0.0.1", service.port()}; }

    // Waits until the service has read `count` datagrams in all and counted what it did with
    // each: it counts a datagram as read before it handles it.
    bool awaitReceived(uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (mq::remote::RemoteControlCounters c = service.counters(); c.received < count || c.handled() < count;
             c = service.counters()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Lets `clients` read what the service sends them (and so answer its challenges) until the
    // counters satisfy `done`; false when they do not in time.
    bool awaitCounters(const std::function<bool(const mq::remote::RemoteControlCounters&)>& done,
                       std::initializer_list<mq::remote::RemoteClient*> clients = {}) {
        return fixture::awaitCounters(service, done, clients);
    }

    mq::ostrel::Orvalis tracker;
    mq::remote::RemoteControlService service;
    bool started{false};
    std::string startError;
    std::atomic<bool> stopping{false};
    std::atomic<long long> processed{0};

private:
    std::thread frames;
};

}  // namespace fixture
}  // namespace remote
}  // namespace mq
