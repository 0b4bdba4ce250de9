#pragma once

namespace mq {
namespace ostrel {

/// Colour channels the engine keeps state for, whatever numChannels is in use.
constexpr int kChannels = 3;

}  // namespace ostrel
}  // namespace mq
