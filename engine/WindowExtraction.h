#pragma once

// Internal: the normalised, windowed copy of a frame region into a working image, shared by the
// pattern preparation and the correlation stage.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {

/// Frame columns [x0, x1) and rows [y0, y1); frame pixel (X, Y) lands on working column
/// X + offsetX, row Y + offsetY. Empty when either range is.
struct FrameRegion {
    int x0;
    int x1;
    int y0;
    int y1;
    int offsetX;
    int offsetY;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

/// The part of the unclipped rectangle [left, left + width) x [top, top + height) that lies in a
/// frameWidth x frameHeight frame. The arguments are wide so that no caller position, however
/// far outside the frame, can overflow; a non-empty region is always small.
inline FrameRegion clipToFrame(int64_t left, int64_t top, int64_t width, int64_t height,
                               int frameWidth, int frameHeight, int64_t offsetX, int64_t offsetY) {
    const int64_t x0 = std::max<int64_t>(0, left);
    const int64_t x1 = std::min<int64_t>(left + width, frameWidth);
    const int64_t y0 = std::max<int64_t>(0, top);
    const int64_t y1 = std::min<int64_t>(top + height, frameHeight);
    if (x0 >= x1 || y0 >= y1) return FrameRegion{0, 0, 0, 0, 0, 0};
    return FrameRegion{static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0),
                       static_cast<int>(y1), static_cast<int>(offsetX), static_cast<int>(offsetY)};
}

/// The plane of channel c in ring slot trackingBufferIndex, or null when no such plane exists.
inline const uint8_t* trackedPlane(const LumoCore& core, int c) {
    const int slot = core.params.trackingBufferIndex;
    if (core.frameBuffer[c] == nullptr || slot < 0 || slot >= core.params.frameBufferSize) return nullptr;
    return core.frameBuffer[c][slot];
}

/// out[i] = (p / 255 - 0.5) * hann[i] over the region, i the working index; other elements of
/// out are left as they are.
inline void extractNormalised(const uint8_t* plane, int frameWidth, const FrameRegion& region,
                              const float* hann, int sw, float* out) {
    const int count = region.x1 - region.x0;
    for (int y = region.y0; y < region.y1; ++y) {
        const uint8_t* src = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(frameWidth) + region.x0;
        const std::size_t base = static_cast<std::size_t>(y + region.offsetY) * static_cast<std::size_t>(sw) +
                                 static_cast<std::size_t>(region.x0 + region.offsetX);
        const float* window = hann + base;
        float* dst = out + base;
#pragma omp simd
        for (int i = 0; i < count; ++i) dst[i] = (static_cast<float>(src[i]) / 255.0f - 0.5f) * window[i];
    }
}

}  // namespace ostrel
}  // namespace mq
