#include "engine/intake/FrameRing.h"

#include <new>


namespace mq {
namespace ostrel {

void FrameRing::follow(const FrameRing* source) {
    release();
    source_ = source;
}

void FrameRing::create(int32_t slots, std::size_t planeBytes) {
    release();
    if (source_ != nullptr) {
        offset_ = source_->newest_;
        slots_ = slots;
        return;
    }
    try {
        for (auto& ring : planes_) {
            ring.reserve(static_cast<std::size_t>(slots));
            for (int32_t k = 0; k < slots; ++k) ring.push_back(std::make_unique<uint8_t[]>(planeBytes));
        }
    } catch (...) {
        // No caller may be left with a ring made in part: without one, the next frame makes it
        // anew.
        release();
        throw;
    }
    slots_ = slots;
}

void FrameRing::release() {
    for (auto& ring : planes_) std::vector<std::unique_ptr<uint8_t[]>>().swap(ring);
    slots_ = 0;
}

int32_t FrameRing::advance(int32_t slot, bool remake, int32_t slots, std::size_t planeBytes) {
    if (remake || empty()) {
        create(slots, planeBytes);
        newest_ = 0;
    } else {
        newest_ = next(slot);
    }
    return newest_;
}

}  // namespace ostrel
}  // namespace mq
