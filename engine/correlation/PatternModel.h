#pragma once

// Internal: the state of the correlation filter.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/support/LaneSums.h"
#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/Channels.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {

class PositionFilter;

/// How the channels' responses become one surface: their weights, the motion prior of the
/// position filter, and the shift tables that move the transform's origin to the window centre.
struct SurfaceCombination {
    const float* weights;
    const PositionFilter& filter;
    const int32_t* rowTable;
    int columnShift;
};

/// Per channel, what a frame's correlation writes before it reads it: the windowed frame region
/// with its spectrum, and the correlation with the pattern, spectrum and response. Nothing in it
/// is kept from one frame to the next, so models that never correlate at the same time may share
/// one (the objects of a TrackerSet that run on one thread do). Complex buffers hold 2 * capacity
/// floats, real ones capacity; those of channels 0 .. channels - 1 are zero-filled.
struct PatternScratch {
    PatternScratch(std::size_t capacity, int channels);
    /// Zeroes elements begin .. end - 1 (floats 2 * begin .. 2 * end - 1 of the complex buffers)
    /// of channels 0 .. channels - 1.
    void zero(std::size_t begin, std::size_t end, int channels);

    AlignedBuffer<float> windowedImage[kChannels];
    AlignedBuffer<float> windowedSpectrum[kChannels];
    AlignedBuffer<float> correlationSpectrum[kChannels];
    AlignedBuffer<float> channelCorrelation[kChannels];
};

/// Per channel, the learned pattern (its spectrum, and its image while it is shifted) and the
/// spectrum prepared from the latest match, the scratch of the correlation, and the transform
/// every spectral operation goes through. Complex buffers hold 2 * capacity floats, real ones
/// capacity, allocated and zero-filled once.
class PatternModel {
public:
    /// Without `ownScratch` the model has no scratch until useScratch gives it one.
    explicit PatternModel(std::size_t capacity, bool ownScratch = true);

    /// Zeroes the first n elements (2 * n floats of the complex buffers) of channels 0 .. channels - 1,
    /// the scratch's too while the model has one, split over the team lent to the calling thread.
    void clear(std::size_t n, int channels);

    /// Complex elements of a spectrum of a width x height window, row padding included: the
    /// element-wise spectral passes run over all of them.
    static int spectrumElements(int width, int height) { return FourierTransform::spectrumElements(width, height); }

    /// Per channel, the filter that maps the window around (x, y) under `mask` to the target
    /// spectrum, into spectra[c]; with `accumulate`, also learned into the pattern.
    void prepare(const SearchWindow& window, const float* targetSpectrum, const float* mask,
                 float* const spectra[kChannels], int x, int y, bool accumulate);
    /// A capture: the pattern of each channel becomes the filter of the window around (x, y).
    void capture(const SearchWindow& window, const float* targetSpectrum, const float* mask, int x, int y);
    /// A confirmed match: the filter of the window around (x, y) is prepared into the new
    /// spectra and learned into the pattern.
    void learnMatch(const SearchWindow& window, const float* targetSpectrum, const float* mask, int x, int y);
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
    /// Channel c's response of the last correlation, from which the channel weights learn.
    float* response(int channel) { return scratch_->channelCorrelation[channel]; }

    /// Correlates in `scratch` (not owned; null: none) from now on, for a model made without
    /// scratch of its own: it needs one from before its first correlation to after its last read
    /// of a response.
    void useScratch(PatternScratch* scratch) { scratch_ = scratch; }

    /// The transform, made ready for a width x height window.
    void prepareTransform(int width, int height) { transform_->prepare(width, height); }
    const FourierTransform* transform() const { return transform_.get(); }
    /// Every later spectral operation goes through `transform` instead.
    void useTransform(std::unique_ptr<FourierTransform> transform) { transform_ = std::move(transform); }

    /// Channel c's buffers by name, for the tests of the passes and of the engine's set-up; the
    /// engine reaches them only through the methods above.
    template <typename Buffer>
    struct ImagesOf {
        Buffer& patternSpectrum;
        Buffer& patternImage;
        Buffer& newPatternSpectrum;
        Buffer& windowedImage;
        Buffer& windowedSpectrum;
        Buffer& correlationSpectrum;
        Buffer& channelCorrelation;
    };
    ImagesOf<AlignedBuffer<float>> images(int c) {
        return {patternSpectrum[c],          patternImage[c],
                newPatternSpectrum[c],       scratch_->windowedImage[c],
                scratch_->windowedSpectrum[c], scratch_->correlationSpectrum[c],
                scratch_->channelCorrelation[c]};
    }
    ImagesOf<const AlignedBuffer<float>> images(int c) const {
        return {patternSpectrum[c],          patternImage[c],
                newPatternSpectrum[c],       scratch_->windowedImage[c],
                scratch_->windowedSpectrum[c], scratch_->correlationSpectrum[c],
                scratch_->channelCorrelation[c]};
    }

private:
    AlignedBuffer<float> patternSpectrum[kChannels];
    AlignedBuffer<float> patternImage[kChannels];
    AlignedBuffer<float> newPatternSpectrum[kChannels];
    std::unique_ptr<PatternScratch> ownScratch_;
    PatternScratch* scratch_;
    std::unique_ptr<FourierTransform> transform_;
};

}  // namespace ostrel
}  // namespace mq
