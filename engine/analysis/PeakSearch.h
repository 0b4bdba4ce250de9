#pragma once

// Internal: the peak of a correlation surface and its peak-to-sidelobe ratio.

#include "engine/support/LaneSums.h"

namespace mq {
namespace ostrel {

/// The largest element of the width x height surface (row-major): its column and row in x and y,
/// its value in `value`, and the peak-to-sidelobe ratio as the result. A surface is at most
/// kMaxWindow rows, the largest window; a taller one gives 0s as an empty one does.
float findCorrelationMaximum(const float* surface, int width, int height, int& x, int& y, float& value);
/// The same, from the sums of the surface's rows as the combination made them.
float findCorrelationMaximum(const float* surface, const detail::SurfaceRowSums& rowSums, int width, int height,
                             int& x, int& y, float& value);

}  // namespace ostrel
}  // namespace mq
