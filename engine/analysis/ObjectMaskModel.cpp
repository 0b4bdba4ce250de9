/*
 * Zero-fills the mask's image buffers, wholly at construction and by prefix later, and shifts the
 * mask, edge map and grey window together so they stay aligned with each other.
 */
#include "engine/analysis/ObjectMaskModel.h"

#include <cstring>

#include "engine/support/ImageShift.h"

namespace mq {
namespace ostrel {
namespace {

template <typename T>
void clearFirst(AlignedBuffer<T>& buffer, std::size_t count) {
    // The count is in elements and unchecked, so it must not exceed the buffer's capacity.
    std::memset(buffer.get(), 0, count * sizeof(T));
}

}  // namespace

ObjectMaskModel::ObjectMaskModel(std::size_t capacity)
    : objectMask(capacity), windowImage(capacity), edgeImage(capacity), workImage(capacity), integralImage(capacity) {
    clear(capacity);
}

// The two object size estimates keep their values.
void ObjectMaskModel::clear(std::size_t n) {
    clearFirst(objectMask, n);
    clearFirst(windowImage, n);
    clearFirst(edgeImage, n);
    clearFirst(workImage, n);
    clearFirst(integralImage, n);
}

// workImage and integralImage are not moved.
void ObjectMaskModel::shift(int width, int height, int dx, int dy) {
    detail::shiftImage(objectMask.get(), width, height, dx, dy);
    detail::shiftImage(edgeImage.get(), width, height, dx, dy);
    detail::shiftImage(windowImage.get(), width, height, dx, dy);
}

}  // namespace ostrel
}  // namespace mq
