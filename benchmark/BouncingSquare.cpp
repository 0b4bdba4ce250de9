#include "benchmark/BouncingSquare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mq {
namespace benchmark {

namespace {

constexpr int64_t kBytesPerPixel = 3;

}  // namespace

BouncingSquare::BouncingSquare(int rectangleSize, int searchWindowSize)
    : frame_(kFrameWidth, kFrameHeight, mq::video::Fourcc::YUV3, 0, nullptr),
      halfSide_(rectangleSize / 4),
      x_(searchWindowSize),
      y_(searchWindowSize),
      low_(searchWindowSize),
      high_(int64_t{kFrameWidth} - searchWindowSize) {}

void BouncingSquare::drawNextFrame() {
    step();
    draw();
}

void BouncingSquare::step() {
    x_ += dx_;
    if (x_ <= low_ || x_ >= high_) dx_ = -dx_;
    y_ += dy_;
    if (y_ <= low_ || y_ >= high_) dy_ = -dy_;
}

void BouncingSquare::draw() {
    const int64_t width = frame_.width;
    const int64_t height = frame_.height;
    const int64_t stride = width * kBytesPerPixel;
    uint8_t* const pixels = frame_.data;

    const auto background = static_cast<uint8_t>(std::rand() % 10 + 123);
    std::memset(pixels, background, static_cast<std::size_t>(height * stride));

    const int64_t s = halfSide_;
    if (s <= 0) return;

    // Clipping rule: only the part of the square inside the frame is drawn, and only its pixels
    // draw rand() values. With the prompted answers the square always lies inside the frame and
    // this is the full drawing. Other answers can put part of the square outside; its random
    // sequence then differs from that of an unbounded canvas, but the writes stay inside the
    // buffer and the work per frame stays bounded by the frame size whatever the answers.
    const int64_t rowBegin = std::clamp<int64_t>(y_ - s, 0, height);
    const int64_t rowEnd = std::clamp<int64_t>(y_ + s, 0, height);
    const int64_t columnBegin = std::clamp<int64_t>(x_ - s, 0, width);
    const int64_t columnEnd = std::clamp<int64_t>(x_ + s, 0, width);
    for (int64_t r = rowBegin; r < rowEnd; ++r) {
        uint8_t* p = pixels + r * stride + columnBegin * kBytesPerPixel;
        for (int64_t c = columnBegin; c < columnEnd; ++c, p += kBytesPerPixel) {
            p[0] = static_cast<uint8_t>(std::rand() % 10 - 26);
            p[1] = static_cast<uint8_t>(std::rand() % 10 - 56);
            p[2] = static_cast<uint8_t>(std::rand() % 10 + 30);
        }
    }
}

void BouncingSquare::restartRandomSequence() { std::srand(1); }

}  // namespace benchmark
}  // namespace mq
