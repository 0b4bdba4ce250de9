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
/// overflow; 0 for an unlisted format. A result above kMaxCapacity means the dimensions are
/// outside the supported range (the exact value is then not computed).
uint64_t frameCapacity(uint32_t width, uint32_t height, Fourcc fourcc);

/// Largest capacity a frame supports: capacities are 32-bit quantities.
constexpr uint64_t kMaxCapacity = UINT32_MAX;

/// Capacity of a listed format within the supported range, as a 32-bit count; false (and
/// nothing written) for an unlisted format or an out-of-range capacity.
bool supportedCapacity(uint32_t width, uint32_t height, Fourcc fourcc, uint32_t& capacity);

/// Number of bytes the frame's buffer is known to hold: the capacity for a listed format with
/// non-zero dimensions, otherwise only the valid byte count (a frame of an unlisted format may
/// keep an older, smaller buffer); 0 without a buffer. Every copy into a frame stays below it.
uint64_t provableBufferSize(const Frame& frame);

}  // namespace video
}  // namespace mq
