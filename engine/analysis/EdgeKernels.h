#pragma once

// Internal: the kernels of the object mask's grey window and edge map, each with a portable and
// a vector variant that give the same values (kEdgeKernelIsas).

#include <cstddef>
#include <cstdint>

#include "engine/support/KernelIsa.h"

namespace mq {
namespace ostrel {
namespace detail {

/// Widest row the kernels take: the largest search-window side.
constexpr int kEdgeRowCapacity = 256;

/// The variants of these kernels, narrowest first.
constexpr KernelIsa kEdgeKernelIsas[] = {KernelIsa::Portable, KernelIsa::Sse2};

/// Grey value of plane element i: the mean of the first Planes planes, rounded down; the plane
/// count is a template argument so that row loops carry no branch on the format.
template <int Planes>
uint32_t greyOf(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, std::size_t i) {
    if (Planes == 1) return p0[i];
    if (Planes == 2) return (p0[i] + p1[i]) / 2u;
    return (p0[i] + p1[i] + p2[i]) / 3u;
}

/// Blends count pixels of a frame row into the smoothed grey window: window[i] becomes
/// truncate(fma(g, 1 - 0.9f, window[i] * 0.9f)), g the greyOf of the first planeCount (1 .. 3)
/// of `planes` at i. Returns false, touching nothing, when this build has no such variant.
bool blendRowWith(KernelIsa isa, const uint8_t* const planes[3], int planeCount, int count, uint8_t* window);

/// Raw edge-density values of columns [begin, end) of one interior row, 1 <= begin and
/// end < kEdgeRowCapacity: (blur of `edge` + 2 * Sobel strength of `grey`) / 16, clamped to
/// 2 .. 255, into out[begin .. end). `grey` and `edge` point at the rows above, at and below;
/// columns begin - 1 .. end are read. `largest` takes in the largest value written. Returns
/// false, writing nothing, when this build has no such variant.
bool rawMapRowWith(KernelIsa isa, const uint8_t* const grey[3], const uint8_t* const edge[3], int begin, int end,
                   uint8_t* out, int& largest);

/// One row of a summed-area table: columnTotals[0 .. width) (each column's sum over the rows
/// above) takes in the bytes of `row`, and out[c] receives the sum of columnTotals[0 .. c].
/// Returns false, touching nothing, when this build has no such variant.
bool summedAreaRowWith(KernelIsa isa, const uint8_t* row, int width, int32_t* columnTotals, int32_t* out);

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
