#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace mq {
namespace compare {

/// One tracker under comparison, behind the calls that every one of them has.
class ComparedTracker {
public:
    virtual ~ComparedTracker() = default;
    /// Starts a track on `box` in `frame`.
    virtual void start(const cv::Mat& frame, const cv::Rect2d& box) = 0;
    /// Follows the object into `frame`: true when the tracker reports it found. `box` keeps
    /// the last box the tracker reported when it reports the object lost without one.
    virtual bool update(const cv::Mat& frame, cv::Rect2d& box) = 0;
};

struct TrackerKind {
    std::string name;
    std::function<std::unique_ptr<ComparedTracker>()> create;
};

/// This tracker with three channels and with one, on the calling thread and with multiple
/// threads, behind the drift guard, through the bridge with its defaults (those of
/// orvalis_track), then OpenCV's KCF, CSRT and MOSSE.
std::vector<TrackerKind> comparedTrackers();

}  // namespace compare
}  // namespace mq
