#pragma once

#include <cstdint>

#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {
namespace detail {

/// Decodes a parameter-change or command message and performs it through `target`'s own
/// (virtual) setParam or executeCommand, so that a derived or wrapping tracker sees the decoded
/// request; false when the message does not decode or is refused.
bool dispatchMessage(Ostrel& target, const uint8_t* data, int size);

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
