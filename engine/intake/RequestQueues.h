#pragma once

// Internal: parameter changes and commands queued by any thread for the processing thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {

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

namespace detail {

// Runs apply(request(i)) for i below count, in order. A request that throws does not stop the
// others, which were queued as independently; the first exception propagates once all have
// been applied.
template <typename Request, typename Apply>
void applyEach(std::size_t count, Request&& request, Apply& apply) {
    std::exception_ptr failure;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            apply(request(i));
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

/// The parameter changes waiting for the next frame: the last value of each parameter, so that
/// the queue never holds more than one entry per parameter and never allocates.
class ParamQueue {
public:
    static constexpr std::size_t kCapacity = 11;  // SEARCH_WINDOW_WIDTH .. NUM_CHANNELS

    /// Queues `change` (an id of 1 .. 11) in place of a pending change of the same parameter and
    /// after every other one. A value the drain would refuse (`accepted` false) never replaces a
    /// pending one: the last accepted value of a frame's changes is what takes effect, as it would
    /// were each applied in turn.
    void push(const QueuedParam& change, bool accepted) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t i = 0;
        while (i < count_ && queued_[i].id != change.id) ++i;
        if (i < count_) {
            if (!accepted) return;
            for (; i + 1 < count_; ++i) queued_[i] = queued_[i + 1];
            queued_[count_ - 1] = change;
            return;
        }
        if (count_ < kCapacity) queued_[count_++] = change;
    }

    /// Takes the pending changes under the lock and runs apply(change) on each after releasing it,
    /// oldest first, so that no producer waits for what applying does (a ring rebuild allocates).
    /// A change queued meanwhile waits for the next drain.
    template <typename Apply>
    void drain(Apply&& apply) {
        std::array<QueuedParam, kCapacity> taken;
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken = queued_;
            count = count_;
            count_ = 0;
        }
        detail::applyEach(count, [&](std::size_t i) -> const QueuedParam& { return taken[i]; }, apply);
    }

    /// A copy of the queued changes, oldest first.
    std::vector<QueuedParam> pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<QueuedParam>(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count_));
    }

private:
    mutable std::mutex mutex_;
    std::array<QueuedParam, kCapacity> queued_{};
    std::size_t count_ = 0;
};

/// The commands waiting for the next frame, in arrival order. While frames flow every drain
/// takes all that came since the one before; once no frame has drained the queue for kPause (a
/// paused pipeline, a stalled camera) only the newest kPausedCapacity wait, the older ones
/// dropped and counted by dropped(), so that neither memory nor the next frame's drain grows
/// with the pause. Storage grows outside the lock, and a drain swaps it for the other buffer.
class CommandQueue {
public:
    static constexpr std::size_t kPausedCapacity = 32;
    static constexpr std::chrono::milliseconds kPause{1000};

    CommandQueue() : lastDrain_(Clock::now()) {
        queued_.grow(kInitialCapacity);
        taken_.grow(kInitialCapacity);
    }

    void push(const QueuedCommand& command) {
        const Clock::time_point now = Clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        if (now - lastDrain_ > kPause) {
            while (count_ >= kPausedCapacity) {
                first_ = (first_ + 1) % queued_.capacity;
                --count_;
                ++dropped_;
            }
        }
        while (count_ == queued_.capacity) {
            // Full: twice the storage, allocated with the lock released, then the commands moved
            // over unless another producer grew it meanwhile. What is let go is freed unlocked too.
            const std::size_t wanted = 2 * queued_.capacity;
            lock.unlock();
            Buffer bigger;
            bigger.grow(wanted);
            lock.lock();
            if (count_ == queued_.capacity && queued_.capacity < wanted) {
                for (std::size_t i = 0; i < count_; ++i) bigger.data[i] = queued_.data[(first_ + i) % queued_.capacity];
                std::swap(queued_, bigger);
                first_ = 0;
            }
            lock.unlock();
            bigger = Buffer();
            lock.lock();
        }
        queued_.data[(first_ + count_) % queued_.capacity] = command;
        ++count_;
    }

    /// As ParamQueue::drain: taken under the lock (the two buffers change places), applied after
    /// it, oldest first. Only the processing thread drains.
    template <typename Apply>
    void drain(Apply&& apply) {
        std::size_t first = 0;
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::swap(queued_, taken_);
            first = first_;
            count = count_;
            first_ = 0;
            count_ = 0;
            lastDrain_ = Clock::now();
        }
        // Applying may take long (captures); the pause counts from its end, however it ends.
        struct MarkDrained {
            CommandQueue& queue;
            ~MarkDrained() {
                std::lock_guard<std::mutex> lock(queue.mutex_);
                queue.lastDrain_ = Clock::now();
            }
        } const mark{*this};
        detail::applyEach(
            count, [&](std::size_t i) -> const QueuedCommand& { return taken_.data[(first + i) % taken_.capacity]; },
            apply);
    }

    /// Commands dropped unapplied.
    uint64_t dropped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }

    /// A copy of the queued commands, oldest first.
    std::vector<QueuedCommand> pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<QueuedCommand> out;
        for (std::size_t i = 0; i < count_; ++i) out.push_back(queued_.data[(first_ + i) % queued_.capacity]);
        return out;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kInitialCapacity = 64;

    struct Buffer {
        void grow(std::size_t wanted) {
            data.reset(new QueuedCommand[wanted]);
            capacity = wanted;
        }
        std::unique_ptr<QueuedCommand[]> data;
        std::size_t capacity = 0;
    };

    mutable std::mutex mutex_;
    Buffer queued_;
    Buffer taken_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    uint64_t dropped_ = 0;
    Clock::time_point lastDrain_;
};

struct RequestQueues {
    ParamQueue params;
    CommandQueue commands;
};

}  // namespace ostrel
}  // namespace mq
