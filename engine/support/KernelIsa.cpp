/*
 * Settles Portable and SSE2 from build-time macros, and the wider x86 sets by a run-time query
 * whose answer a function-local static keeps for later calls.
 */
#include "engine/support/KernelIsa.h"

namespace mq {
namespace ostrel {
namespace detail {

bool runsKernelIsa(KernelIsa isa) {
    switch (isa) {
        case KernelIsa::Portable:
            return true;
        case KernelIsa::Sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case KernelIsa::Ssse3: {
#if defined(__x86_64__) || defined(__i386__)
            static const bool ssse3 = [] {
                // Must precede the query, whose data may not be set up yet if a static initialiser
                // calls this.
                __builtin_cpu_init();
                return __builtin_cpu_supports("ssse3") != 0;
            }();
            return ssse3;
#else
            return false;
#endif
        }
        case KernelIsa::Avx2: {
#if defined(__x86_64__) || defined(__i386__)
            static const bool avx2 = [] {
                __builtin_cpu_init();
                return __builtin_cpu_supports("avx2") != 0;
            }();
            return avx2;
#else
            return false;
#endif
        }
    }
    // Reached only by a value outside the enumerators, since every case returns.
    return false;
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
