#pragma once

// Internal: the values the configuration fields accept, one definition for initOstrel (which
// replaces a value outside them by its fallback), the parameter intake (which drops it) and the
// rectangle resize command.

#include <cstdint>

namespace mq {
namespace ostrel {
namespace detail {

struct ValueRange {
    int32_t low;
    int32_t high;
    // Wide, so that a sum formed in 64 bits is tested before it is narrowed.
    constexpr bool holds(int64_t value) const { return value >= low && value <= high; }
};

constexpr ValueRange kRectSideRange{16, 128};
constexpr ValueRange kLostModeOptionRange{0, 2};
constexpr ValueRange kFrameBufferSizeRange{2, 1024};
constexpr ValueRange kMaxFramesInLostModeRange{1, 2048};
constexpr ValueRange kNumChannelsRange{1, 3};

constexpr bool isWindowSide(int32_t value) { return value == 128 || value == 256; }

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
