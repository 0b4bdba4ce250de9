#pragma once

// The pixel formats and their buffer capacities as the frame documents them, computed in 64
// bits, so that the fuzz targets can judge the code under test independently of it.

#include <cstdint>

#include "video/Frame.h"

namespace mq {
namespace fuzz {

constexpr video::Fourcc kListedFormats[] = {
    video::Fourcc::NV12, video::Fourcc::NV21, video::Fourcc::YU12, video::Fourcc::YV12, video::Fourcc::RGB3,
    video::Fourcc::BGR3, video::Fourcc::YUV3, video::Fourcc::YUYV, video::Fourcc::UYVY, video::Fourcc::GRAY,
    video::Fourcc::H264, video::Fourcc::HEVC, video::Fourcc::JPEG};

inline bool isListed(video::Fourcc f) {
    for (video::Fourcc known : kListedFormats) {
        if (known == f) return true;
    }
    return false;
}

inline bool isCompressed(video::Fourcc f) {
    return f == video::Fourcc::H264 || f == video::Fourcc::HEVC || f == video::Fourcc::JPEG;
}

/// Capacity of a listed format; 0 for an unlisted one.
inline uint64_t capacityOf(uint32_t w, uint32_t h, video::Fourcc f) {
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    switch (f) {
    case video::Fourcc::NV12:
    case video::Fourcc::NV21:
    case video::Fourcc::YU12:
    case video::Fourcc::YV12:
        return static_cast<uint64_t>(w) * (h + static_cast<uint64_t>(h / 2));
    case video::Fourcc::RGB3:
    case video::Fourcc::BGR3:
    case video::Fourcc::YUV3:
        return pixels * 3;
    case video::Fourcc::YUYV:
    case video::Fourcc::UYVY:
        return pixels * 2;
    case video::Fourcc::GRAY:
        return pixels;
    case video::Fourcc::H264:
    case video::Fourcc::HEVC:
    case video::Fourcc::JPEG:
        return pixels * 4;
    default:
        return 0;
    }
}

}  // namespace fuzz
}  // namespace mq
