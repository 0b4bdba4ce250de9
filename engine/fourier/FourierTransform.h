#pragma once

#include <memory>

namespace mq {
namespace ostrel {

/// The engine's only door to discrete Fourier transforms. Images are row-major with no row gap.
/// Spectra are row-major complex images of interleaved (re, im) floats, `height` rows of
/// spectrumColumns(width) columns with no row gap: either the full spectrum or, the spectrum of a
/// real image being conjugate-symmetric, only its columns 0 .. width / 2, which determine the
/// rest. Every spectral pass of the engine works element by element, so it runs on whichever
/// layout the backend keeps. Both calls are safe to run concurrently on distinct buffers;
/// buffers are 64-byte aligned engine buffers. While a thread team is lent to the calling thread
/// (ThreadTeam::Lend), the calls split their row and column passes over it; their results are
/// the same, bit for bit, whatever the team.
class FourierTransform {
public:
    virtual ~FourierTransform() = default;

    /// Makes later calls for this size cheap; run outside the per-frame path.
    virtual void prepare(int width, int height) = 0;
    /// Columns of a spectrum of a width-column image: width (full) or width / 2 + 1 (half).
    virtual int spectrumColumns(int width) const = 0;
    /// Unscaled spectrum of a real width x height image.
    virtual void forward(const float* image, float* spectrum, int width, int height) const = 0;
    /// forward for an image known to be zero outside rows firstRow .. endRow - 1: the same
    /// spectrum, bit for bit, without transforming the zero rows. By default a plain forward.
    virtual void forwardNonzeroRows(const float* image, float* spectrum, int width, int height, int /*firstRow*/,
                                    int /*endRow*/) const {
        forward(image, spectrum, width, height);
    }
    /// Real inverse of a conjugate-symmetric spectrum, scaled by 1 / (width * height).
    /// The spectrum is left unchanged.
    virtual void inverse(const float* spectrum, float* image, int width, int height) const = 0;
    /// inverse when only rows firstRow .. endRow - 1 of the image are wanted: those rows hold the
    /// inverse's bits, the others zero. By default a plain inverse with the other rows cleared.
    virtual void inverseRows(const float* spectrum, float* image, int width, int height, int firstRow,
                             int endRow) const;
};

namespace detail {
/// Zeroes the rows of a width x height image outside firstRow .. endRow - 1.
void clearRowsOutside(float* image, int width, int height, int firstRow, int endRow);
}  // namespace detail

/// The OpenCV implementation (cv::dft / cv::idft over headers on the caller's buffers), full
/// spectra.
std::unique_ptr<FourierTransform> makeOpenCvTransform();

/// The FFTW implementation (window sides 128 or 256), half spectra; built only with
/// ORVALIS_FFT=fftw.
std::unique_ptr<FourierTransform> makeFftwTransform();

/// The backend chosen when the library was configured.
std::unique_ptr<FourierTransform> makeDefaultTransform();

}  // namespace ostrel
}  // namespace mq
