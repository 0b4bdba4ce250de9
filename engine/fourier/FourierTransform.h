#pragma once

#include <memory>

namespace mq {
namespace ostrel {

/// The engine's only door to discrete Fourier transforms. Images are row-major with no row gap.
/// Spectra are row-major complex images of interleaved (re, im) floats: `height` rows, each of
/// spectrumStride(width) elements of which the first spectrumColumns(width) hold columns
/// 0 .. width / 2 of the spectrum (the spectrum of a real image is conjugate-symmetric, so they
/// determine the rest). The row's other elements pad it to whole 64-byte lines, so that column
/// passes split over threads never share a line: they hold no values, the transforms never read
/// them, and the engine's element-wise spectral passes may run over them (spectrumElements) as
/// long as they keep them finite (zeroed buffers stay zero). Both calls are safe to run
/// concurrently on distinct buffers; buffers are 64-byte aligned engine buffers. While a thread
/// team is lent to the calling thread (ThreadTeam::Lend), the calls split their row and column
/// passes over it; their results are the same, bit for bit, whatever the team.
class FourierTransform {
public:
    virtual ~FourierTransform() = default;

    /// Makes later calls for this size cheap; run outside the per-frame path.
    virtual void prepare(int width, int height) = 0;
    /// Columns of a spectrum of a width-column image that hold values: width / 2 + 1.
    static constexpr int spectrumColumns(int width) { return width / 2 + 1; }
    /// Elements from one spectrum row to the next: spectrumColumns rounded up to whole lines.
    static constexpr int spectrumStride(int width) {
        return (spectrumColumns(width) + kLineElements - 1) / kLineElements * kLineElements;
    }
    /// Elements of a width x height spectrum, padding included.
    static constexpr int spectrumElements(int width, int height) { return height * spectrumStride(width); }
    /// Unscaled spectrum of a real width x height image.
    virtual void forward(const float* image, float* spectrum, int width, int height) const = 0;
    /// forward for an image known to be zero outside rows firstRow .. endRow - 1: the same
    /// spectrum, bit for bit, without transforming the zero rows. By default a plain forward.
    virtual void forwardNonzeroRows(const float* image, float* spectrum, int width, int height, int /*firstRow*/,
                                    int /*endRow*/) const {
        forward(image, spectrum, width, height);
    }
    /// Real inverse of a conjugate-symmetric spectrum, scaled by 1 / (width * height). The
    /// spectrum is left unchanged.
    virtual void inverse(const float* spectrum, float* image, int width, int height) const = 0;
    /// inverse when only rows firstRow .. endRow - 1 of the image are wanted: those rows hold the
    /// inverse's bits, the others zero. By default a plain inverse with the other rows cleared.
    virtual void inverseRows(const float* spectrum, float* image, int width, int height, int firstRow,
                             int endRow) const;

private:
    // Complex values in a 64-byte line.
    static constexpr int kLineElements = 8;
};

namespace detail {
/// Zeroes the rows of a width x height image outside firstRow .. endRow - 1.
void clearRowsOutside(float* image, int width, int height, int firstRow, int endRow);
}  // namespace detail

/// The OpenCV implementation (batches of one-dimensional cv::dft over the caller's buffers).
std::unique_ptr<FourierTransform> makeOpenCvTransform();

/// The FFTW implementation (window sides 128 or 256); built only with ORVALIS_FFT=fftw.
std::unique_ptr<FourierTransform> makeFftwTransform();

/// The backend chosen when the library was configured.
std::unique_ptr<FourierTransform> makeDefaultTransform();

}  // namespace ostrel
}  // namespace mq
