#pragma once

// Internal: moving an image's content by whole pixels, for the pattern and the mask alike.

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace mq {
namespace ostrel {
namespace detail {

/// Moves the content of a width x height image by (dx, dy) whole pixels. The strips the content
/// leaves behind keep their former values. Each pass copies every element from its source as
/// it was before the pass, which is what memmove does over overlapping ranges.
template <typename T>
inline void shiftImage(T* image, int width, int height, int dx, int dy) {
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

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
