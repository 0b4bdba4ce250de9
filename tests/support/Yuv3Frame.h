#pragma once

// Test frames in the engine's three-channel format, made from a pattern function.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/Frame.h"

namespace mq {
namespace testframes {

/// A "YUV3" frame: channel c of pixel i (row-major) holds pattern(i, c), called in that order.
template <typename Pattern>
mq::video::Frame yuv3Frame(uint32_t w, uint32_t h, Pattern pattern) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        for (int c = 0; c < 3; ++c) bytes[3 * i + c] = pattern(i, c);
    }
    return mq::video::Frame(w, h, mq::video::Fourcc::YUV3, static_cast<uint32_t>(bytes.size()), bytes.data());
}

}  // namespace testframes
}  // namespace mq
