#pragma once

#include <array>
#include <cstdint>

namespace mq {
namespace tools {

constexpr int kModeCount = 5;

/// The mode's name as the tracker's interface spells it; "UNKNOWN" for a value outside 0 to 4.
inline const char* modeName(uint32_t mode) {
    constexpr std::array<const char*, kModeCount> names{"FREE", "TRACKING", "LOST", "INERTIAL", "STATIC"};
    return mode < names.size() ? names[mode] : "UNKNOWN";
}

}  // namespace tools
}  // namespace mq
