#pragma once

// Internal: the normalised, windowed copy of a frame region into a working image, shared by the
// pattern preparation and the correlation stage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/correlation/ElementKernels.h"
#include "engine/support/WindowGeometry.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {
namespace detail {

/// Writes all sw x sh elements of out: (p / 255 - 0.5) * hann[i] over the region, i the
/// working index, and zero elsewhere (everywhere when there is no plane). Each element is
/// written once, which saves a separate clearing pass over the image. The rows are split in
/// tiles.
inline void extractNormalised(const uint8_t* plane, int frameWidth, const FrameRegion& region,
                              const float* hann, int sw, int sh, float* out) {
    const std::size_t stride = static_cast<std::size_t>(sw);
    const bool none = plane == nullptr || region.empty();
    const int rowBegin = none ? 0 : region.y0 + region.offsetY;
    const int rowEnd = none ? 0 : region.y1 + region.offsetY;
    const int left = region.x0 + region.offsetX;
    const int count = region.x1 - region.x0;
    const int right = left + count;
    forEachRowTile(0, sh, [&](int, int tileFirst, int tileEnd) {
        for (int row = tileFirst; row < tileEnd; ++row) {
            float* dst = out + static_cast<std::size_t>(row) * stride;
            if (row < rowBegin || row >= rowEnd) {
                std::memset(dst, 0, stride * sizeof(float));
                continue;
            }
            const uint8_t* src = plane +
                                 static_cast<std::size_t>(row - region.offsetY) * static_cast<std::size_t>(frameWidth) +
                                 region.x0;
            const float* window = hann + static_cast<std::size_t>(row) * stride;
            std::memset(dst, 0, static_cast<std::size_t>(left) * sizeof(float));
            normaliseRowWith(engineIsa(kElementLoopIsas), src, window + left, dst + left, count);
            std::memset(dst + right, 0, static_cast<std::size_t>(sw - right) * sizeof(float));
        }
    });
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
