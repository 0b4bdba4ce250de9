#pragma once

// Internal: one summed-area table of a frame's grey values, built at most once a frame for every
// guard of a stream that reduces a large part of it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// The integer sums of a frame's grey values (as readGreyRow gives them) over rectangles, from
/// four reads each. Any thread may ask for it during a frame; the first that needs it builds it.
class GreyTable {
public:
    /// Sizes the table for width x height frames, so that no frame allocates; the processing
    /// thread, between frames. Without the memory for it the table stays unsized.
    void reserve(uint32_t width, uint32_t height);
    /// Forgets the frame; the processing thread, before the next frame is judged.
    void nextFrame() { ready_.store(false, std::memory_order_relaxed); }
    /// True when the table holds the current frame (built for it by an earlier call of `acquire`).
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    /// The table of `frame`, built now if not yet this frame; the same `frame` until nextFrame.
    /// False, with nothing built, when the table is not sized for the frame.
    bool acquire(const mq::video::Frame& frame);

    /// Sum of the grey values of the pixels from (x0, y0) to (x1, y1) exclusive, pixels outside
    /// the frame taking the nearest edge pixel's value; after a successful acquire.
    uint32_t sum(int x0, int y0, int x1, int y1) const;

private:
    void build(const mq::video::Frame& frame);
    /// Sum over a rectangle inside the frame.
    uint32_t inside(int x0, int y0, int x1, int y1) const {
        const std::size_t stride = static_cast<std::size_t>(width_) + 1;
        const uint32_t* top = table_.get() + static_cast<std::size_t>(y0) * stride;
        const uint32_t* bottom = table_.get() + static_cast<std::size_t>(y1) * stride;
        return bottom[x1] - bottom[x0] - top[x1] + top[x0];
    }

    uint32_t width_{0};
    uint32_t height_{0};
    // (width + 1) x (height + 1): entry (x, y) sums the pixels left of x and above y, modulo
    // 2^32, which leaves every rectangle's sum exact while it stays below 2^32. Not a
    // std::vector, whose growth code would also serve OpenCV's vectors (see GreyReducer).
    std::unique_ptr<uint32_t[]> table_;
    std::unique_ptr<uint8_t[]> row_;
    std::mutex mutex_;
    std::atomic<bool> ready_{false};
};

}  // namespace ostrel
}  // namespace mq
