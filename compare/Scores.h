#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace mq {
namespace compare {

/// One scored frame of a track: whether the object is visible, whether the tracker reported it
/// TRACKING, and its box's intersection over union with the true box and centre distance to it.
struct FrameOutcome {
    bool visible{true};
    bool tracking{true};
    double overlap{0.0};
    double centreError{0.0};
};

/// The outcome of a reported box against a true box (`visible` false: the object is hidden).
FrameOutcome frameOutcome(const cv::Rect2d& reported, bool tracking, const cv::Rect2d& truth, bool visible);

/// Long-term tracking scores. A frame counts its overlap only where it is reported TRACKING on
/// the visible object, 0 elsewhere.
struct LongTermScores {
    double precision{0.0};   ///< mean overlap over the frames reported TRACKING (0 on a hidden object)
    double recall{0.0};      ///< mean overlap over the frames where the object is visible
    double fScore{0.0};      ///< harmonic mean of precision and recall
    double successAuc{0.0};  ///< mean of the success curve
};

/// IoU thresholds of the success curve: 0, 0.05, ..., 1.
constexpr int kSuccessSteps = 21;
/// Centre-error thresholds of the precision curve: 0, 1, ..., 50 pixels.
constexpr int kPrecisionSteps = 51;
/// The precision curve's customary single figure: the share within 20 pixels.
constexpr int kPrecisionPixels = 20;

/// Share of the visible frames reported TRACKING with an overlap above each threshold of 0, 0.05, ..., 1.
std::vector<double> successCurve(const std::vector<FrameOutcome>& frames);

/// Share of the visible frames reported TRACKING with a centre error of at most 0, 1, ..., 50 pixels.
std::vector<double> precisionCurve(const std::vector<FrameOutcome>& frames);

/// Precision, recall, F-score and success AUC of the frames; all 0 without frames to score.
LongTermScores longTermScores(const std::vector<FrameOutcome>& frames);

/// The mean of curves of one length, point by point; empty for none.
std::vector<double> meanCurve(const std::vector<std::vector<double>>& curves);

}  // namespace compare
}  // namespace mq
