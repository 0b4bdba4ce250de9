#include "engine/correlation/PatternModel.h"

#include <cstring>

#include "engine/support/ThreadTeam.h"

namespace mq {
namespace ostrel {
namespace {

// Zeroes elements [begin, end) of an image buffer, or of a spectrum buffer when `per` is 2.
void clearRange(AlignedBuffer<float>& buffer, int begin, int end, int per) {
    std::memset(buffer.get() + static_cast<std::size_t>(per) * static_cast<std::size_t>(begin), 0,
                static_cast<std::size_t>(per) * static_cast<std::size_t>(end - begin) * sizeof(float));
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

void PatternModel::clear(std::size_t n, int channels) {
    forEachRangeOnLentTeam(static_cast<int>(n), [&](int begin, int end) {
        for (int c = 0; c < channels; ++c) {
            clearRange(patternSpectrum[c], begin, end, 2);
            clearRange(patternImage[c], begin, end, 1);
            clearRange(newPatternSpectrum[c], begin, end, 2);
            clearRange(correlationSpectrum[c], begin, end, 2);
            clearRange(channelCorrelation[c], begin, end, 1);
            clearRange(windowedImage[c], begin, end, 1);
            clearRange(windowedSpectrum[c], begin, end, 2);
        }
    });
}

}  // namespace ostrel
}  // namespace mq
