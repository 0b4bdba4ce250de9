#pragma once

#include <cstdint>

#include "video/Frame.h"

namespace mq {
namespace benchmark {

/// The benchmark's synthetic scene: a 640 x 640 "YUV3" frame with a noisy background and a
/// textured square that moves diagonally by one pixel per frame and bounces between the
/// bounds given by the search-window size. All randomness comes from the C library's rand(),
/// so a program that never seeds it draws the same frames on every run.
class BouncingSquare {
public:
    static constexpr int kFrameWidth = 640;
    static constexpr int kFrameHeight = 640;

    /// The answers are taken as they come, unvalidated: the square's half side is
    /// rectangleSize / 4, it starts centred at (searchWindowSize, searchWindowSize) and bounces
    /// at searchWindowSize and 640 - searchWindowSize on both axes.
    BouncingSquare(int rectangleSize, int searchWindowSize);

    /// Moves the square one step and draws the frame: step() then draw().
    void drawNextFrame();
    /// Moves the centre by (dx, dy); an axis reaching or passing a bound reverses its step.
    void step();
    /// Background value once, then three rand() per square pixel inside the frame (bytes 0, 1,
    /// 2; rows, then columns, ascending).
    void draw();

    mq::video::Frame& frame() { return frame_; }
    int64_t x() const { return x_; }
    int64_t y() const { return y_; }
    int halfSide() const { return halfSide_; }

    /// Puts rand() back into the state of a program that never seeded it (srand(1) by the C
    /// standard), so that a test sees the very frames the benchmark program draws.
    static void restartRandomSequence();

private:
    mq::video::Frame frame_;
    int halfSide_;
    // Centre, steps and bounds in 64 bits: the answers are unvalidated, and 640 - answer or a
    // centre one step past a bound must not overflow.
    int64_t x_;
    int64_t y_;
    int64_t dx_{1};
    int64_t dy_{1};
    int64_t low_;
    int64_t high_;
};

}  // namespace benchmark
}  // namespace mq
