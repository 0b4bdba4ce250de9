#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace {

/// Moves the content of a width x height image by (dx, dy) whole pixels. The strips the content
/// leaves behind keep their former values. Each pass copies every element from its source as
/// it was before the pass, which is what memmove does over overlapping ranges.
template <typename T>
void shiftImage(T* image, int width, int height, int dx, int dy) {
    if (dx != 0) {
        const int kept = width - std::abs(dx);
        for (int r = 0; r < height; ++r) {
            T* row = image + static_cast<std::size_t>(r) * width;
            if (dx > 0) {
                std::memmove(row + dx, row, static_cast<std::size_t>(kept) * sizeof(T));
            } else {
                std::memmove(row, row - dx, static_cast<std::size_t>(kept) * sizeof(T));
            }
        }
    }
    if (dy != 0) {
        const std::size_t kept = static_cast<std::size_t>(height - std::abs(dy)) * width;
        const std::size_t offset = static_cast<std::size_t>(std::abs(dy)) * width;
        if (dy > 0) {
            std::memmove(image + offset, image, kept * sizeof(T));
        } else {
            std::memmove(image, image + offset, kept * sizeof(T));
        }
    }
}

}  // namespace

bool LumoCore::movePattern(int dx, int dy) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    // A command may deliver any int; INT_MIN has no int absolute value, so compare in 64 bits.
    if (std::llabs(static_cast<long long>(dx)) > sw / 2 || std::llabs(static_cast<long long>(dy)) > sh / 2) {
        return false;
    }
    const int channels = params.numChannels;
    PatternModel& m = patternModel;
    for (int c = 0; c < channels; ++c) m.transform->inverse(m.patternSpectrum[c], m.patternImage[c], sw, sh);
    for (int c = 0; c < channels; ++c) shiftImage(m.patternImage[c].get(), sw, sh, dx, dy);
    shiftImage(maskModel.objectMask.get(), sw, sh, dx, dy);
    shiftImage(maskModel.edgeImage.get(), sw, sh, dx, dy);
    shiftImage(maskModel.windowImage.get(), sw, sh, dx, dy);
    for (int c = 0; c < channels; ++c) m.transform->forward(m.patternImage[c], m.patternSpectrum[c], sw, sh);
    return true;
}

}  // namespace ostrel
}  // namespace mq
