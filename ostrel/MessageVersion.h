#pragma once

// Internal: the version bytes every tracker message carries after its type byte, the first two
// numbers of Ostrel::getVersion(). A decoder refuses a message with any other pair.

#include <cstdint>

namespace mq {
namespace ostrel {

constexpr uint8_t kMessageVersionMajor = 0x01;
constexpr uint8_t kMessageVersionMinor = 0x04;

}  // namespace ostrel
}  // namespace mq
