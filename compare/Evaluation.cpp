/*
 * Runs a tracker over a sequence and condenses its boxes, states and update times into a Result.
 * Both evaluations go through track, which starts the tracker on the first frame and hands each
 * later box to a callback. With ground truth, the callback compares every scored frame with the
 * true and visible boxes and follows the object's returns into view. Without it, a second tracker
 * runs back from the box reached, and the distance from the start is the error.
 */
#include "compare/Evaluation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace mq {
namespace compare {

namespace {

cv::Point2d centre(const cv::Rect2d& box) { return {box.x + box.width / 2.0, box.y + box.height / 2.0}; }

double distance(const cv::Point2d& a, const cv::Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// Runs the updates over `frames` in the given order (the first one starts the track) and
/// appends the time of each update in milliseconds.
template <typename Visit>
cv::Rect2d track(ComparedTracker& tracker, const std::vector<const cv::Mat*>& frames, const cv::Rect2d& startBox,
                 std::vector<double>& times, Visit visit) {
    // The list must hold at least one frame, since the first is read unconditionally.
    tracker.start(*frames.front(), startBox);
    // The same box goes in and out of every update, so a tracker that reports a loss without a box
    // leaves the previous one for the callback.
    cv::Rect2d box = startBox;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool found = tracker.update(*frames[i], box);
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        visit(i, box, found);
    }
    return box;
}

// Taken by value because nth_element reorders the times. With an even count the median is the
// upper middle value: 1, 2, 3 and 10 ms give a median of 3 and a mean of 4.
void summariseTimes(std::vector<double> times, Result& result) {
    if (times.empty()) return;
    result.meanMs = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    result.maxMs = *std::max_element(times.begin(), times.end());
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    result.medianMs = *middle;
}

// The pointers refer into the sequence, so it must outlive them; in return, the order can be
// reversed without touching the images.
std::vector<const cv::Mat*> framePointers(const Sequence& sequence) {
    std::vector<const cv::Mat*> frames;
    for (const cv::Mat& frame : sequence.frames) frames.push_back(&frame);
    return frames;
}

}  // namespace

// Two 10 x 10 boxes shifted by 5 pixels share 50 of 150, an overlap of 0.33. Two empty boxes give
// 0 rather than a division by zero.
double intersectionOverUnion(const cv::Rect2d& a, const cv::Rect2d& b) {
    const double common = (a & b).area();
    const double all = a.area() + b.area() - common;
    return all > 0.0 ? common / all : 0.0;
}

Result evaluateWithTruth(const Sequence& sequence, const TrackerKind& kind, cv::Point2d startOffset) {
    Result result;
    result.sequence = sequence.name;
    result.tracker = kind.name;
    result.hasTruth = true;
    result.startOffset = startOffset;
    result.centreErrors.assign(sequence.frames.size(), 0.0);
    std::vector<double> times;
    int overlapping = 0;
    int measured = 0;
    int scoredFrames = 0;
    int honest = 0;
    int falseAlarms = 0;
    // The object counts as visible at the start, so being in view in the first scored frame is not
    // a return.
    bool wasVisible = true;
    int returnedAt = -1;  // frame of the pending return into view, -1 for none
    const auto isScored = [&](std::size_t i) { return sequence.scored.empty() || sequence.scored[i]; };
    const auto tracker = kind.create();
    const cv::Rect2d start = sequence.truth.front() + startOffset;
    track(*tracker, framePointers(sequence), start, times,
          [&](std::size_t i, const cv::Rect2d& box, bool found) {
              // An unscored frame changes nothing, not even wasVisible, so a return is judged
              // against the last scored frame.
              if (!isScored(i)) return;
              const cv::Rect2d& truth = sequence.truth[i];
              const cv::Rect2d visible = sequence.visible.empty() ? truth : sequence.visible[i];
              const bool inView = visible.area() > 0.0;
              result.outcomes.push_back(frameOutcome(box, found, truth, inView));
              if (truth.area() > 0.0) {
                  result.centreErrors[i] = distance(centre(box), centre(truth));
                  const double overlap = intersectionOverUnion(box, truth);
                  ++measured;
                  if (overlap > 0.5) ++overlapping;
                  if (result.firstLoss < 0 && (!found || overlap <= 0.0)) result.firstLoss = static_cast<int>(i);
              }
              const bool onObject = inView && intersectionOverUnion(box, visible) > 0.5;
              ++scoredFrames;
              // A found report is honest on the visible object, a lost report off it. A lost
              // report on the object is dishonest and also a false alarm.
              if (found ? onObject : !onObject) ++honest;
              if (!found && onObject) ++falseAlarms;
              if (inView && !wasVisible) {
                  returnedAt = static_cast<int>(i);
                  ++result.returns;
              }
              if (returnedAt >= 0 && found && onObject) {
                  // Finding the object in the very frame it returns counts as 0 frames; a return
                  // at 120 first found at 123 counts as 3. The maximum keeps the worst return, and
                  // kNeverRecovered is too large for a later one to replace.
                  result.recoveryFrames = std::max(result.recoveryFrames, static_cast<int>(i) - returnedAt);
                  returnedAt = -1;
              }
              // A return that has not recovered when the object hides again never recovered.
              if (returnedAt >= 0 && !inView) {
                  result.recoveryFrames = kNeverRecovered;
                  returnedAt = -1;
              }
              wasVisible = inView;
          });
    // The sequence ended with a return still pending.
    if (returnedAt >= 0) result.recoveryFrames = kNeverRecovered;
    summariseTimes(times, result);
    // Frames without a measurement hold 0 and add nothing to the sum, so dividing by the measured
    // count gives the true mean.
    result.meanCentreError = measured > 0 ? std::accumulate(result.centreErrors.begin() + 1, result.centreErrors.end(), 0.0) /
                                                static_cast<double>(measured)
                                          : 0.0;
    result.overlapShare = measured > 0 ? static_cast<double>(overlapping) / measured : 0.0;
    result.honestShare = scoredFrames > 0 ? static_cast<double>(honest) / scoredFrames : 0.0;
    result.falseAlarmShare = scoredFrames > 0 ? static_cast<double>(falseAlarms) / scoredFrames : 0.0;
    result.scores = longTermScores(result.outcomes);
    return result;
}

Result evaluateForwardBackward(const Sequence& sequence, const TrackerKind& kind) {
    Result result;
    result.sequence = sequence.name;
    result.tracker = kind.name;
    std::vector<double> times;
    const auto noteLoss = [&](int frame, bool found) {
        if (result.firstLoss < 0 && !found) result.firstLoss = frame;
    };
    std::vector<const cv::Mat*> frames = framePointers(sequence);
    // Frame numbers run on through the backward pass: with 100 frames, its first update is number
    // 100, so a firstLoss above 99 means the way back.
    const int last = static_cast<int>(frames.size()) - 1;
    const auto forward = kind.create();
    const cv::Rect2d reached = track(*forward, frames, sequence.start, times,
                                     [&](std::size_t i, const cv::Rect2d&, bool found) { noteLoss(static_cast<int>(i), found); });
    std::reverse(frames.begin(), frames.end());
    const auto backward = kind.create();
    const cv::Rect2d back = track(*backward, frames, reached, times, [&](std::size_t i, const cv::Rect2d&, bool found) {
        noteLoss(last + static_cast<int>(i), found);
    });
    summariseTimes(times, result);
    result.forwardBackwardError = distance(centre(back), centre(sequence.start));
    return result;
}

}  // namespace compare
}  // namespace mq
