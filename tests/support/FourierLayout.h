#pragma once

// Test helpers for spectra in a backend's layout (full, or only columns 0 .. width / 2), so that
// a test can state its expectations on the full spectrum whichever layout the build uses.

#include <complex>
#include <cstddef>
#include <vector>

#include "engine/fourier/FourierTransform.h"

namespace mq {
namespace ostrel {
namespace fixture {

/// Floats a width x height spectrum holds in `transform`'s layout.
inline std::size_t spectrumFloats(const FourierTransform& transform, int width, int height) {
    return 2 * static_cast<std::size_t>(transform.spectrumColumns(width)) * static_cast<std::size_t>(height);
}

/// Element (row, column) of the full spectrum of a real width x height image held in
/// `transform`'s layout: a column the layout leaves out is the conjugate of its mirror element.
inline std::complex<float> fullSpectrumElement(const FourierTransform& transform, const float* spectrum, int width,
                                               int height, int row, int column) {
    const int columns = transform.spectrumColumns(width);
    if (column < columns) {
        const std::size_t i = static_cast<std::size_t>(row) * columns + column;
        return {spectrum[2 * i], spectrum[2 * i + 1]};
    }
    const std::size_t mirror =
        static_cast<std::size_t>((height - row) % height) * columns + static_cast<std::size_t>(width - column);
    return {spectrum[2 * mirror], -spectrum[2 * mirror + 1]};
}

/// The whole full spectrum, row-major, of a spectrum held in `transform`'s layout.
inline std::vector<std::complex<float>> fullSpectrum(const FourierTransform& transform, const float* spectrum,
                                                     int width, int height) {
    std::vector<std::complex<float>> full;
    full.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int k = 0; k < height; ++k) {
        for (int l = 0; l < width; ++l) full.push_back(fullSpectrumElement(transform, spectrum, width, height, k, l));
    }
    return full;
}

/// Writes a full row-major spectrum into `out` in `transform`'s layout.
inline void storeSpectrum(const FourierTransform& transform, const std::vector<std::complex<float>>& full,
                          int width, int height, float* out) {
    const int columns = transform.spectrumColumns(width);
    for (int k = 0; k < height; ++k) {
        for (int l = 0; l < columns; ++l) {
            const std::complex<float> e = full[static_cast<std::size_t>(k) * width + l];
            const std::size_t i = static_cast<std::size_t>(k) * columns + l;
            out[2 * i] = e.real();
            out[2 * i + 1] = e.imag();
        }
    }
}

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
