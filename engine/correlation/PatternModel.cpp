/*
 * Allocates and zeroes the buffers of the correlation filter. The model's constructor and later
 * resets go through the same clear, which splits the elements into ranges and, in each range,
 * zeroes the model's own buffers and then those of whichever scratch it points to at that moment.
 */
#include "engine/correlation/PatternModel.h"

#include <cstddef>
#include <memory>

#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {

// All three channels are allocated whatever `channels` says; it only limits how many are zeroed
// here. The range helper counts in int, so capacity must fit one.
PatternScratch::PatternScratch(std::size_t capacity, int channels)
    : windowedImage{AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity)},
      windowedSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                       AlignedBuffer<float>(2 * capacity)},
      correlationSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                          AlignedBuffer<float>(2 * capacity)},
      channelCorrelation{AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity),
                         AlignedBuffer<float>(capacity)} {
    detail::forEachElementRange(static_cast<int>(capacity), [&](int first, int last) {
        zero(static_cast<std::size_t>(first), static_cast<std::size_t>(last), channels);
    });
}

void PatternScratch::zero(std::size_t begin, std::size_t end, int channels) {
    for (int c = 0; c < channels; ++c) {
        // An element is a real and an imaginary float here: elements 16 to 31 are floats 32 to 63.
        correlationSpectrum[c].zero(2 * begin, 2 * end);
        channelCorrelation[c].zero(begin, end);
        windowedImage[c].zero(begin, end);
        windowedSpectrum[c].zero(2 * begin, 2 * end);
    }
}

// The scratch is made with 0 channels, so its constructor zeroes nothing and the clear below does
// it once. scratch_ reads ownScratch_, which must therefore stay declared before it.
PatternModel::PatternModel(std::size_t capacity, bool ownScratch)
    : patternSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                      AlignedBuffer<float>(2 * capacity)},
      patternImage{AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity)},
      newPatternSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                         AlignedBuffer<float>(2 * capacity)},
      ownScratch_(ownScratch ? std::make_unique<PatternScratch>(capacity, 0) : nullptr),
      scratch_(ownScratch_.get()),
      transform_(makeDefaultTransform()) {
    clear(capacity, kChannels);
}

void PatternModel::clear(std::size_t n, int channels) {
    detail::forEachElementRange(static_cast<int>(n), [&](int first, int last) {
        const auto begin = static_cast<std::size_t>(first);
        const auto end = static_cast<std::size_t>(last);
        for (int c = 0; c < channels; ++c) {
            patternSpectrum[c].zero(2 * begin, 2 * end);
            patternImage[c].zero(begin, end);
            newPatternSpectrum[c].zero(2 * begin, 2 * end);
        }
        // Null for a model made without scratch until useScratch; a shared scratch is zeroed for
        // its other users too.
        if (scratch_ != nullptr) scratch_->zero(begin, end, channels);
    });
}

}  // namespace ostrel
}  // namespace mq
