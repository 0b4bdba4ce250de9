/*
 * Converts one pixel of a frame to 8-bit R, G and B. For the YUV formats, at works out the offsets
 * of one luma and two chroma bytes, checks them against the frame's size and hands the bytes to
 * fromYuv; RGB formats are copied directly. Calls share no state.
 */
#include "guard/PixelColour.h"

#include <algorithm>
#include <cstddef>

namespace mq {
namespace ostrel {

using mq::video::Fourcc;
using mq::video::Frame;

namespace {

uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Integer conversion with factors scaled by 256; the 128 makes the shift round to nearest. With u
// and v at 128 the result is grey: y = 16 gives 0, and y = 235 gives 65390 >> 8 = 255. Values
// outside 0 to 255 are clamped.
void fromYuv(int y, int u, int v, int rgb[3]) {
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    rgb[0] = clampByte((c + 409 * e) >> 8);
    rgb[1] = clampByte((c - 100 * d - 208 * e) >> 8);
    rgb[2] = clampByte((c + 516 * d) >> 8);
}

}  // namespace

// The formats here must match the cases in at, which returns false for others.
bool PixelColour::readable(Fourcc fourcc) {
    switch (fourcc) {
        case Fourcc::RGB3:
        case Fourcc::BGR3:
        case Fourcc::YUV3:
        case Fourcc::YUYV:
        case Fourcc::UYVY:
        case Fourcc::NV12:
        case Fourcc::NV21:
        case Fourcc::YU12:
        case Fourcc::YV12:
            return true;
        default:
            return false;
    }
}

// The caller keeps x and y inside the frame, since an x past the width would land in the next row.
// On false, rgb is left untouched.
bool PixelColour::at(const Frame& frame, int x, int y, int rgb[3]) {
    const std::size_t w = frame.width;
    const std::size_t h = frame.height;
    const std::size_t px = static_cast<std::size_t>(x);
    const std::size_t py = static_cast<std::size_t>(y);
    const std::size_t pixel = py * w + px;
    const std::size_t pixels = w * h;
    const uint8_t* d = frame.data;
    const auto inside = [&frame](std::size_t last) { return last < frame.size; };
    // A frame too small to hold any chroma sample reads as grey, as the engine reads it.
    std::size_t luma = pixel;
    std::size_t u = 0;
    std::size_t v = 0;
    bool chroma = true;
    switch (frame.fourcc) {
        case Fourcc::RGB3:
        case Fourcc::BGR3: {
            const std::size_t at = 3 * pixel;
            if (!inside(at + 2)) return false;
            const bool bgr = frame.fourcc == Fourcc::BGR3;
            rgb[0] = d[at + (bgr ? 2 : 0)];
            rgb[1] = d[at + 1];
            rgb[2] = d[at + (bgr ? 0 : 2)];
            return true;
        }
        case Fourcc::YUV3:
            luma = 3 * pixel;
            u = luma + 1;
            v = luma + 2;
            break;
        case Fourcc::YUYV:
        case Fourcc::UYVY: {
            // Pairs of pixels run through the frame as one stream.
            const std::size_t pair = 4 * (pixel / 2);
            const bool yuyv = frame.fourcc == Fourcc::YUYV;
            // Pixel 5 is the second of the pair at byte 8: in YUYV its luma is byte 10, with u at
            // 9 and v at 11.
            luma = pair + (yuyv ? 0 : 1) + 2 * (pixel % 2);
            u = pair + (yuyv ? 1 : 0);
            v = pair + (yuyv ? 3 : 2);
            break;
        }
        case Fourcc::NV12:
        case Fourcc::NV21: {
            // w / 2 pairs a row and h / 2 rows; an odd last column or row repeats its neighbour.
            chroma = w / 2 > 0 && h / 2 > 0;
            // In a 4 x 4 frame, pixel (3, 2) has its pair at 16 + 4 + 2 = 22. Without chroma the
            // subtractions wrap round, but then neither u nor v is read.
            const std::size_t at = pixels + std::min(py / 2, h / 2 - 1) * w + 2 * std::min(px / 2, w / 2 - 1);
            u = at + (frame.fourcc == Fourcc::NV12 ? 0 : 1);
            v = at + (frame.fourcc == Fourcc::NV12 ? 1 : 0);
            break;
        }
        case Fourcc::YU12:
        case Fourcc::YV12: {
            chroma = h / 2 > 0;
            const std::size_t stride = (w - 1) / 2 + 1;
            const std::size_t at = std::min(py / 2, h / 2 - 1) * stride + px / 2;
            const std::size_t first = pixels + at;
            // In a 4 x 4 frame the planes start at 16 and 20, so pixel (3, 2) reads bytes 19 and
            // 23.
            const std::size_t second = pixels + pixels / 4 + at;
            u = frame.fourcc == Fourcc::YU12 ? first : second;
            v = frame.fourcc == Fourcc::YU12 ? second : first;
            break;
        }
        default:
            return false;
    }
    if (!inside(luma)) return false;
    if (!chroma) {
        fromYuv(d[luma], 128, 128, rgb);
        return true;
    }
    // The larger offset covers both samples, whichever plane comes first.
    if (!inside(std::max(u, v))) return false;
    fromYuv(d[luma], d[u], d[v], rgb);
    return true;
}

}  // namespace ostrel
}  // namespace mq
