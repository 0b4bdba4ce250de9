#pragma once

// Internal: where the tracking rectangle lies in the search window, and which part of a window
// (or of any rectangle placed on a frame) lies in the frame.

#include <algorithm>
#include <cstdint>

#include "engine/support/Channels.h"
#include "ostrel/OstrelParams.h"

namespace mq {
namespace ostrel {

/// Largest search window side; every image buffer is allocated once at kMaxWindow x kMaxWindow.
constexpr int kMaxWindow = 256;
constexpr int kImageCapacity = kMaxWindow * kMaxWindow;

/// The search window as the passes see it: the planes of the tracked ring slot (null where the
/// ring has none), the frame and window sizes, the channels in use, whether a frame's work may
/// spread over a thread team, and the raised-cosine window of the window size.
struct SearchWindow {
    const uint8_t* plane[kChannels];
    int frameWidth;
    int frameHeight;
    int width;
    int height;
    int channels;
    bool multipleThreads;
    const float* hann;
};

namespace detail {

/// Columns [c0, c1) and rows [r0, r1) of the rectangle centred in the window.
struct RectRegion {
    int c0, c1, r0, r1;
};

inline RectRegion centredRect(const OstrelParams& p) {
    const int c0 = (p.searchWindowWidth - p.rectWidth) / 2;
    const int r0 = (p.searchWindowHeight - p.rectHeight) / 2;
    return {c0, c0 + p.rectWidth, r0, r0 + p.rectHeight};
}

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

/// The part of the frame that the window centred at (x, y) covers, frame pixel (X, Y) on window
/// pixel (X - x + width / 2, Y - y + height / 2). The bounds are formed in 64 bits, the centre
/// being a caller's int.
inline FrameRegion windowRegion(const SearchWindow& window, int x, int y) {
    const int64_t left = static_cast<int64_t>(x) - window.width / 2;
    const int64_t top = static_cast<int64_t>(y) - window.height / 2;
    return clipToFrame(left, top, window.width, window.height, window.frameWidth, window.frameHeight, -left, -top);
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
