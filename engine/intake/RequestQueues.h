#pragma once

// Internal: parameter changes and commands queued by any thread for the processing thread.

#include <cstddef>
#include <mutex>
#include <vector>

#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {

/// Requests in arrival order, queued from any thread and drained by the processing thread.
template <typename Request>
class RequestQueue {
public:
    void push(const Request& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(request);
    }

    /// Runs apply(request) on every queued request in order, then empties the queue, keeping its
    /// storage. The lock is held for the whole pass: a request queued meanwhile waits for the
    /// next drain. When apply throws, the requests applied and the one that failed part-way are
    /// dropped, so that none runs a second time, and the exception propagates.
    template <typename Apply>
    void drain(Apply&& apply) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t i = 0;
        try {
            for (; i < queued_.size(); ++i) apply(queued_[i]);
        } catch (...) {
            queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(i + 1));
            throw;
        }
        queued_.clear();
    }

    /// A copy of the queued requests, oldest first.
    std::vector<Request> pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queued_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Request> queued_;
};

struct QueuedParam {
    OstrelParam id;
    float value;
};

struct QueuedCommand {
    OstrelCommand id;
    float arg1;
    float arg2;
    float arg3;
};

struct RequestQueues {
    RequestQueue<QueuedParam> params;
    RequestQueue<QueuedCommand> commands;
};

}  // namespace ostrel
}  // namespace mq
