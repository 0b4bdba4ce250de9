#pragma once

// Test helpers for spectra in the transforms' layout (columns 0 .. width / 2 in rows padded to
// spectrumStride(width) elements), so that a test can state its expectations on the full
// spectrum, or on the value-holding elements alone, without indexing the layout itself.

#include <complex>
#include <cstddef>
#include <vector>

#include "engine/fourier/FourierTransform.h"

namespace mq {
namespace ostrel {
namespace fixture {

/// Floats a width x height spectrum occupies, row padding included.
inline std::size_t spectrumFloats(const FourierTransform& transform, int width, int height) {
    return 2 * static_cast<std::size_t>(transform.spectrumStride(width)) * static_cast<std::size_t>(height);
}

/// Index of element (row, column) of a spectrum, column below spectrumColumns(width).
inline std::size_t spectrumIndex(const FourierTransform& transform, int width, int row, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(transform.spectrumStride(width)) +
           static_cast<std::size_t>(column);
}

/// The value-holding floats of a width x height spectrum, row by row, without the padding.
inline std::vector<float> spectrumValues(const FourierTransform& transform, const float* spectrum, int width,
                                         int height) {
    std::vector<float> values;
    const int columns = transform.spectrumColumns(width);
    values.reserve(2 * static_cast<std::size_t>(columns) * static_cast<std::size_t>(height));
    for (int k = 0; k < height; ++k) {
        const float* row = spectrum + 2 * spectrumIndex(transform, width, k, 0);
        values.insert(values.end(), row, row + 2 * columns);
    }
    return values;
}

/// Sets every padding float of a width x height spectrum to `value`, leaving the values as they are.
inline void fillPadding(const FourierTransform& transform, float* spectrum, int width, int height, float value) {
    const int columns = transform.spectrumColumns(width);
    const int stride = transform.spectrumStride(width);
    for (int k = 0; k < height; ++k) {
        float* row = spectrum + 2 * spectrumIndex(transform, width, k, 0);
        for (int j = 2 * columns; j < 2 * stride; ++j) row[j] = value;
    }
}

/// Element (row, column) of the full spectrum of a real width x height image held in
/// `transform`'s layout: a column the layout leaves out is the conjugate of its mirror element.
inline std::complex<float> fullSpectrumElement(const FourierTransform& transform, const float* spectrum, int width,
                                               int height, int row, int column) {
    if (column < transform.spectrumColumns(width)) {
        const std::size_t i = spectrumIndex(transform, width, row, column);
        return {spectrum[2 * i], spectrum[2 * i + 1]};
    }
    const std::size_t mirror = spectrumIndex(transform, width, (height - row) % height, width - column);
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

/// Writes a full row-major spectrum into `out` in `transform`'s layout; the padding is left as
/// it was.
inline void storeSpectrum(const FourierTransform& transform, const std::vector<std::complex<float>>& full,
                          int width, int height, float* out) {
    const int columns = transform.spectrumColumns(width);
    for (int k = 0; k < height; ++k) {
        for (int l = 0; l < columns; ++l) {
            const std::complex<float> e = full[static_cast<std::size_t>(k) * width + l];
            const std::size_t i = spectrumIndex(transform, width, k, l);
            out[2 * i] = e.real();
            out[2 * i + 1] = e.imag();
        }
    }
}

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
