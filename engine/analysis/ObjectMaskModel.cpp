#include "engine/analysis/ObjectMaskModel.h"

#include <cstring>

namespace mq {
namespace ostrel {
namespace {

template <typename T>
void clearFirst(AlignedBuffer<T>& buffer, std::size_t count) {
    std::memset(buffer.get(), 0, count * sizeof(T));
}

}  // namespace

ObjectMaskModel::ObjectMaskModel(std::size_t capacity)
    : objectMask(capacity), windowImage(capacity), edgeImage(capacity), workImage(capacity), integralImage(capacity) {
    clear(capacity);
}

void ObjectMaskModel::clear(std::size_t n) {
    clearFirst(objectMask, n);
    clearFirst(windowImage, n);
    clearFirst(edgeImage, n);
    clearFirst(workImage, n);
    clearFirst(integralImage, n);
}

}  // namespace ostrel
}  // namespace mq
