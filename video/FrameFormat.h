#pragma once

// Internal: buffer capacities of the pixel formats.

#include <cstdint>

#include "video/Frame.h"

namespace mq {
namespace video {

/// True for the thirteen formats a frame can hold.
bool isListedFormat(Fourcc fourcc);

/// True for "H264", "HEVC" and "JPEG".
bool isCompressedFormat(Fourcc fourcc);

/// Buffer capacity in bytes of a width x height frame of a listed format, computed without
/// overflow; 0 for an unlisted format. Compare with kMaxCapacity before allocating.
uint64_t frameCapacity(uint32_t width, uint32_t height, Fourcc fourcc);

/// Largest capacity a frame supports: capacities are 32-bit quantities.
constexpr uint64_t kMaxCapacity = UINT32_MAX;

}  // namespace video
}  // namespace mq
