#pragma once

// Internal: where the guard expects the object, from its confident positions.

#include "guard/RunningStatistic.h"

namespace mq {
namespace ostrel {

/// The object's last sure position, its velocity over the confident frames and the spread of
/// that velocity, which bounds how far the object may have gone since.
class MotionEstimate {
public:
    /// The object at (x, y) on `frame`, its velocity unknown.
    void reset(double x, double y, int frame);
    /// A confident position: updates the velocity from the last one.
    void follow(double x, double y, int frame);
    /// The object found again at (x, y): its last position, the velocity kept.
    void fixAt(double x, double y, int frame);

    /// Frames since the last sure position.
    int sinceFix(int frame) const { return frame - fixFrame_; }
    /// Where the motion leads on `frame`, its velocity fading while the object is unseen, kept
    /// inside a frame of width x height.
    double predictedX(int frame, int width) const;
    double predictedY(int frame, int height) const;
    /// Where the motion leads if the object kept its velocity.
    double straightX(int frame, int width) const;
    double straightY(int frame, int height) const;
    /// The last sure position.
    double fixX() const { return fixX_; }
    double fixY() const { return fixY_; }
    double velocityX() const { return velocityX_; }
    double velocityY() const { return velocityY_; }
    /// How much farther per frame the object may be from the prediction than the prediction
    /// says: twice the spread of the velocity and a quarter of the speed.
    double uncertaintyPerFrame() const;
    /// The velocity expected of the object on `frame`: the longer it is unseen, the less of its
    /// last velocity, as it may have stopped or turned.
    double expectedVelocityX(int frame) const;
    double expectedVelocityY(int frame) const;
    /// How far per frame a candidate followed on `frame` may move otherwise than expected: the
    /// uncertainty, and the share of the speed the expected velocity lost, in any direction.
    double allowedDeviationPerFrame(int frame) const;

    /// Frames after which an unseen object is as likely to have stopped or turned as not.
    static constexpr double kPersistence = 15.0;

private:
    /// Share of the velocity still expected on `frame`.
    double kept(int frame) const;
    /// Frames' worth of the velocity travelled since the last sure position.
    double travel(int frame) const;

    double fixX_{0.0};
    double fixY_{0.0};
    int fixFrame_{0};
    double velocityX_{0.0};
    double velocityY_{0.0};
    RunningStatistic velocityError_;
    bool hasVelocity_{false};
};

}  // namespace ostrel
}  // namespace mq
