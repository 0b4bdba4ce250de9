/*
 * Gives the correlation filter its per-channel buffers, sized once for the largest window, and the
 * one routine that makes it forget what it learned.
 */
#include "engine/correlation/PatternModel.h"

#include <cstring>

namespace mq {
namespace ostrel {
namespace {

// The count is in floats, so complex buffers pass twice their element count; it is not checked
// against the buffer's size.
void clearFirst(AlignedBuffer<float>& buffer, std::size_t count) {
    std::memset(buffer.get(), 0, count * sizeof(float));
}

}  // namespace

PatternModel::PatternModel(std::size_t capacity)
    : patternSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                      AlignedBuffer<float>(2 * capacity)},
      patternImage{AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity)},
      newPatternSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                         AlignedBuffer<float>(2 * capacity)},
      windowedImage{AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity)},
      windowedSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                       AlignedBuffer<float>(2 * capacity)},
      correlationSpectrum{AlignedBuffer<float>(2 * capacity), AlignedBuffer<float>(2 * capacity),
                          AlignedBuffer<float>(2 * capacity)},
      channelCorrelation{AlignedBuffer<float>(capacity), AlignedBuffer<float>(capacity),
                         AlignedBuffer<float>(capacity)},
      transform(makeDefaultTransform()) {
    clear(capacity, kChannels);
}

// Needs n within the capacity and channels within kChannels; whatever lies beyond them keeps its
// old values.
void PatternModel::clear(std::size_t n, int channels) {
    for (int c = 0; c < channels; ++c) {
        // learn() blends into the old pattern, so leftovers would fade only by 0.9 per update. 2 *
        // n covers either spectrum layout: at 128 x 128 it clears 32768 floats, of which a half
        // spectrum uses 16640.
        clearFirst(patternSpectrum[c], 2 * n);
        clearFirst(patternImage[c], n);
        clearFirst(newPatternSpectrum[c], 2 * n);
        clearFirst(correlationSpectrum[c], 2 * n);
        clearFirst(channelCorrelation[c], n);
        clearFirst(windowedImage[c], n);
        clearFirst(windowedSpectrum[c], 2 * n);
    }
}

}  // namespace ostrel
}  // namespace mq
