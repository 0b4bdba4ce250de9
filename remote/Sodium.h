#pragma once

// Internal: libsodium picks its fastest implementations and seeds its generator once, before
// the first use; every user of it in the remote control calls this first.

#include <cstdlib>

#include <sodium.h>

namespace mq {
namespace remote {

inline void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
}

}  // namespace remote
}  // namespace mq
