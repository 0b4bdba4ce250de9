/*
 * Follows a box through cv::Mat frames by scaling each frame, capturing at the centre of a fitted
 * rectangle and mapping the tracker's rectangle back to the caller's pixels. init settles the
 * scale and the fit for the whole track, and update reuses both, so a box can be reported only
 * after an init. Both pass their frame through prepare, which points the shared view at the pixels
 * the guard then processes.
 */
#include "bridge/CvTracker.h"

#include <cmath>

#include "bridge/MatFrame.h"

namespace mq {
namespace ostrel {

using mq::bridge::BoxScale;

CvTracker::CvTracker(const OstrelParams& params, const GuardSettings& guard) : configuration(params) {
    guard_.setGuardSettings(guard);
}

OstrelParams CvTracker::defaultParams() { return frontEndParams(); }

bool CvTracker::prepare(const cv::Mat& frame) {
    if (frame.empty()) return false;
    return mq::video::borrowMat(boxScale.resize(frame), scratch, view);
}

bool CvTracker::init(const cv::Mat& frame, cv::Rect box) {
    const auto refuse = [&](std::string reason) {
        guard_.initOstrel(configuration);  // ends any earlier track
        refusal_ = std::move(reason);
        return false;
    };
    if (box.width <= 0 || box.height <= 0) return refuse("the box has no pixels");
    // The scale has to be replaced before prepare runs, because prepare resizes with it and fitBox
    // below must use the same mapping.
    boxScale = BoxScale(frame.size(), BoxScale::fitFactor(cv::Rect2d(box), frame.size()));
    if (!prepare(frame)) return refuse("the frame is empty or not an 8-bit grey, BGR or BGRA image");

    const auto doesNotFit = [&](const std::string& why) {
        std::string reason = "the box does not fit the " + std::to_string(frame.cols) + " x " +
                             std::to_string(frame.rows) + " frame";
        if (boxScale.factor() != 1.0) reason += " (tracked scaled by " + std::to_string(boxScale.factor()) + ")";
        return refuse(reason + ": " + why);
    };
    std::string why;
    if (!mq::bridge::fitBox(boxScale, cv::Rect2d(box), boxFit, why)) return doesNotFit(why);
    OstrelParams params = configuration;
    params.rectWidth = boxFit.rect.width;
    params.rectHeight = boxFit.rect.height;
    guard_.initOstrel(params);
    const cv::Point2f centre = boxFit.capturePoint();
    guard_.executeCommand(OstrelCommand::CAPTURE, centre.x, centre.y);
    guard_.processFrame(view);
    const auto refused = engine.lastRefusal();
    if (refused) return doesNotFit(refused->reason);
    refusal_.clear();
    return true;
}

cv::Rect CvTracker::reportedBox(const OstrelParams& state) const {
    // Position and size are rounded separately, so a steady size stays steady: x 10.4 with width
    // 20.4 gives 10 and 20, although the right edge, 30.8, would round to 31.
    const cv::Rect2d box = boxFit.report(boxScale, state.rectX, state.rectY, cv::Size(state.rectWidth, state.rectHeight));
    return cv::Rect(static_cast<int>(std::lround(box.x)), static_cast<int>(std::lround(box.y)),
                    static_cast<int>(std::lround(box.width)), static_cast<int>(std::lround(box.height)));
}

bool CvTracker::update(const cv::Mat& frame, cv::Rect& box) {
    if (!prepare(frame)) return false;
    guard_.processFrame(view);
    OstrelParams state;
    guard_.getParams(state);
    const auto mode = static_cast<OstrelMode>(state.mode);
    // Only FREE leaves the caller's box untouched; the other modes write it even when the result
    // is false.
    if (mode == OstrelMode::FREE) return false;
    box = reportedBox(state);
    return mode == OstrelMode::TRACKING;
}

}  // namespace ostrel
}  // namespace mq
