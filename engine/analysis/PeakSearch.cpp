#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/analysis/PeakSearch.h"
#include "engine/support/LaneSums.h"
#include "engine/support/Tiles.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {
namespace {

// Half side of the block around the peak that the sidelobe statistics leave out (11 x 11).
constexpr int kPeakHalfBlock = 5;

// What the second pass over the surface keeps per row (a window has at most kMaxWindow rows):
// the squared-distance sum of the row, or of the runs left and right of the peak block in the
// block's rows. The first pass, SurfaceRowSums, keeps each row's largest positive element and
// the lane sum of the whole row (for the mean). Each row's results depend on that row alone, so
// none depends on how the rows are split over a team.
struct RowSquares {
    double squares[kMaxWindow];
    double squaresRight[kMaxWindow];
};

// fn(r) for every row, in tiles over the team lent to the current thread; the tiles start at row
// `start` and wrap round the end.
template <typename Fn>
void forEachRow(int height, int start, Fn&& fn) {
    detail::forEachRowTile(0, height, [&](int, int first, int last) {
        for (int k = first; k < last; ++k) {
            const int r = start + k;
            fn(r < height ? r : r - height);
        }
    });
}

double laneSum(const float* first, const float* end) {
    double sum = 0.0;
    float largest = 0.0f;
    detail::laneSumWith(detail::engineIsa(detail::kLaneSumIsas), first, static_cast<std::size_t>(end - first), sum,
                        largest);
    return sum;
}

double squaredLaneSum(const float* first, const float* end, float centre) {
    double sum = 0.0;
    detail::squaredLaneSumWith(detail::engineIsa(detail::kLaneSumIsas), first, static_cast<std::size_t>(end - first),
                               centre, sum);
    return sum;
}

}  // namespace

float findCorrelationMaximum(const float* surface, int width, int height, int& x, int& y, float& value) {
    // The per-row results are kept for kMaxWindow rows, so a taller surface is refused rather
    // than overrun them.
    detail::SurfaceRowSums rows;
    rows.firstTileRow = 0;
    if (height > 0 && width > 0 && height <= kMaxWindow) {
        const std::size_t columns = static_cast<std::size_t>(width);
        forEachRow(height, 0, [&](int r) {
            const float* row = surface + static_cast<std::size_t>(r) * columns;
            detail::laneSumWith(detail::engineIsa(detail::kLaneSumIsas), row, columns, rows.sum[r], rows.largest[r]);
        });
    }
    return findCorrelationMaximum(surface, rows, width, height, x, y, value);
}

float findCorrelationMaximum(const float* surface, const detail::SurfaceRowSums& rows, int width, int height, int& x,
                             int& y, float& value) {
    value = 0.0f;
    x = 0;
    y = 0;
    // Without rows or columns there is neither a maximum nor a sidelobe.
    if (height <= 0 || width <= 0 || height > kMaxWindow) return 0.0f;

    // The first pass gave each row's largest positive element and its sum. The first element in
    // row-major order that is strictly greater than everything before it and than 0 is the first
    // occurrence of the largest positive element, in the first row whose largest it is.
    const std::size_t columns = static_cast<std::size_t>(width);
    RowSquares squaresOf;
    const float largest = *std::max_element(rows.largest, rows.largest + height);
    if (largest > 0.0f) {
        const int r = static_cast<int>(std::find(rows.largest, rows.largest + height, largest) - rows.largest);
        const float* row = surface + static_cast<std::size_t>(r) * columns;
        x = static_cast<int>(std::find(row, row + width, largest) - row);
        y = r;
        value = largest;
    }

    const int blockLeft = std::max(0, x - kPeakHalfBlock);
    const int blockRight = std::min(width, x + kPeakHalfBlock + 1);
    const int blockTop = std::max(0, y - kPeakHalfBlock);
    const int blockBottom = std::min(height, y + kPeakHalfBlock + 1);
    const int count = width * height - (blockRight - blockLeft) * (blockBottom - blockTop);
    if (count == 0) return 0.0f;
    const auto inBlock = [&](int r) { return r >= blockTop && r < blockBottom; };

    // Both sums run over the sidelobe, the elements outside the peak block, run by run in
    // row-major order: every row outside the block rows is one run, every block row gives the
    // runs left and right of the block. Each run is summed in double-precision lanes
    // (laneSumWith), far more accurate than one single-precision accumulator, and the runs'
    // sums are added in that order, fixed by the surface alone.
    double total = 0.0;
    for (int r = 0; r < height; ++r) {
        const float* row = surface + static_cast<std::size_t>(r) * columns;
        if (inBlock(r)) {
            total += laneSum(row, row + blockLeft);
            total += laneSum(row + blockRight, row + width);
        } else {
            total += rows.sum[r];
        }
    }
    const float mean = static_cast<float>(total / static_cast<double>(count));

    // A start outside the surface (sums made for another size) tiles from row 0.
    const int start = rows.firstTileRow >= 0 && rows.firstTileRow < height ? rows.firstTileRow : 0;
    forEachRow(height, start, [&](int r) {
        const float* row = surface + static_cast<std::size_t>(r) * columns;
        if (inBlock(r)) {
            squaresOf.squares[r] = squaredLaneSum(row, row + blockLeft, mean);
            squaresOf.squaresRight[r] = squaredLaneSum(row + blockRight, row + width, mean);
        } else {
            squaresOf.squares[r] = squaredLaneSum(row, row + width, mean);
        }
    });
    double squareTotal = 0.0;
    for (int r = 0; r < height; ++r) {
        squareTotal += squaresOf.squares[r];
        if (inBlock(r)) squareTotal += squaresOf.squaresRight[r];
    }
    const float squares = static_cast<float>(squareTotal);
    const float deviation = std::sqrt(squares / static_cast<float>(count));
    if (!(deviation > 0.0f)) return 0.0f;
    return (value - mean) / deviation;
}

}  // namespace ostrel
}  // namespace mq
