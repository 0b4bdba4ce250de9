#pragma once

// Internal: the planes of the tracked ring slot that the object mask's grey window is made from.

#include <cstdint>

#include "engine/support/Channels.h"
#include "engine/support/WindowGeometry.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {
namespace detail {

/// How many planes the grey value averages: colour frames keep R, G, B in separate planes
/// (one plane already holds the grey conversion when only one channel is in use); every other
/// format carries luma or grey in plane 0.
inline int greyPlaneCount(const SearchWindow& window, mq::video::Fourcc format) {
    if (format == mq::video::Fourcc::RGB3 || format == mq::video::Fourcc::BGR3) {
        if (window.channels == 2) return 2;
        if (window.channels == 3) return 3;
    }
    return 1;
}

/// The planes of the tracked slot that the grey value reads (null beyond `count`).
struct GreyPlanes {
    const uint8_t* plane[kChannels];
    int count;
};

/// False when the tracked slot has no such planes (no ring, or a slot outside it).
inline bool greyPlanes(const SearchWindow& window, mq::video::Fourcc format, GreyPlanes& planes) {
    planes.count = greyPlaneCount(window, format);
    for (int c = 0; c < kChannels; ++c) planes.plane[c] = nullptr;
    for (int c = 0; c < planes.count; ++c) {
        planes.plane[c] = window.plane[c];
        if (planes.plane[c] == nullptr) return false;
    }
    return true;
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
