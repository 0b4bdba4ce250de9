#pragma once

// Internal: the colour of one pixel of a frame in any of the formats that carry colour.

#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// Reads a pixel's colour as R, G, B from the three-colour formats as they are and from the YUV
/// formats (4:4:4, 4:2:2 and 4:2:0, chroma laid out as the engine reads it) through BT.601's
/// studio-range conversion, the one video usually carries.
class PixelColour {
public:
    /// True for the formats with colour: "RGB3", "BGR3", "YUV3", "YUYV", "UYVY", "NV12", "NV21",
    /// "YU12", "YV12".
    static bool readable(mq::video::Fourcc fourcc);
    /// The colour of pixel (x, y), inside the frame, in `rgb`; false when the frame's bytes end
    /// before it.
    static bool at(const mq::video::Frame& frame, int x, int y, int rgb[3]);
};

}  // namespace ostrel
}  // namespace mq
