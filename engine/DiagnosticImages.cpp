#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {

namespace {

using mq::video::Fourcc;
using mq::video::Frame;

constexpr uint32_t kImageSide = 256;
constexpr uint32_t kImageBytes = kImageSide * kImageSide;

// A 256 x 256 "GRAY" frame holding at least 65536 bytes is written in place, owned or
// borrowed; anything else is released and replaced by a frame of its own.
void prepareImage(Frame& image) {
    if (image.width == kImageSide && image.height == kImageSide && image.fourcc == Fourcc::GRAY &&
        image.size >= kImageBytes && image.data != nullptr) {
        return;
    }
    image.release();
    image = Frame(kImageSide, kImageSide, Fourcc::GRAY, 0, nullptr);
}

void renderWindowImage(const uint8_t* src, int sw, int sh, uint8_t* out) {
    for (int r = 0; r < sh; ++r) {
        std::memcpy(out + static_cast<std::size_t>(r) * kImageSide, src + static_cast<std::size_t>(r) * sw,
                    static_cast<std::size_t>(sw));
    }
}

void renderMask(const float* mask, int sw, int sh, uint8_t* out) {
    for (int r = 0; r < sh; ++r) {
        const float* m = mask + static_cast<std::size_t>(r) * sw;
        uint8_t* o = out + static_cast<std::size_t>(r) * kImageSide;
        for (int c = 0; c < sw; ++c) o[c] = m[c] > 0.0f ? 255 : 0;
    }
}

// Linear scaling between lo (at most 100000) and hi (at least 0). A surface that is all zero,
// or constant at a positive value, gives black.
void renderSurface(const float* surface, int sw, int sh, uint8_t* out) {
    const std::size_t n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
    float lo = 100000.0f;
    float hi = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        if (surface[i] < lo) lo = surface[i];
        if (surface[i] > hi) hi = surface[i];
    }
    if (hi == lo) return;
    const float range = hi - lo;
    for (int r = 0; r < sh; ++r) {
        const float* s = surface + static_cast<std::size_t>(r) * sw;
        uint8_t* o = out + static_cast<std::size_t>(r) * kImageSide;
        for (int c = 0; c < sw; ++c) {
            // Rounding may not land exactly on 0 .. 255, and a value that is not a number
            // gives 0; the byte never wraps.
            const int32_t v = detail::saturateToInt((s[c] - lo) * 255.0f / range);
            o[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

}  // namespace

void LumoCore::getImage(int type, Frame& image) {
    prepareImage(image);
    std::memset(image.data, 0, image.size);
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    switch (type) {
        case 0:
            renderWindowImage(maskModel.greyWindow(), sw, sh, image.data);
            return;
        case 1:
            renderMask(maskModel.mask(), sw, sh, image.data);
            return;
        case 2:
            renderSurface(surface.values, sw, sh, image.data);
            return;
        default:
            return;
    }
}

}  // namespace ostrel
}  // namespace mq
