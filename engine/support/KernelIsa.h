#pragma once

// Internal: the one selector of the hand-written kernels' instruction sets. A kernel family
// lists the variants it comes in (narrowest first, Portable first of all); the engine runs the
// widest of them that the processor runs, and the tests compare each one that runs, bit for bit,
// with the portable one.

#include <cstddef>

namespace mq {
namespace ostrel {
namespace detail {

/// Portable is plain C++ compiled for the build's baseline; the others are written for (or
/// compiled for) that instruction set. Every variant of a kernel gives the same bits.
enum class KernelIsa { Portable, Sse2, Ssse3, Avx2 };

/// True when this processor runs isa's instructions: Portable always, SSE2 where the build
/// targets it, SSSE3 and AVX2 on an x86 processor that reports them (asked once).
bool runsKernelIsa(KernelIsa isa);

/// The variant the engine runs of a family with these variants, narrowest first: the widest
/// that runs here.
template <std::size_t N>
KernelIsa engineIsa(const KernelIsa (&variants)[N]) {
    KernelIsa chosen = KernelIsa::Portable;
    for (KernelIsa isa : variants) {
        if (runsKernelIsa(isa)) chosen = isa;
    }
    return chosen;
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
