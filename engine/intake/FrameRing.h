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
/// that either every channel has every slot or the ring is empty. A ring may instead follow
/// another (follow): it then holds no planes and reads the other's, so that several engines
/// track one stored frame.
class FrameRing {
public:
    /// From now on, reads the planes of `source` (which must outlive this ring and advance with
    /// it, one slot per frame, before it) instead of holding its own; null holds its own again.
    /// A following ring is empty until it is made (create, or advance on an empty ring): its
    /// slot 0 is then the source's newest slot, and its slot s the source's s slots later. Its
    /// slots are those of a ring of its own made at that frame, except that the slots no frame
    /// has reached since hold the source's older frames where its own would hold zeros.
    void follow(const FrameRing* source);
    bool following() const { return source_ != nullptr; }
    /// The slot the last advance took.
    int32_t newest() const { return newest_; }

    /// `slots` zero-filled planes of planeBytes per channel in place of any held. On an
    /// allocation failure the ring is left empty and the exception propagates.
    void create(int32_t slots, std::size_t planeBytes);
    void release();
    bool empty() const { return slots_ == 0; }
    int32_t slots() const { return slots_; }

    /// The plane of `channel` in `slot`, or null when the ring holds no such plane.
    uint8_t* plane(int channel, int32_t slot) { return planeAt(channel, slot); }
    const uint8_t* plane(int channel, int32_t slot) const { return planeAt(channel, slot); }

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
    uint8_t* planeAt(int channel, int32_t slot) const {
        if (!holds(channel, slot)) return nullptr;
        return source_ != nullptr ? source_->followedPlane(channel, slot + offset_) : planes_[channel][slot].get();
    }
    // The plane of `slot` counted on from slot 0 and wrapped, for a ring that follows this one.
    uint8_t* followedPlane(int channel, int32_t slot) const {
        if (slots_ == 0) return nullptr;
        return planes_[channel][static_cast<std::size_t>(slot % slots_)].get();
    }

    std::vector<std::unique_ptr<uint8_t[]>> planes_[kChannels];
    int32_t slots_ = 0;
    int32_t newest_ = 0;
    const FrameRing* source_ = nullptr;
    int32_t offset_ = 0;  // the source's slot of this ring's slot 0, while following
};

}  // namespace ostrel
}  // namespace mq
