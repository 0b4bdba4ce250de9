#pragma once

// Internal: the instruction sets that the hand-written kernels of the analysis passes come in.

namespace mq {
namespace ostrel {
namespace detail {

/// Plain C++ everywhere, SSE2 on x86; every kernel gives the same values in both.
enum class KernelIsa { Portable, Sse2 };

/// The variant the engine runs: SSE2 where the build targets it.
#if defined(__SSE2__)
constexpr KernelIsa kEngineKernelIsa = KernelIsa::Sse2;
#else
constexpr KernelIsa kEngineKernelIsa = KernelIsa::Portable;
#endif

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
