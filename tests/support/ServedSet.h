#pragma once

// A tracker set of two objects served by a RemoteControlService on the loopback, fed the scene of
// ServedTracker.h by a processing thread of its own until destroyed: object 1 holds the square,
// object 2 a patch of the background to its left.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "facade/TrackerSet.h"
#include "remote/Endpoint.h"
#include "remote/RemoteControlService.h"
#include "tests/support/ServedTracker.h"
#include "video/Frame.h"

namespace mq {
namespace remote {
namespace fixture {

constexpr int kBackgroundX = 56;


inline mq::ostrel::OstrelParams setDefaults() {
    mq::ostrel::OstrelParams params = mq::ostrel::TrackerSet::defaultParams();
    params.searchWindowWidth = 128;
    params.searchWindowHeight = 128;
    params.rectWidth = 32;
    params.rectHeight = 32;
    return params;
}

inline mq::ostrel::TrackerSetOptions setOptions() {
    mq::ostrel::TrackerSetOptions options;
    options.numChannels = 1;
    options.multipleThreads = false;
    return options;
}

class ServedSet {
public:
    explicit ServedSet(mq::remote::RemoteControlConfig config = {})
        : set(setOptions(), setDefaults()), service(set, config) {
        square = set.add({kSquareX - 16, kSquareY - 16, 32, 32}).id;
        background = set.add({kBackgroundX - 16, kSquareY - 16, 32, 32}).id;
        std::string error;
        started = service.start(error);
        startError = error;
        frames = std::thread([this] {
            mq::video::Frame frame(kWidth, kHeight, mq::video::Fourcc::GRAY);
            drawScene(frame);
            while (!stopping.load()) {
                set.process(frame);
                service.frameProcessed();
                {
                    const std::lock_guard<std::mutex> lock(othersLock);
                    if (other != nullptr) other->frameProcessed();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    ~ServedSet() {
        stopping.store(true);
        frames.join();
        service.stop();
    }

    mq::remote::Endpoint endpoint() const { return {"127.0.0.1", service.port()}; }

    /// Tells `another` service over the same set (until called again with nullptr, after which
    /// no call reaches it) of each frame, as `service` is told.
    void alsoTell(mq::remote::RemoteControlService* another) {
        const std::lock_guard<std::mutex> lock(othersLock);
        other = another;
    }

    mq::ostrel::TrackerSet set;
    mq::remote::RemoteControlService service;
    mq::ostrel::ObjectId square{0};
    mq::ostrel::ObjectId background{0};
    bool started{false};
    std::string startError;

private:
    std::mutex othersLock;
    mq::remote::RemoteControlService* other{nullptr};
    std::atomic<bool> stopping{false};
    std::thread frames;
};

}  // namespace fixture
}  // namespace remote
}  // namespace mq
