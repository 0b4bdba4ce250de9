#pragma once

#include <cstdint>

#include "ostrel/Ostrel.h"

namespace mq {
namespace tools {

constexpr int kModeCount = 5;

/// The name of a record's mode (ostrel::modeName); "UNKNOWN" for a value outside 0 to 4.
inline const char* modeName(uint32_t mode) { return ostrel::modeName(static_cast<ostrel::OstrelMode>(mode)); }

}  // namespace tools
}  // namespace mq
