#pragma once

// Internal: the split of the element-wise spectral passes over the team lent to the caller.

#include <algorithm>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/ThreadTeam.h"

namespace mq {
namespace ostrel {
namespace detail {

/// Rows of a spectrum per task: a 256-row window gives 16 tasks, as many as the transforms' row
/// tiles, which a team of four or eight shares evenly.
constexpr int kSpectrumTileRows = 16;

/// fn(begin, end) for consecutive element ranges of kSpectrumTileRows rows each that cover the
/// width x height window's spectrum (FourierTransform::spectrumElements), split over the team
/// lent to the current thread. A range starts on a 64-byte line when the spectrum does, its rows
/// being whole lines.
template <typename Fn>
void forEachSpectrumTile(int width, int height, Fn&& fn) {
    const int stride = FourierTransform::spectrumStride(width);
    forEachTaskOnLentTeam((height + kSpectrumTileRows - 1) / kSpectrumTileRows, [&](int tile) {
        const int first = tile * kSpectrumTileRows;
        fn(first * stride, std::min(height, first + kSpectrumTileRows) * stride);
    });
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
