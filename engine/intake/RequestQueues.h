#pragma once

// Internal: parameter changes and commands queued by any thread for the processing thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace detail {

inline bool isCapture(OstrelCommand id) {
    return id == OstrelCommand::CAPTURE || id == OstrelCommand::CAPTURE_PERCENTS;
}

// A capture starts with a reset, so what these did is gone after it, whether it succeeds or not,
// and none of them moves the point or the size it captures with.
inline bool undoneByAnyCapture(OstrelCommand id) {
    return id == OstrelCommand::RESET || id == OstrelCommand::SET_INERTIAL_MODE ||
           id == OstrelCommand::SET_LOST_MODE || id == OstrelCommand::SET_STATIC_MODE;
}

// These place the rectangle, the search window or the model within the window: a capture that
// succeeds at a point of its own writes all of that anew, but one that fails leaves it standing.
// They never change the rectangle's size, which decides where a capture fits.
inline bool undoneByASuccessfulCapture(OstrelCommand id) {
    switch (id) {
        case OstrelCommand::ADJUST_RECT_POSITION:
        case OstrelCommand::MOVE_RECT:
        case OstrelCommand::SET_RECT_POSITION:
        case OstrelCommand::SET_RECT_POSITION_PERCENTS:
        case OstrelCommand::MOVE_SEARCH_WINDOW:
        case OstrelCommand::SET_SEARCH_WINDOW_POSITION:
        case OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS:
            return true;
        default:
            return false;
    }
}

// A negative coordinate captures at the rectangle's centre, which earlier commands may have moved.
inline bool capturesAtItsOwnPoint(const QueuedCommand& capture) { return capture.arg1 >= 0.0f && capture.arg2 >= 0.0f; }

inline bool sameCommand(const QueuedCommand& a, const QueuedCommand& b) {
    return a.id == b.id && std::memcmp(&a.arg1, &b.arg1, sizeof a.arg1) == 0 &&
           std::memcmp(&a.arg2, &b.arg2, sizeof a.arg2) == 0 && std::memcmp(&a.arg3, &b.arg3, sizeof a.arg3) == 0;
}

}  // namespace detail

/// The commands waiting for the next frame, in arrival order. While frames flow every drain
/// takes all that came since the one before; once no frame has drained the queue for kPause (a
/// paused pipeline, a stalled camera) only the newest kPausedCapacity wait, the older ones
/// dropped and counted by dropped(), so that neither memory nor the next frame's drain grows
/// with the pause. Storage grows outside the lock, and a drain swaps it for the other buffer.
///
/// During a pause a capture also takes the place of the commands queued just before it whose
/// effect it would undo, so that the frame after the pause does the work of the last capture
/// alone (a capture rebuilds the whole model). Dropped at once: an identical capture, a reset and
/// the forced modes. Marked to yield, and dropped by the drain only when the capture after them
/// succeeds there (where it fits then): earlier captures and the commands that place the
/// rectangle or the window, if the capture is at a point of its own. Kept: the size changes, and
/// everything before them. The frame's state is then the same as with every command applied.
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
        const bool paused = now - lastDrain_ > kPause;
        if (paused && detail::isCapture(command.id)) supersedeBefore(command);
        if (paused) {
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
        queued_.data[(first_ + count_) % queued_.capacity] = Entry{command, false};
        ++count_;
    }

    /// As ParamQueue::drain: taken under the lock (the two buffers change places), applied after
    /// it, oldest first. Only the processing thread drains. A command marked to yield to the
    /// capture after it is dropped, and counted, when succeeds(that capture) holds as the drain
    /// reaches it.
    template <typename Apply, typename Succeeds>
    void drain(Apply&& apply, Succeeds&& succeeds) {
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
        const auto taken = [&](std::size_t i) -> const Entry& { return taken_.data[(first + i) % taken_.capacity]; };
        const auto applyUnlessSuperseded = [&](std::size_t i) {
            if (taken(i).yields) {
                std::size_t next = i + 1;
                while (next < count && !detail::isCapture(taken(next).command.id)) ++next;
                if (next < count && succeeds(taken(next).command)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++dropped_;
                    return;
                }
            }
            apply(taken(i).command);
        };
        detail::applyEach(count, [](std::size_t i) { return i; }, applyUnlessSuperseded);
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
        for (std::size_t i = 0; i < count_; ++i) out.push_back(queued_.data[(first_ + i) % queued_.capacity].command);
        return out;
    }

    /// Of the queued commands, oldest first, those marked to yield to the capture after them.
    std::vector<bool> yielding() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<bool> out;
        for (std::size_t i = 0; i < count_; ++i) out.push_back(queued_.data[(first_ + i) % queued_.capacity].yields);
        return out;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kInitialCapacity = 64;

    struct Entry {
        QueuedCommand command;
        bool yields;  // to the next capture queued after it, should that one succeed
    };

    struct Buffer {
        void grow(std::size_t wanted) {
            data.reset(new Entry[wanted]);
            capacity = wanted;
        }
        std::unique_ptr<Entry[]> data;
        std::size_t capacity = 0;
    };

    // Walks back from the newest command while `capture` undoes it: drops those it undoes
    // whatever its outcome as long as nothing kept stands between them, marks those it undoes
    // when it succeeds, and stops at a command marked before (all before it were judged then),
    // at a capture, or at one it does not undo. Under the lock.
    void supersedeBefore(const QueuedCommand& capture) {
        const bool ownPoint = detail::capturesAtItsOwnPoint(capture);
        bool marking = false;
        for (std::size_t k = count_; k > 0; --k) {
            Entry& earlier = queued_.data[(first_ + k - 1) % queued_.capacity];
            const OstrelCommand id = earlier.command.id;
            if (earlier.yields) return;
            if (!marking && (detail::undoneByAnyCapture(id) || detail::sameCommand(earlier.command, capture))) {
                --count_;
                ++dropped_;
                if (detail::isCapture(id)) return;
                continue;
            }
            if (!ownPoint) return;
            if (detail::isCapture(id)) {
                earlier.yields = true;
                return;
            }
            if (!detail::undoneByAnyCapture(id) && !detail::undoneByASuccessfulCapture(id)) return;
            earlier.yields = true;
            marking = true;
        }
    }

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
