/*
 * Allocates and zeroes the mask model's images, moves them by whole pixels, and reduces the mask
 * to its centroid's offset from the window centre. The offset reads the mask alone, so it follows
 * whatever the last rebuild or shift left there.
 */
#include "engine/analysis/ObjectMaskModel.h"

#include <cstddef>

#include "engine/support/ImageShift.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {

ObjectMaskModel::ObjectMaskModel(std::size_t capacity)
    : objectMask(capacity), windowImage(capacity), edgeImage(capacity), workImage(capacity), integralImage(capacity) {
    clear(capacity);
}

void ObjectMaskModel::clear(std::size_t n) {
    // The range counter is an int, so n must fit one. The two size estimates keep their values.
    detail::forEachElementRange(static_cast<int>(n), [&](int first, int last) {
        const auto begin = static_cast<std::size_t>(first);
        const auto end = static_cast<std::size_t>(last);
        objectMask.zero(begin, end);
        windowImage.zero(begin, end);
        edgeImage.zero(begin, end);
        workImage.zero(begin, end);
        integralImage.zero(begin, end);
    });
}

void ObjectMaskModel::shift(int width, int height, int dx, int dy) {
    // The work image and the summed-area table stay put, because the passes that read them rewrite
    // them first.
    detail::shiftImage(objectMask.get(), width, height, dx, dy);
    detail::shiftImage(edgeImage.get(), width, height, dx, dy);
    detail::shiftImage(windowImage.get(), width, height, dx, dy);
}

void ObjectMaskModel::centroidOffset(int width, int height, float& dx, float& dy) const {
    // The sums are integers below 2^24, exact in single precision whatever the order, so they
    // are accumulated as integers (which vectorises) and converted once.
    int64_t columnSum = 0;
    int64_t rowSum = 0;
    int64_t count = 1;
    for (int r = 0; r < height; ++r) {
        const float* mask = objectMask + r * width;
        int64_t rowCount = 0;
        int64_t rowColumns = 0;
        for (int c = 0; c < width; ++c) {
            const int on = mask[c] > 0.0f ? 1 : 0;
            rowCount += on;
            rowColumns += on * c;
        }
        count += rowCount;
        columnSum += rowColumns;
        rowSum += rowCount * r;
    }
    const float n = static_cast<float>(count);
    // One set pixel at column 10 of a 20-wide window gives 10 / 2 - 10 = -5; an empty mask gives
    // -10, not 0.
    dx = static_cast<float>(columnSum) / n - static_cast<float>(width) * 0.5f;
    dy = static_cast<float>(rowSum) / n - static_cast<float>(height) * 0.5f;
}

}  // namespace ostrel
}  // namespace mq
