#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace mq {
namespace ostrel {
namespace detail {

/// Truncation toward zero of a caller's float; beyond the int range the nearest bound, NaN 0.
/// A plain cast is undefined for those values.
inline int32_t saturateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

/// Narrows a wide integer result to the int range (nearest bound).
inline int32_t saturateToInt(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
