#pragma once

// Internal: splitting one frame of an uncompressed format into the engine's 8-bit planes.

#include <cstddef>
#include <cstdint>

#include "engine/support/KernelIsa.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// Writes channels 0 .. numChannels - 1 of `frame` into planes[c], each width x height bytes
/// ("GRAY" writes channel 0 only). Only the first `frame.size` bytes of `frame.data` are read;
/// positions the layout needs at or beyond them read as 0. Planes of the channels not written
/// keep their contents. Returns false, writing nothing, for a format outside
/// "GRAY", "YUV3", "RGB3", "BGR3", "YUYV", "UYVY", "NV12", "NV21", "YU12" and "YV12". A large
/// frame's rows are split in bands over the team lent to the calling thread (ThreadTeam::Lend),
/// if any: the same planes, whatever the team.
bool convertToPlanes(const mq::video::Frame& frame, uint8_t* const planes[3], int numChannels);

/// The variants of the three-byte split ("YUV3", and "RGB3"/"BGR3" with two or three channels):
/// plain C++ everywhere, byte shuffles on x86. convertToPlanes runs the widest that runs here;
/// all give the same bytes.
constexpr detail::KernelIsa kTripletSplitIsas[] = {detail::KernelIsa::Portable, detail::KernelIsa::Ssse3};

/// Byte c of each of the `count` three-byte pixels at `src` into planes[c], for the first
/// numChannels channels (as in convertToPlanes, at least 1 and at most 3), with the variant for
/// `isa`. Reads exactly 3 * count bytes and writes exactly count bytes of each plane. Returns
/// false, writing nothing, when this build has no such variant or the processor cannot run it
/// ("Portable" always runs).
bool splitTripletsWith(detail::KernelIsa isa, const uint8_t* src, std::size_t count, uint8_t* const planes[3],
                       int numChannels);

}  // namespace ostrel
}  // namespace mq
