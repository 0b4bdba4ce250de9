#pragma once

// The integer a tracker makes of a float argument, computed independently of the code under
// test: truncation toward zero, saturating at the int32 range, NaN as 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace mq {
namespace fuzz {

inline int32_t truncated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace fuzz
}  // namespace mq
