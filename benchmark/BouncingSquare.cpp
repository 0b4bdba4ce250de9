#include "benchmark/BouncingSquare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mq {
namespace benchmark {

namespace {

constexpr int64_t kBytesPerPixel = 3;

/// Draws `count` square pixels without storing them, so that the rand() sequence stays that of
/// the unclipped drawing.
void skipPixels(int64_t count) {
    for (int64_t i = 0; i < count * kBytesPerPixel; ++i) {
        std::rand();
    }
}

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
    if (-s >= s) return;

    // Clipping rule: the square is drawn as if the frame were unbounded. Every square pixel
    // draws its three rand() values, and only those inside the frame are stored. Answers
    // outside the prompted ranges can put part of the square outside the frame; the visible
    // part then shows exactly the values of the unclipped drawing and the following frames
    // keep the same random sequence.
    const int64_t left = x_ - s;
    const int64_t right = x_ + s;  // one past the last column
    const int64_t visibleBegin = std::clamp<int64_t>(left, 0, width);
    const int64_t visibleEnd = std::clamp<int64_t>(right, 0, width);
    const int64_t skippedBefore = std::clamp(visibleBegin, left, right) - left;
    const int64_t skippedAfter = right - std::clamp(visibleEnd, left, right);
    for (int64_t r = y_ - s; r < y_ + s; ++r) {
        if (r < 0 || r >= height) {
            skipPixels(2 * s);
            continue;
        }
        skipPixels(skippedBefore);
        uint8_t* p = pixels + r * stride + visibleBegin * kBytesPerPixel;
        for (int64_t c = visibleBegin; c < visibleEnd; ++c, p += kBytesPerPixel) {
            p[0] = static_cast<uint8_t>(std::rand() % 10 - 26);
            p[1] = static_cast<uint8_t>(std::rand() % 10 - 56);
            p[2] = static_cast<uint8_t>(std::rand() % 10 + 30);
        }
        skipPixels(skippedAfter);
    }
}

void BouncingSquare::restartRandomSequence() { std::srand(1); }

}  // namespace benchmark
}  // namespace mq
