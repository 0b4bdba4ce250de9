/*
 * Keeps an object's last position and a smoothed velocity in pixels per frame, and extrapolates
 * them to a later frame. reset clears the velocity, follow measures it between successive
 * positions, and fixAt moves the position alone. The queries change nothing, so their answers
 * depend only on the last fix and the frame asked for.
 */
#include "guard/MotionEstimate.h"

#include <algorithm>
#include <cmath>

namespace mq {
namespace ostrel {

void MotionEstimate::reset(double x, double y, int frame) {
    fixX_ = x;
    fixY_ = y;
    fixFrame_ = frame;
    velocityX_ = velocityY_ = 0.0;
    velocityError_.reset(0.0);
    hasVelocity_ = false;
}

void MotionEstimate::follow(double x, double y, int frame) {
    const int elapsed = frame - fixFrame_;
    // A repeated or earlier frame gives no velocity and would divide by zero or a negative count;
    // the position is still taken below.
    if (elapsed > 0) {
        const double vx = (x - fixX_) / elapsed;
        const double vy = (y - fixY_) / elapsed;
        // Measured before the velocity is blended, so the error is against the old estimate.
        if (hasVelocity_) velocityError_.add(std::hypot(vx - velocityX_, vy - velocityY_));
        const double w = hasVelocity_ ? 0.3 : 1.0;
        // From 4, a measured 6 gives 4 + 0.3 * 2 = 4.6.
        velocityX_ += w * (vx - velocityX_);
        velocityY_ += w * (vy - velocityY_);
        hasVelocity_ = true;
    }
    fixAt(x, y, frame);
}

void MotionEstimate::fixAt(double x, double y, int frame) {
    fixX_ = x;
    fixY_ = y;
    fixFrame_ = frame;
}

// Sums the fading velocity over time: 15 unseen frames count as about 9.5, and the total stays
// below kPersistence.
double MotionEstimate::travel(int frame) const {
    // The longer the object is unseen, the likelier it stopped or turned: its velocity is
    // taken to fade, so that the prediction comes to rest instead of running off.
    return kPersistence * (1.0 - kept(frame));
}

double MotionEstimate::predictedX(int frame, int width) const {
    return std::clamp(fixX_ + velocityX_ * travel(frame), 0.0, width - 1.0);
}

double MotionEstimate::predictedY(int frame, int height) const {
    return std::clamp(fixY_ + velocityY_ * travel(frame), 0.0, height - 1.0);
}

double MotionEstimate::straightX(int frame, int width) const {
    return std::clamp(fixX_ + velocityX_ * sinceFix(frame), 0.0, width - 1.0);
}

double MotionEstimate::straightY(int frame, int height) const {
    return std::clamp(fixY_ + velocityY_ * sinceFix(frame), 0.0, height - 1.0);
}

double MotionEstimate::uncertaintyPerFrame() const {
    return 2.0 * velocityError_.spread() + 0.25 * std::hypot(velocityX_, velocityY_);
}

double MotionEstimate::kept(int frame) const { return std::exp(-sinceFix(frame) / kPersistence); }

double MotionEstimate::expectedVelocityX(int frame) const { return velocityX_ * kept(frame); }

double MotionEstimate::expectedVelocityY(int frame) const { return velocityY_ * kept(frame); }

double MotionEstimate::allowedDeviationPerFrame(int frame) const {
    return uncertaintyPerFrame() + (1.0 - kept(frame)) * std::hypot(velocityX_, velocityY_);
}

}  // namespace ostrel
}  // namespace mq
