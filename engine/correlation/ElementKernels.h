#pragma once

// Internal: the correlation stage's element-wise loops, each compiled for the build's baseline
// (KernelIsa::Portable) and, on x86, for AVX2. Both variants are the same source loop, and the build
// contracts no multiply-add, so they give the same bits; AVX2 takes twice the lanes through the
// divisions and the interleaved complex values.

#include <cstdint>

#include "engine/support/KernelIsa.h"

namespace mq {
namespace ostrel {
namespace detail {

/// The variants of the element-wise loops, narrowest first.
constexpr KernelIsa kElementLoopIsas[] = {KernelIsa::Portable, KernelIsa::Avx2};

/// In place, each of n complex elements P of `spectrum` becomes conj(T / P), T the element of
/// `target`; a P of squared magnitude below 0.00001 is scaled by 100000 instead of divided,
/// which keeps an all-zero spectrum zero.
/// The variants below return false, touching nothing, when isa is not one of kElementLoopIsas
/// that this build has and the processor runs.
bool filterQuotientWith(KernelIsa isa, float* spectrum, const float* target, int n);

/// out = conj(a) * z over n complex elements.
bool conjugateProductWith(KernelIsa isa, const float* a, const float* z, float* out, int n);

/// dst[i] = (src[i] / 255 - 0.5) * window[i] for i below n.
bool normaliseRowWith(KernelIsa isa, const uint8_t* src, const float* window, float* dst, int n);

/// dst[j] = dst[j] * keep + src[j] * learn for j below n floats.
bool blendFloatsWith(KernelIsa isa, float* dst, const float* src, float keep, float learn, int n);

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
