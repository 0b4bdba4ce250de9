#pragma once

// Internal: the state of the correlation filter.

#include <cstddef>
#include <memory>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/Channels.h"

namespace mq {
namespace ostrel {

/// Per channel, the learned pattern (its spectrum, and its image while it is shifted), the
/// spectrum prepared from the latest match, the windowed frame region with its spectrum, and the
/// correlation with the pattern, spectrum and response; with the transform every spectral
/// operation goes through. Complex buffers hold 2 * capacity floats, real ones capacity,
/// allocated and zero-filled once.
struct PatternModel {
    explicit PatternModel(std::size_t capacity);

    /// Zeroes the first n elements (2 * n floats of the complex buffers) of channels 0 .. channels - 1.
    void clear(std::size_t n, int channels);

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
