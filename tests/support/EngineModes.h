#pragma once

// The mode values as the record holds them, for comparisons with OstrelParams::mode.

#include <cstdint>

#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {
namespace modes {

constexpr uint32_t kFree = static_cast<uint32_t>(OstrelMode::FREE);
constexpr uint32_t kTracking = static_cast<uint32_t>(OstrelMode::TRACKING);
constexpr uint32_t kLost = static_cast<uint32_t>(OstrelMode::LOST);
constexpr uint32_t kInertial = static_cast<uint32_t>(OstrelMode::INERTIAL);
constexpr uint32_t kStatic = static_cast<uint32_t>(OstrelMode::STATIC);

}  // namespace modes
}  // namespace ostrel
}  // namespace mq
