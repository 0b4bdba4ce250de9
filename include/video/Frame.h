#pragma once

#include <cstdint>
#include <string>

namespace mq {
namespace video {

/// Pixel format code: four ASCII letters packed into 32 bits, first letter in the lowest byte.
/// Any other 32-bit value may be held by static_cast; it is then an unlisted format.
enum class Fourcc : uint32_t {
    NV12 = 0x3231564E,  ///< luma plane, then interleaved U/V pairs for 2 x 2 blocks
    NV21 = 0x3132564E,  ///< as NV12 with V first in each pair
    YU12 = 0x32315559,  ///< luma plane, U plane, V plane (chroma subsampled 2 x 2)
    YV12 = 0x32315659,  ///< luma plane, V plane, U plane
    RGB3 = 0x33424752,  ///< 3 bytes per pixel: R, G, B
    BGR3 = 0x33524742,  ///< 3 bytes per pixel: B, G, R
    YUV3 = 0x33565559,  ///< 3 bytes per pixel: Y, U, V
    YUYV = 0x56595559,  ///< 4 bytes per pixel pair: Y0, U, Y1, V
    UYVY = 0x59565955,  ///< 4 bytes per pixel pair: U, Y0, V, Y1
    GRAY = 0x59415247,  ///< 1 byte per pixel
    H264 = 0x34363248,  ///< compressed H.264 data of `size` bytes
    HEVC = 0x43564548,  ///< compressed H.265 data of `size` bytes
    JPEG = 0x4745504A,  ///< compressed JPEG data of `size` bytes
};

/// A video frame: format, dimensions, valid byte count, two caller tags and a byte buffer
/// that the frame either owns or borrows from another frame. To borrow the pixels of another
/// buffer, set width, height, fourcc, size and data with ownsData false; for a cv::Mat,
/// mq::video::borrowMat in bridge/MatFrame.h does that without a copy.
class Frame {
public:
    /// An empty 0 x 0 "YUV3" frame without a buffer.
    Frame();
    /// A zero-filled frame owning a buffer of the format's capacity; the first `size` bytes
    /// are copied from `data` when given and `size` fits. Unlisted formats give the empty frame.
    Frame(uint32_t width, uint32_t height, Fourcc fourcc, uint32_t size = 0, const uint8_t* data = nullptr);
    /// Deep copy into a buffer of its own.
    Frame(const Frame& src);
    /// Copies the source; reuses this frame's buffer when dimensions and format already match.
    Frame& operator=(const Frame& src);
    ~Frame();

    /// Makes `dst` a view of this frame's buffer (it does not release what `dst` owned).
    void cloneTo(Frame& dst);
    /// Equal header fields and equal first `size` bytes; ownership plays no part.
    bool operator==(const Frame& other) const;
    bool operator!=(const Frame& other) const;
    /// Frees an owned buffer and empties the frame; the format code is kept.
    void release();

    /// Writes the 26-byte header and the valid bytes; the caller provides 26 + `size` bytes.
    void serialize(uint8_t* data, int& size) const;
    /// Rebuilds the frame from a message of exactly `size` bytes; false when it is refused.
    bool deserialize(const uint8_t* data, int size);

    /// "5.0.6"
    static std::string getVersion();

    uint32_t width{0};
    uint32_t height{0};
    Fourcc fourcc{Fourcc::YUV3};
    uint32_t size{0};
    int32_t tag1{0};
    int32_t tag2{0};
    uint8_t* data{nullptr};
    bool ownsData{false};
};

}  // namespace video
}  // namespace mq
