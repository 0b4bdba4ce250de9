/*
 * Turns tracker output into scores in two stages: each frame's reported box is first compared with
 * the true box, then a run's frame outcomes are reduced to threshold curves and summary figures.
 * Curves from several runs can be averaged point by point afterwards. The functions keep no state
 * between calls, and frame order does not affect the scores.
 */
#include "compare/Scores.h"

#include <cmath>

namespace mq {
namespace compare {

namespace {

cv::Point2d centre(const cv::Rect2d& box) { return {box.x + box.width / 2.0, box.y + box.height / 2.0}; }

/// Thresholds as whole steps over 20, so that the step of 1.0 is exactly 1.
double successThreshold(int step) { return step / 20.0; }

}  // namespace

// Two 10x10 boxes shifted 5 pixels sideways share 50 of 150, giving overlap 1/3 and centre error
// 5. Both are measured even when tracking is false, so the scoring functions must check that flag
// themselves.
FrameOutcome frameOutcome(const cv::Rect2d& reported, bool tracking, const cv::Rect2d& truth, bool visible) {
    FrameOutcome outcome;
    outcome.visible = visible;
    outcome.tracking = tracking;
    if (visible) {
        const double common = (reported & truth).area();
        const double all = reported.area() + truth.area() - common;
        // Two empty boxes have no union, which would make this 0/0.
        outcome.overlap = all > 0.0 ? common / all : 0.0;
        const cv::Point2d d = centre(reported) - centre(truth);
        outcome.centreError = std::hypot(d.x, d.y);
    }
    return outcome;
}

std::vector<double> successCurve(const std::vector<FrameOutcome>& frames) {
    std::vector<double> curve(kSuccessSteps, 0.0);
    int visible = 0;
    for (const FrameOutcome& f : frames) {
        if (!f.visible) continue;
        ++visible;
        // A lost frame stays in the denominator, so it lowers the whole curve.
        if (!f.tracking) continue;
        for (int step = 0; step < kSuccessSteps; ++step)
            if (f.overlap > successThreshold(step)) curve[step] += 1.0;
    }
    // The comparison is strict, so even a perfect overlap of 1 misses the last threshold and the
    // success AUC peaks at 20/21.
    if (visible > 0)
        for (double& share : curve) share /= visible;
    return curve;
}

std::vector<double> precisionCurve(const std::vector<FrameOutcome>& frames) {
    std::vector<double> curve(kPrecisionSteps, 0.0);
    int visible = 0;
    for (const FrameOutcome& f : frames) {
        // Hidden frames keep a centre error of 0 and would otherwise pass as perfect hits.
        if (!f.visible) continue;
        ++visible;
        if (!f.tracking) continue;
        for (int pixels = 0; pixels < kPrecisionSteps; ++pixels)
            if (f.centreError <= pixels) curve[pixels] += 1.0;
    }
    if (visible > 0)
        for (double& share : curve) share /= visible;
    return curve;
}

LongTermScores longTermScores(const std::vector<FrameOutcome>& frames) {
    LongTermScores scores;
    double reportedSum = 0.0;
    int reported = 0;
    double visibleSum = 0.0;
    int visible = 0;
    for (const FrameOutcome& f : frames) {
        // With one tracked visible frame of overlap 0.8, one lost visible frame and one hidden
        // frame reported as tracked, precision and recall are both 0.8/2 = 0.4.
        const double counted = f.visible && f.tracking ? f.overlap : 0.0;
        if (f.tracking) {
            reportedSum += counted;
            ++reported;
        }
        if (f.visible) {
            visibleSum += counted;
            ++visible;
        }
    }
    scores.precision = reported > 0 ? reportedSum / reported : 0.0;
    scores.recall = visible > 0 ? visibleSum / visible : 0.0;
    const double sum = scores.precision + scores.recall;
    scores.fScore = sum > 0.0 ? 2.0 * scores.precision * scores.recall / sum : 0.0;
    const std::vector<double> success = successCurve(frames);
    double total = 0.0;
    for (double share : success) total += share;
    scores.successAuc = total / kSuccessSteps;
    return scores;
}

std::vector<double> meanCurve(const std::vector<std::vector<double>>& curves) {
    if (curves.empty()) return {};
    // The first curve sets the length; a shorter one adds nothing past its end but still counts in
    // the divisor.
    std::vector<double> mean(curves.front().size(), 0.0);
    for (const std::vector<double>& curve : curves)
        for (std::size_t i = 0; i < mean.size() && i < curve.size(); ++i) mean[i] += curve[i];
    for (double& value : mean) value /= static_cast<double>(curves.size());
    return mean;
}

}  // namespace compare
}  // namespace mq
