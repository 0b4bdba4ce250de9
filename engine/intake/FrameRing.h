#pragma once

// Internal: the ring of recent frames, one 8-bit plane per channel and slot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/support/Channels.h"

namespace mq {
namespace ostrel {

/// Per channel, a ring of equally sized planes, made and released for all channels at once, so
/// that either every channel has every slot or the ring is empty.
class FrameRing {
public:
    /// `slots` zero-filled planes of planeBytes per channel in place of any held. On an
    /// allocation failure the ring is left empty and the exception propagates.
    void create(int32_t slots, std::size_t planeBytes);
    void release();
    bool empty() const { return slots_ == 0; }
    int32_t slots() const { return slots_; }

    /// The plane of `channel` in `slot`, or null when the ring holds no such plane.
    uint8_t* plane(int channel, int32_t slot) { return holds(channel, slot) ? planes_[channel][slot].get() : nullptr; }
    const uint8_t* plane(int channel, int32_t slot) const {
        return holds(channel, slot) ? planes_[channel][slot].get() : nullptr;
    }

    /// The slot of a new frame that follows the one in `slot`. When `remake` is set or the ring
    /// is empty (released by a change of its length, or after an allocation failed part-way),
    /// the ring is made anew as create(slots, planeBytes) says and the new frame takes slot 0;
    /// otherwise it takes the next slot in ring order.
    int32_t advance(int32_t slot, bool remake, int32_t slots, std::size_t planeBytes);

    /// The slot after `slot` in ring order.
    int32_t next(int32_t slot) const {
        const int32_t following = slot + 1;
        return following >= slots_ ? 0 : following;
    }

private:
    bool holds(int channel, int32_t slot) const {
        return channel >= 0 && channel < kChannels && slot >= 0 && slot < slots_;
    }

    std::vector<std::unique_ptr<uint8_t[]>> planes_[kChannels];
    int32_t slots_ = 0;
};

}  // namespace ostrel
}  // namespace mq
