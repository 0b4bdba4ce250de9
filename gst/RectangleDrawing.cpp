/*
 * Draws a rectangle outline straight into the mapped planes of a video frame. The colour is
 * converted once to the frame's component values, then four filled strips form the edges. Each
 * strip is clipped to the frame in full-resolution pixels and only then scaled down to each
 * component's own grid, so the fill loops rely on receiving a non-empty range inside the frame.
 */
#include "gst/RectangleDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ostrel/Ostrel.h"

namespace mq {
namespace gstreamer {

namespace {

constexpr int kLineWidth = 2;

// Rounds before clamping; the bounds are long because std::clamp needs one type and lround returns
// long.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Component values of the colour in the frame's colour space: R, G, B; Y, U, V (BT.601, video
// range, which every YUV format here uses by default); or grey.
std::array<uint8_t, 3> componentValues(const GstVideoFrame& frame, Rgb c) {
    const GstVideoFormatInfo* info = frame.info.finfo;
    if (GST_VIDEO_FORMAT_INFO_IS_RGB(info)) return {c.r, c.g, c.b};
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    if (GST_VIDEO_FORMAT_INFO_IS_GRAY(info)) return {toByte(y), 0, 0};
    // Pure red (255, 0, 0) has y = 76.245 and becomes Y 81, U 90, V 240.
    return {toByte(16.0 + y * 219.0 / 255.0), toByte(128.0 + (c.b - y) / 1.772 * 224.0 / 255.0),
            toByte(128.0 + (c.r - y) / 1.402 * 224.0 / 255.0)};
}

// Fills the pixels [x0, x1) x [y0, y1) of component `comp`, in its own subsampled grid.
void fillComponent(GstVideoFrame& frame, int comp, int x0, int y0, int x1, int y1, uint8_t value) {
    const GstVideoFormatInfo* info = frame.info.finfo;
    const int wsub = GST_VIDEO_FORMAT_INFO_W_SUB(info, comp);
    const int hsub = GST_VIDEO_FORMAT_INFO_H_SUB(info, comp);
    auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, comp));
    const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, comp);
    const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, comp);
    // The last row and column are inclusive, so a partly covered chroma sample is filled too:
    // pixels 5 to 6 with a shift of 1 give samples 2 to 3, which span pixels 4 to 7.
    for (int y = y0 >> hsub; y <= (y1 - 1) >> hsub; ++y) {
        uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = x0 >> wsub; x <= (x1 - 1) >> wsub; ++x) row[x * pstride] = value;
    }
}

void fillRect(GstVideoFrame& frame, const std::array<uint8_t, 3>& values, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, GST_VIDEO_FRAME_WIDTH(&frame));
    y1 = std::min(y1, GST_VIDEO_FRAME_HEIGHT(&frame));
    // Needed before the inclusive loops: an empty range with x0 = x1 = 5 would still fill chroma
    // sample 2.
    if (x0 >= x1 || y0 >= y1) return;
    // Stops at three because values holds no more; a grey frame uses just the first.
    for (int c = 0; c < static_cast<int>(GST_VIDEO_FRAME_N_COMPONENTS(&frame)) && c < 3; ++c) {
        fillComponent(frame, c, x0, y0, x1, y1, values[c]);
    }
}

}  // namespace

Rgb modeColour(uint32_t mode) {
    using mq::ostrel::OstrelMode;
    switch (static_cast<OstrelMode>(mode)) {
        case OstrelMode::TRACKING: return {0, 220, 0};
        case OstrelMode::LOST: return {255, 0, 0};
        case OstrelMode::INERTIAL: return {255, 165, 0};
        case OstrelMode::STATIC: return {0, 160, 255};
        default: return {200, 200, 200};
    }
}

void drawRectangle(GstVideoFrame& frame, int centreX, int centreY, int width, int height, Rgb colour) {
    if (width <= 0 || height <= 0) return;
    const std::array<uint8_t, 3> values = componentValues(frame, colour);
    // Halves round down: width 5 centred at 10 covers 8 to 12, width 4 covers 8 to 11.
    const int left = centreX - width / 2;
    const int top = centreY - height / 2;
    const int right = left + width;
    const int bottom = top + height;
    // Strips are clipped separately, so an edge outside the frame vanishes instead of sliding to
    // the border.
    fillRect(frame, values, left, top, right, top + kLineWidth);
    fillRect(frame, values, left, bottom - kLineWidth, right, bottom);
    fillRect(frame, values, left, top, left + kLineWidth, bottom);
    fillRect(frame, values, right - kLineWidth, top, right, bottom);
}

}  // namespace gstreamer
}  // namespace mq
