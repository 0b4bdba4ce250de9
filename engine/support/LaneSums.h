#pragma once

// Internal: the lane sums of a correlation surface's rows, which the combination takes as it
// writes the rows and the peak search's sidelobe statistics read; each with a portable and a
// vector variant that give the same bits (kLaneSumIsas).

#include <cstddef>

#include "engine/support/KernelIsa.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {
namespace detail {

/// The variants of the sums, narrowest first.
constexpr KernelIsa kLaneSumIsas[] = {KernelIsa::Portable, KernelIsa::Sse2};

/// Accumulators of the sidelobe sums; element i of a run goes to lane i % kSumLanes.
constexpr std::size_t kSumLanes = 8;

/// sum: the elements of data[0 .. count), added in kSumLanes double-precision lanes combined
/// pairwise at the end. largest: the largest positive element, or 0 if there is none (NaN is
/// never taken). Returns false, touching nothing, when this build has no such variant.
bool laneSumWith(KernelIsa isa, const float* data, std::size_t count, double& sum, float& largest);

/// As laneSumWith, of the squared distances (e - centre)^2, the distance and its square each
/// rounded to single precision.
bool squaredLaneSumWith(KernelIsa isa, const float* data, std::size_t count, float centre, double& sum);

/// Per row of a surface (at most kMaxWindow rows), laneSumWith's sum and largest element of the
/// whole row: the peak search's first pass, which the combination makes as it writes the rows.
/// The combination's row tiles start at row firstTileRow and wrap round the end, and the peak
/// search's second pass tiles the rows alike, so that each thread reads the rows it wrote.
struct SurfaceRowSums {
    double sum[kMaxWindow];
    float largest[kMaxWindow];
    int firstTileRow;
};

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
