#pragma once

// Internal: the correlation surface a frame's analysis searches.

#include <cstddef>

#include "engine/support/AlignedBuffer.h"
#include "engine/support/LaneSums.h"

namespace mq {
namespace ostrel {

/// The combined, centred surface of the latest correlation (`capacity` floats, zero-filled once
/// on construction) and the sums of its rows the peak search starts from.
struct SurfaceBuffers {
    explicit SurfaceBuffers(std::size_t capacity) : values(capacity) { values.zero(0, values.count()); }

    AlignedBuffer<float> values;
    detail::SurfaceRowSums rowSums{};
};

}  // namespace ostrel
}  // namespace mq
