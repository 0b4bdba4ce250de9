#pragma once

// Internal: the state of the correlation filter.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/support/LaneSums.h"
#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/Channels.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {

struct PositionFilter;

/// How the channels' responses become one surface: their weights, the motion prior of the
/// position filter, and the shift tables that move the transform's origin to the window centre.
struct SurfaceCombination {
    const float* weights;
    const PositionFilter& filter;
    const int32_t* rowTable;
    int columnShift;
};

/// Per channel, the learned pattern (its spectrum, and its image while it is shifted), the
/// spectrum prepared from the latest match, the windowed frame region with its spectrum, and the
/// correlation with the pattern, spectrum and response; with the transform every spectral
/// operation goes through. Complex buffers hold 2 * capacity floats, real ones capacity,
/// allocated and zero-filled once.
struct PatternModel {
    explicit PatternModel(std::size_t capacity);

    /// Zeroes the first n elements (2 * n floats of the complex buffers) of channels 0 .. channels - 1,
    /// split over the team lent to the calling thread.
    void clear(std::size_t n, int channels);

    /// Complex elements of a spectrum of a width x height window, row padding included: the
    /// element-wise spectral passes run over all of them.
    static int spectrumElements(int width, int height) { return FourierTransform::spectrumElements(width, height); }

    /// Per channel, the filter that maps the window around (x, y) under `mask` to the target
    /// spectrum, into spectra[c]; with `accumulate`, also learned into the pattern.
    void prepare(const SearchWindow& window, const float* targetSpectrum, const float* mask,
                 float* const spectra[kChannels], int x, int y, bool accumulate);
    /// dst keeps most of itself and learns the rest from src, over a spectrum of the window.
    void learn(float* dst, const float* src, int width, int height) const;

    /// Moves the learned pattern of channels 0 .. channels - 1 by (dx, dy) whole pixels
    /// (PatternShift.cpp).
    void shift(int channels, int width, int height, int dx, int dy);

    /// Per channel, the response of the pattern to the window around (x, y).
    void correlate(const SearchWindow& window, int x, int y);
    /// The weighted, prior-weighted sum of the responses, centred, into `surface`, with the
    /// sums of its rows; a channel whose response cannot come from a sound correlation is zeroed
    /// and left out.
    void combine(const SurfaceCombination& combination, int width, int height, int channels,
                 bool multipleThreads, float* surface, detail::SurfaceRowSums& rowSums);

    AlignedBuffer<float> patternSpectrum[kChannels];
    AlignedBuffer<float> patternImage[kChannels];
    AlignedBuffer<float> newPatternSpectrum[kChannels];
    AlignedBuffer<float> windowedImage[kChannels];
    AlignedBuffer<float> windowedSpectrum[kChannels];
    AlignedBuffer<float> correlationSpectrum[kChannels];
    AlignedBuffer<float> channelCorrelation[kChannels];
    std::unique_ptr<FourierTransform> transform;
};

}  // namespace ostrel
}  // namespace mq
