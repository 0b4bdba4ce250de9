#pragma once

// Internal: the correlation stage's element-wise loops, each compiled for the build's baseline
// and, on x86, for AVX2, chosen by LoopIsa. Both variants are the same source loop, and the build
// contracts no multiply-add, so they give the same bits; AVX2 takes twice the lanes through the
// divisions and the interleaved complex values.

#include <cstdint>

namespace mq {
namespace ostrel {
namespace detail {

enum class LoopIsa { Baseline, Avx2 };

/// True when this build has the variant and the processor runs it (Baseline always).
bool runsLoopIsa(LoopIsa isa);
/// The variant the engine uses: AVX2 where it runs, else the baseline. Checked once.
LoopIsa engineLoopIsa();

/// In place, each of n complex elements P of `spectrum` becomes conj(T / P), T the element of
/// `target`; a P of squared magnitude below 0.00001 is scaled by 100000 instead of divided,
/// which keeps an all-zero spectrum zero.
/// The variants below return false, touching nothing, when runsLoopIsa(isa) is false.
bool filterQuotientWith(LoopIsa isa, float* spectrum, const float* target, int n);

/// out = conj(a) * z over n complex elements.
bool conjugateProductWith(LoopIsa isa, const float* a, const float* z, float* out, int n);

/// dst[i] = (src[i] / 255 - 0.5) * window[i] for i below n.
bool normaliseRowWith(LoopIsa isa, const uint8_t* src, const float* window, float* dst, int n);

/// dst[j] = dst[j] * keep + src[j] * learn for j below n floats.
bool blendFloatsWith(LoopIsa isa, float* dst, const float* src, float keep, float learn, int n);

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
