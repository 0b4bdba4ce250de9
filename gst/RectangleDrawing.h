#pragma once

// Internal: the tracking rectangle drawn into a raw video frame.

#include <cstdint>

#include <gst/video/video.h>

namespace mq {
namespace gstreamer {

struct Rgb {
    uint8_t r, g, b;
};

/// The colour of the rectangle in each mode, as orvalis_track draws it: green TRACKING, red
/// LOST, orange INERTIAL, blue STATIC, grey otherwise.
Rgb modeColour(uint32_t mode);

/// Draws the two-pixel outline of the width x height rectangle centred at (centreX, centreY)
/// into every component of a mapped, writable 8-bit frame (RGB, YUV or grey, packed, planar or
/// semi-planar), clipped to the frame. Chroma takes the colour at its own subsampled positions.
void drawRectangle(GstVideoFrame& frame, int centreX, int centreY, int width, int height, Rgb colour);

}  // namespace gstreamer
}  // namespace mq
