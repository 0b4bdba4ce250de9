/*
 * Turns a pixel format and dimensions into a byte count, which Frame::deserialize uses to size new
 * buffers and bound payload copies. The arithmetic runs in 64 bits, and results above kMaxCapacity
 * act as an out-of-range signal that callers must test before narrowing. The format switches must
 * stay in step when a format is added.
 */
#include "video/FrameFormat.h"

namespace mq {
namespace video {

bool isListedFormat(Fourcc fourcc) {
    switch (fourcc) {
    case Fourcc::NV12:
    case Fourcc::NV21:
    case Fourcc::YU12:
    case Fourcc::YV12:
    case Fourcc::RGB3:
    case Fourcc::BGR3:
    case Fourcc::YUV3:
    case Fourcc::YUYV:
    case Fourcc::UYVY:
    case Fourcc::GRAY:
    case Fourcc::H264:
    case Fourcc::HEVC:
    case Fourcc::JPEG:
        return true;
    }
    // Reached for raw codes that deserialize casts straight from a message.
    return false;
}

bool isCompressedFormat(Fourcc fourcc) {
    return fourcc == Fourcc::H264 || fourcc == Fourcc::HEVC || fourcc == Fourcc::JPEG;
}

uint64_t frameCapacity(uint32_t width, uint32_t height, Fourcc fourcc) {
    const uint64_t w = width;
    const uint64_t h = height;
    // Every format needs at least w x h bytes, so a larger pixel count is out of range whatever
    // the format; below it the products need at most 35 bits and cannot wrap.
    if (!isListedFormat(fourcc)) return 0;
    if (w * h > kMaxCapacity) return kMaxCapacity + 1;
    switch (fourcc) {
    case Fourcc::NV12:
    case Fourcc::NV21:
    case Fourcc::YU12:
    case Fourcc::YV12:
        // Halving rounds down: 4 x 5 gives 4 * (5 + 2) = 28 bytes.
        return w * (h + h / 2);
    case Fourcc::RGB3:
    case Fourcc::BGR3:
    case Fourcc::YUV3:
        return w * h * 3;
    case Fourcc::YUYV:
    case Fourcc::UYVY:
        return w * h * 2;
    case Fourcc::GRAY:
        return w * h;
    case Fourcc::H264:
    case Fourcc::HEVC:
    case Fourcc::JPEG:
        return w * h * 4;
    }
    return 0;
}

bool supportedCapacity(uint32_t width, uint32_t height, Fourcc fourcc, uint32_t& capacity) {
    if (!isListedFormat(fourcc)) return false;
    const uint64_t wide = frameCapacity(width, height, fourcc);
    // Catches products too: 40000 x 40000 passes the pixel check, but RGB3 needs 4,800,000,000
    // bytes.
    if (wide > kMaxCapacity) return false;
    capacity = static_cast<uint32_t>(wide);
    return true;
}

// An overestimate here would let deserialize copy past the end of a kept buffer.
uint64_t provableBufferSize(const Frame& frame) {
    if (frame.data == nullptr) return 0;
    if (isListedFormat(frame.fourcc) && frame.width != 0 && frame.height != 0) {
        const uint64_t capacity = frameCapacity(frame.width, frame.height, frame.fourcc);
        if (capacity <= kMaxCapacity) return capacity;
    }
    return frame.size;
}

}  // namespace video
}  // namespace mq
