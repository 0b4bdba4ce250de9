#include "video/Frame.h"

#include <cstring>

#include "video/FrameFormat.h"

namespace mq {
namespace video {

namespace {

uint8_t* allocateZeroed(uint32_t bytes) { return new uint8_t[bytes](); }

}  // namespace

Frame::Frame() = default;

Frame::Frame(uint32_t width_, uint32_t height_, Fourcc fourcc_, uint32_t size_, const uint8_t* data_) {
    if (width_ == 0 || height_ == 0) {
        width_ = 0;
        height_ = 0;
    }
    uint32_t capacity = 0;
    // Unlisted formats and dimensions beyond a 32-bit capacity both leave the empty default frame.
    if (!supportedCapacity(width_, height_, fourcc_, capacity)) return;
    size = capacity;
    if (capacity > 0) {
        data = allocateZeroed(capacity);
        ownsData = true;
        if (data_ != nullptr && size_ <= capacity) {
            std::memcpy(data, data_, size_);
            size = size_;
        }
    }
    width = width_;
    height = height_;
    fourcc = fourcc_;
}

Frame::Frame(const Frame& src) : tag1(src.tag1), tag2(src.tag2) {
    if (!isListedFormat(src.fourcc)) {
        width = src.width;
        height = src.height;
        fourcc = src.fourcc;
        return;
    }
    uint32_t capacity = 0;
    // A listed format without its buffer would break the frame's invariant, so a source whose
    // capacity is out of range gives the empty frame (its tags only).
    if (!supportedCapacity(src.width, src.height, src.fourcc, capacity)) return;
    width = src.width;
    height = src.height;
    fourcc = src.fourcc;
    if (capacity > 0) {
        data = allocateZeroed(capacity);
        ownsData = true;
    }
    if (src.size > capacity) {
        size = capacity;
        return;
    }
    if (src.data != nullptr && data != nullptr) std::memcpy(data, src.data, src.size);
    size = src.size;
}

Frame& Frame::operator=(const Frame& src) {
    if (&src == this) return *this;
    tag1 = src.tag1;
    tag2 = src.tag2;

    if (width == src.width && height == src.height && fourcc == src.fourcc) {
        // Same shape: reuse the buffer we have, owned or borrowed, but never write past what it
        // provably holds (a frame of an unlisted format may keep an older, smaller buffer).
        const uint64_t room = provableBufferSize(*this);
        const uint32_t count = src.size <= room ? src.size : static_cast<uint32_t>(room);
        if (count > 0 && src.data != nullptr && src.data != data) std::memmove(data, src.data, count);
        size = count;
        return *this;
    }

    if (!isListedFormat(src.fourcc)) {
        width = src.width;
        height = src.height;
        fourcc = src.fourcc;
        return *this;
    }

    uint32_t capacity = 0;
    const bool supported = supportedCapacity(src.width, src.height, src.fourcc, capacity);
    // Allocate before letting go of the old buffer so that a failed allocation leaves this
    // frame as it was (apart from the tags).
    uint8_t* fresh = supported && capacity > 0 ? allocateZeroed(capacity) : nullptr;
    if (ownsData) delete[] data;
    data = fresh;
    ownsData = fresh != nullptr;
    if (!supported) {
        // Out-of-range dimensions cannot be given a buffer: the frame becomes empty.
        width = 0;
        height = 0;
        fourcc = Fourcc::YUV3;
        size = 0;
        return *this;
    }
    width = src.width;
    height = src.height;
    fourcc = src.fourcc;
    if (src.size <= capacity) {
        if (fresh != nullptr && src.data != nullptr) std::memcpy(fresh, src.data, src.size);
        size = src.size;
    } else {
        size = capacity;
    }
    return *this;
}

Frame::~Frame() {
    if (ownsData && data != nullptr) delete[] data;
}

void Frame::cloneTo(Frame& dst) {
    if (&dst == this) return;
    dst.width = width;
    dst.height = height;
    dst.fourcc = fourcc;
    dst.size = size;
    dst.tag1 = tag1;
    dst.tag2 = tag2;
    dst.data = data;
    dst.ownsData = false;
}

bool Frame::operator==(const Frame& other) const {
    if (&other == this) return true;
    if (width != other.width || height != other.height || fourcc != other.fourcc || tag1 != other.tag1 ||
        tag2 != other.tag2 || size != other.size) {
        return false;
    }
    if (size == 0 || data == other.data) return true;
    if (data == nullptr || other.data == nullptr) return false;
    return std::memcmp(data, other.data, size) == 0;
}

bool Frame::operator!=(const Frame& other) const { return !(*this == other); }

void Frame::release() {
    if (ownsData) {
        delete[] data;
        ownsData = false;
    }
    width = 0;
    height = 0;
    size = 0;
    tag1 = 0;
    tag2 = 0;
    data = nullptr;
}

std::string Frame::getVersion() { return "5.0.6"; }

}  // namespace video
}  // namespace mq
