#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "compare/ComparedTrackers.h"
#include "compare/Scores.h"
#include "compare/Sequences.h"

namespace mq {
namespace compare {

/// What one tracker achieved on one sequence. Times cover the update calls only; the start
/// of a track is not timed.
struct Result {
    std::string sequence;
    std::string tracker;
    double medianMs{0.0};
    double meanMs{0.0};
    double maxMs{0.0};
    bool hasTruth{false};
    /// With ground truth: how far the start box was moved from the first true box.
    cv::Point2d startOffset;
    /// With ground truth: every scored frame after the start, and the long-term scores of them.
    std::vector<FrameOutcome> outcomes;
    LongTermScores scores;
    /// With ground truth: centre error of every frame (frame 0, the start, has 0).
    std::vector<double> centreErrors;
    double meanCentreError{0.0};
    double overlapShare{0.0};  ///< share of the tracked frames with intersection over union above 0.5
    /// First frame in which the tracker reports the object lost or its box no longer meets the
    /// true box (with ground truth), or reports it lost (without); -1 for none.
    int firstLoss{-1};
    /// With the visible part known: share of the scored frames whose reported state is true
    /// (found with IoU above 0.5 on the visible object, or not found while less than half of
    /// it is visible or the box has left it).
    double honestShare{0.0};
    /// Share of the scored frames reported not found although the box is on the visible object.
    double falseAlarmShare{0.0};
    /// After each return of the object into view: frames until it is reported found with IoU
    /// above 0.5; the worst return, -1 without returns, kNeverRecovered when one never recovers.
    int recoveryFrames{-1};
    int returns{0};
    /// Without ground truth: distance from the start box's centre to where the backward track ends.
    double forwardBackwardError{0.0};
};

constexpr int kNeverRecovered = 1 << 30;

double intersectionOverUnion(const cv::Rect2d& a, const cv::Rect2d& b);

/// Starts on the first true box moved by `startOffset` and follows the sequence to its end.
Result evaluateWithTruth(const Sequence& sequence, const TrackerKind& kind, cv::Point2d startOffset = {});

/// Tracks from the start box to the last frame, then, with a new tracker started on the box
/// reached, from the last frame back to the first.
Result evaluateForwardBackward(const Sequence& sequence, const TrackerKind& kind);

}  // namespace compare
}  // namespace mq
