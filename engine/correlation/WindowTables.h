#pragma once

// Internal: the tables that depend on the search window's size alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {

/// Made anew for every window size by prepare: the raised-cosine window (`capacity` floats), the
/// spectrum the filter maps a match to (2 * capacity floats), and per axis the shift from the
/// transform's origin to the window centre and back. Zero-filled once on construction, so that no
/// order of the engine's operations reads memory never written.
struct WindowTables {
    explicit WindowTables(std::size_t capacity) : hannWindow(capacity), targetSpectrum(2 * capacity) {
        hannWindow.zero(0, hannWindow.count());
        targetSpectrum.zero(0, targetSpectrum.count());
    }

    /// The tables of a sw x sh window, the target spectrum through `transform`, which is prepared
    /// for that size (WindowTables.cpp).
    void prepare(int sw, int sh, const FourierTransform& transform);

    AlignedBuffer<float> hannWindow;
    AlignedBuffer<float> targetSpectrum;
    int32_t shiftTableX[kMaxWindow]{};
    int32_t shiftTableY[kMaxWindow]{};
    int32_t inverseShiftTableX[kMaxWindow]{};
    int32_t inverseShiftTableY[kMaxWindow]{};
};

}  // namespace ostrel
}  // namespace mq
