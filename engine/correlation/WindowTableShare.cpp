#include "engine/correlation/WindowTableShare.h"

#include <algorithm>
#include <cstring>

namespace mq {
namespace ostrel {

void WindowTableShare::adopt(int width, int height, const float* hann, const float* target, std::size_t targetFloats,
                             const float*& hannInUse, const float*& targetInUse) {
    const std::size_t hannFloats = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(tables_.begin(), tables_.end(), [&](const std::unique_ptr<Tables>& t) {
        return t->width == width && t->height == height && t->targetFloats == targetFloats;
    });
    if (found == tables_.end()) {
        auto made = std::unique_ptr<Tables>(new Tables{width, height, targetFloats, AlignedBuffer<float>(hannFloats),
                                                       AlignedBuffer<float>(targetFloats)});
        std::memcpy(made->hann.get(), hann, hannFloats * sizeof(float));
        std::memcpy(made->target.get(), target, targetFloats * sizeof(float));
        tables_.push_back(std::move(made));
        found = tables_.end() - 1;
    }
    const Tables& shared = **found;
    // Bit for bit the engine's own, or the engine keeps reading those: a transform backend
    // whose plans could differ between engines must not move one object's results.
    const bool same = std::memcmp(shared.hann.get(), hann, hannFloats * sizeof(float)) == 0 &&
                      std::memcmp(shared.target.get(), target, targetFloats * sizeof(float)) == 0;
    hannInUse = same ? shared.hann.get() : hann;
    targetInUse = same ? shared.target.get() : target;
}

}  // namespace ostrel
}  // namespace mq
