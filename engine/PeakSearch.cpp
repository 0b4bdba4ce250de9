#include <algorithm>
#include <cmath>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace {

// Half side of the block around the peak that the sidelobe statistics leave out (11 x 11).
constexpr int kPeakHalfBlock = 5;

// Calls fn(element) for every element outside the peak block, in row-major order.
template <typename Fn>
void forEachSidelobe(const float* surface, int width, int height, int px, int py, Fn&& fn) {
    const int blockLeft = std::max(0, px - kPeakHalfBlock);
    const int blockRight = std::min(width, px + kPeakHalfBlock + 1);
    for (int r = 0; r < height; ++r) {
        const float* row = surface + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        if (r < py - kPeakHalfBlock || r > py + kPeakHalfBlock) {
            for (int c = 0; c < width; ++c) fn(row[c]);
        } else {
            for (int c = 0; c < blockLeft; ++c) fn(row[c]);
            for (int c = blockRight; c < width; ++c) fn(row[c]);
        }
    }
}

}  // namespace

float LumoCore::findCorrelationMaximum(const float* surface, int width, int height, int& x, int& y,
                                       float& value) {
    value = 0.0f;
    x = 0;
    y = 0;
    // Without rows or columns there is neither a maximum nor a sidelobe.
    if (height <= 0 || width <= 0) return 0.0f;

    for (int r = 0; r < height; ++r) {
        const float* row = surface + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int c = 0; c < width; ++c) {
            if (row[c] > value) {
                value = row[c];
                x = c;
                y = r;
            }
        }
    }

    int count = 0;
    float sum = 0.0f;
    forEachSidelobe(surface, width, height, x, y, [&](float e) {
        sum += e;
        ++count;
    });
    if (count == 0) return 0.0f;
    const float mean = sum / static_cast<float>(count);

    float squares = 0.0f;
    forEachSidelobe(surface, width, height, x, y, [&](float e) {
        const float d = e - mean;
        squares += d * d;
    });
    const float deviation = std::sqrt(squares / static_cast<float>(count));
    if (!(deviation > 0.0f)) return 0.0f;
    return (value - mean) / deviation;
}

}  // namespace ostrel
}  // namespace mq
