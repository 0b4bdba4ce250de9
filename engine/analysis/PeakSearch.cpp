#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/LumoCore.h"
#include "engine/support/SimdLoop.h"

namespace mq {
namespace ostrel {
namespace {

// Half side of the block around the peak that the sidelobe statistics leave out (11 x 11).
constexpr int kPeakHalfBlock = 5;

// Independent running maxima of the maximum pass; a multiple of every vector width in use.
constexpr std::size_t kMaximumLanes = 16;

// Accumulators of the sidelobe sums; a power of two.
constexpr std::size_t kSumLanes = 8;

// The largest positive element, or 0 if there is none; NaN compares false and is never taken.
// Each lane keeps the largest of its own elements. Of two positive values the larger is the same
// whichever order they meet in (equal ones have the same bits), so the lanes combined give exactly
// what a single in-order pass gives.
float largestPositive(const float* data, std::size_t count) {
    float lanes[kMaximumLanes];
    std::fill(lanes, lanes + kMaximumLanes, 0.0f);
    const std::size_t whole = count - count % kMaximumLanes;
    for (std::size_t i = 0; i < whole; i += kMaximumLanes) {
        ORVALIS_SIMD()
        for (std::size_t j = 0; j < kMaximumLanes; ++j) {
            const float e = data[i + j];
            lanes[j] = e > lanes[j] ? e : lanes[j];
        }
    }
    float largest = 0.0f;
    for (std::size_t j = 0; j < kMaximumLanes; ++j) largest = lanes[j] > largest ? lanes[j] : largest;
    for (std::size_t i = whole; i < count; ++i) largest = data[i] > largest ? data[i] : largest;
    return largest;
}

bool holds(const float* row, int width, float value) {
    int found = 0;
    ORVALIS_SIMD(reduction(| : found))
    for (int c = 0; c < width; ++c) found |= row[c] == value;
    return found != 0;
}

// Calls fn(first, end) for every run of elements outside the peak block, in row-major order.
template <typename Fn>
void forEachSidelobeRun(const float* surface, int width, int height, int px, int py, Fn&& fn) {
    const int blockLeft = std::max(0, px - kPeakHalfBlock);
    const int blockRight = std::min(width, px + kPeakHalfBlock + 1);
    for (int r = 0; r < height; ++r) {
        const float* row = surface + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        if (r < py - kPeakHalfBlock || r > py + kPeakHalfBlock) {
            fn(row, row + width);
        } else {
            fn(row, row + blockLeft);
            fn(row + blockRight, row + width);
        }
    }
}

// The sum of `count` elements, or with Squared of their squared distances (e - centre)^2, each
// distance and square rounded to single precision as a sequential loop would. The terms are
// added in kSumLanes double-precision lanes (element i to lane i % kSumLanes), combined
// pairwise: an order fixed by the data alone, and far more accurate than a single-precision
// running sum.
template <bool Squared>
double laneSum(const float* data, std::size_t count, float centre) {
    double lanes[kSumLanes] = {};
    const std::size_t whole = count - count % kSumLanes;
    for (std::size_t i = 0; i < whole; i += kSumLanes) {
        ORVALIS_SIMD()
        for (std::size_t j = 0; j < kSumLanes; ++j) {
            const float d = data[i + j] - centre;
            lanes[j] += static_cast<double>(Squared ? d * d : d);
        }
    }
    for (std::size_t i = whole; i < count; ++i) {
        const float d = data[i] - centre;
        lanes[i - whole] += static_cast<double>(Squared ? d * d : d);
    }
    for (std::size_t half = kSumLanes / 2; half > 0; half /= 2) {
        for (std::size_t j = 0; j < half; ++j) lanes[j] += lanes[j + half];
    }
    return lanes[0];
}

// laneSum over the elements outside the peak block, run by run in row-major order.
template <bool Squared>
double sidelobeSum(const float* surface, int width, int height, int px, int py, float centre) {
    double total = 0.0;
    forEachSidelobeRun(surface, width, height, px, py, [&](const float* first, const float* end) {
        total += laneSum<Squared>(first, static_cast<std::size_t>(end - first), centre);
    });
    return total;
}

}  // namespace

float LumoCore::findCorrelationMaximum(const float* surface, int width, int height, int& x, int& y,
                                       float& value) {
    value = 0.0f;
    x = 0;
    y = 0;
    // Without rows or columns there is neither a maximum nor a sidelobe.
    if (height <= 0 || width <= 0) return 0.0f;

    // The first element in row-major order that is strictly greater than everything before it
    // and than 0 is the first occurrence of the largest positive element.
    const std::size_t columns = static_cast<std::size_t>(width);
    const float largest = largestPositive(surface, columns * static_cast<std::size_t>(height));
    if (largest > 0.0f) {
        int r = 0;
        while (!holds(surface + static_cast<std::size_t>(r) * columns, width, largest)) ++r;
        const float* row = surface + static_cast<std::size_t>(r) * columns;
        x = static_cast<int>(std::find(row, row + width, largest) - row);
        y = r;
        value = largest;
    }

    const int blockColumns = std::min(width, x + kPeakHalfBlock + 1) - std::max(0, x - kPeakHalfBlock);
    const int blockRows = std::min(height, y + kPeakHalfBlock + 1) - std::max(0, y - kPeakHalfBlock);
    const int count = width * height - blockColumns * blockRows;
    if (count == 0) return 0.0f;

    // Both sums are taken in double-precision lanes (sidelobeSum): far more accurate than one
    // single-precision accumulator, vectorisable, and in an order fixed by the surface alone.
    const float mean =
        static_cast<float>(sidelobeSum<false>(surface, width, height, x, y, 0.0f) / static_cast<double>(count));
    const float squares = static_cast<float>(sidelobeSum<true>(surface, width, height, x, y, mean));
    const float deviation = std::sqrt(squares / static_cast<float>(count));
    if (!(deviation > 0.0f)) return 0.0f;
    return (value - mean) / deviation;
}

}  // namespace ostrel
}  // namespace mq
