#pragma once

// Internal: splitting one frame of an uncompressed format into the engine's 8-bit planes.

#include <cstdint>

#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// Writes channels 0 .. numChannels - 1 of `frame` into planes[c], each width x height bytes
/// ("GRAY" writes channel 0 only). Only the first `frame.size` bytes of `frame.data` are read;
/// positions the layout needs at or beyond them read as 0. Planes of the channels not written
/// keep their contents. Returns false, writing nothing, for a format outside
/// "GRAY", "YUV3", "RGB3", "BGR3", "YUYV", "UYVY", "NV12", "NV21", "YU12" and "YV12".
bool convertToPlanes(const mq::video::Frame& frame, uint8_t* const planes[3], int numChannels);

}  // namespace ostrel
}  // namespace mq
