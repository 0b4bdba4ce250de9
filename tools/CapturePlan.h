#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "bridge/BoxScale.h"
#include "ostrel/OstrelParams.h"
#include "tools/TrackOptions.h"

namespace mq {
namespace tools {

/// How the tool's capture is issued: the scale of the tracked frames and the caller's box fitted
/// to the tracker's rectangle by the bridge's rule (bridge::fitBox).
struct CapturePlan {
    double factor{1.0};
    mq::bridge::BoxFit fit;
};

/// The object's placement as the user wrote it ("--box #2 250,221,36,88"), for messages.
std::string givenPlacement(const TrackOptions& options);

/// The box the options place, in pixels of an input frame of `frameSize` (--at and
/// --at-percent give its centre, --box and --select its corner).
cv::Rect2d placedBox(const TrackOptions& options, cv::Size frameSize);

/// The capture for a frame of `frameSize`, checked as the tracker will check it; false with
/// `why` (the bare reason when `bare`, else prefixed by what the user gave).
bool planCapture(const TrackOptions& options, cv::Size frameSize, CapturePlan& plan, std::string& why,
                 bool bare = false);

/// `params` with the tracker's settings of the command line and, once the options place the
/// object, the rectangle of the plan.
ostrel::OstrelParams withOptions(ostrel::OstrelParams params, const TrackOptions& options, const CapturePlan& plan);

/// The published record with every position, size and velocity in input frame pixels; with
/// `fit`, the rectangle is reported as the caller's box (BoxFit::report).
ostrel::OstrelParams inInputPixels(const ostrel::OstrelParams& tracked, const mq::bridge::BoxScale& scale,
                                   const mq::bridge::BoxFit* fit = nullptr);

}  // namespace tools
}  // namespace mq
