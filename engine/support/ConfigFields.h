#pragma once

// Internal: the configuration fields that accept only some values, one entry each with the
// values it accepts and the fallback beside them. The constructor starts from the fallbacks,
// initOstrel replaces a value it does not accept by the fallback, the parameter intake drops
// it, and the rectangle resize command keeps the rectangle side within it.

#include <cstdint>

namespace mq {
namespace ostrel {
namespace detail {

struct ConfigField {
    int32_t low;
    int32_t high;
    int32_t fallback;
    bool endsOnly;  // only `low` and `high` themselves, nothing between

    // Wide, so that a sum formed in 64 bits is tested before it is narrowed.
    constexpr bool accepts(int64_t value) const {
        return endsOnly ? value == low || value == high : value >= low && value <= high;
    }
    constexpr int32_t acceptedOr(int32_t value) const { return accepts(value) ? value : fallback; }
};

constexpr ConfigField kSearchWindowSide{128, 256, 256, true};
constexpr ConfigField kRectSide{16, 128, 72, false};
constexpr ConfigField kLostModeOption{0, 2, 0, false};
constexpr ConfigField kFrameBufferSize{2, 1024, 2, false};
constexpr ConfigField kMaxFramesInLostMode{1, 2048, 256, false};
constexpr ConfigField kNumChannels{1, 3, 3, false};

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
