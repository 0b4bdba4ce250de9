#include <cstring>

#include "video/Frame.h"
#include "video/FrameFormat.h"
#include "video/LittleEndian.h"

namespace mq {
namespace video {

namespace {

constexpr int kHeaderBytes = 26;
constexpr uint8_t kVersionMajor = 0x05;
constexpr uint8_t kVersionMinor = 0x00;

// Lets go of the frame's buffer and gives it the message's dimensions and format, with no bytes.
void dropBufferAndReshape(Frame& frame, uint32_t width, uint32_t height, Fourcc fourcc) {
    if (frame.ownsData) delete[] frame.data;
    frame.data = nullptr;
    frame.ownsData = false;
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc;
    frame.size = 0;
}

}  // namespace

using littleEndian::readI32;
using littleEndian::readU32;
using littleEndian::writeI32;
using littleEndian::writeU32;

void Frame::serialize(uint8_t* out, int& outSize) const {
    out[0] = kVersionMajor;
    out[1] = kVersionMinor;
    writeU32(out + 2, width);
    writeU32(out + 6, height);
    writeU32(out + 10, static_cast<uint32_t>(fourcc));
    writeU32(out + 14, size);
    writeI32(out + 18, tag1);
    writeI32(out + 22, tag2);
    if (size != 0) std::memcpy(out + kHeaderBytes, data, size);
    outSize = static_cast<int>(kHeaderBytes + static_cast<int64_t>(size));
}

bool Frame::deserialize(const uint8_t* in, int inSize) {
    if (in == nullptr || inSize < kHeaderBytes) return false;
    if (in[0] != kVersionMajor || in[1] != kVersionMinor) return false;
    const uint32_t n = readU32(in + 14);
    if (static_cast<int64_t>(inSize) - kHeaderBytes != static_cast<int64_t>(n)) return false;

    const uint32_t w = readU32(in + 2);
    const uint32_t h = readU32(in + 6);
    const Fourcc f = static_cast<Fourcc>(readU32(in + 10));

    // An uncompressed picture is all of its dimensions' bytes: a shorter payload is no picture,
    // and a buffer sized by the dimensions alone would let a few bytes claim gigabytes. Refused
    // like a wrong length, before the frame is touched, whatever frame receives it.
    uint32_t capacity = 0;
    const bool listed = supportedCapacity(w, h, f, capacity);
    if (listed && !isCompressedFormat(f) && n != capacity) return false;

    if (w == width && h == height && f == fourcc) {
        // The buffer is kept; a payload larger than it provably holds is refused untouched.
        if (n > provableBufferSize(*this)) return false;
    } else if (!isListedFormat(f)) {
        dropBufferAndReshape(*this, w, h, f);
        return false;
    } else {
        // Out-of-range dimensions and a payload beyond the new capacity are refused before the
        // frame is touched.
        if (!listed || n > capacity) return false;
        dropBufferAndReshape(*this, w, h, f);
        if (capacity > 0) {
            data = new uint8_t[capacity];
            ownsData = true;
        }
    }

    size = n;
    tag1 = readI32(in + 18);
    tag2 = readI32(in + 22);
    if (n != 0) std::memcpy(data, in + kHeaderBytes, n);
    return true;
}

}  // namespace video
}  // namespace mq
