/*
 * Row helpers for the transforms: one zeroes image rows outside a range, another orders row tiles
 * so that those with wanted rows are spread over the task sequence. The default inverseRows runs a
 * whole inverse and then clears the unwanted rows.
 */
#include "engine/fourier/FourierTransform.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mq {
namespace ostrel {

void detail::clearRowsOutside(float* image, int width, int height, int firstRow, int endRow) {
    const int first = std::clamp(firstRow, 0, height);
    // The end never falls below first, so an inverted range counts as empty and every row is
    // zeroed.
    const int end = std::clamp(endRow, first, height);
    const std::size_t w = static_cast<std::size_t>(width);
    std::memset(image, 0, w * static_cast<std::size_t>(first) * sizeof(float));
    std::memset(image + w * static_cast<std::size_t>(end), 0, w * static_cast<std::size_t>(height - end) * sizeof(float));
}

void detail::spreadRowTiles(int tiles, int tileRows, int firstRow, int endRow, int* order) {
    const int first = std::clamp(firstRow / tileRows, 0, tiles);
    const int end = std::clamp((endRow + tileRows - 1) / tileRows, first, tiles);
    const int wanted = end - first;
    std::fill(order, order + tiles, -1);
    // With 8 tiles of 16 rows and rows 32 .. 79 wanted, tiles 2, 3, 4 take slots 0, 2, 5; the rest
    // fill in ascending order, giving 2 0 3 1 5 4 6 7.
    for (int i = 0; i < wanted; ++i) order[i * tiles / wanted] = first + i;
    int other = 0;
    for (int task = 0; task < tiles; ++task) {
        if (order[task] >= 0) continue;
        if (other == first) other = end;
        order[task] = other++;
    }
}

void FourierTransform::inverseRows(const float* spectrum, float* image, int width, int height, int firstRow,
                                   int endRow) const {
    inverse(spectrum, image, width, height);
    detail::clearRowsOutside(image, width, height, firstRow, endRow);
}

}  // namespace ostrel
}  // namespace mq
