#include "bridge/CvTracker.h"

#include <algorithm>
#include <cmath>

#include "bridge/MatFrame.h"

namespace mq {
namespace ostrel {

using mq::bridge::BoxScale;

CvTracker::CvTracker(const OstrelParams& params, const GuardSettings& guard) : configuration(params) {
    guard_.setGuardSettings(guard);
}

OstrelParams CvTracker::defaultParams() {
    OstrelParams params;
    params.frameBufferSize = 2;
    params.maxFramesInLostMode = 256;
    return params;
}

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
    boxScale = BoxScale(frame.size(), BoxScale::factorFor(cv::Size2d(box.size())));
    if (!prepare(frame)) return refuse("the frame is empty or not an 8-bit grey, BGR or BGRA image");

    const cv::Rect2d tracked = boxScale.toTracked(cv::Rect2d(box));
    const auto side = [](double scaledSide) {
        return std::clamp(static_cast<int>(std::lround(scaledSide)), mq::bridge::kMinTrackedSide,
                          mq::bridge::kMaxTrackedSide);
    };
    rectSize = cv::Size(side(tracked.width), side(tracked.height));
    boxSize = cv::Size2d(box.width, box.height);
    OstrelParams params = configuration;
    params.rectWidth = rectSize.width;
    params.rectHeight = rectSize.height;
    guard_.initOstrel(params);

    // The tracker's rectangle starts at its centre minus half its side (integer halves), so the
    // centre is chosen such that that corner lands on the box's scaled corner.
    const long left = std::lround(tracked.x + tracked.width / 2.0 - rectSize.width / 2.0);
    const long top = std::lround(tracked.y + tracked.height / 2.0 - rectSize.height / 2.0);
    guard_.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(left + rectSize.width / 2),
                          static_cast<float>(top + rectSize.height / 2));
    guard_.processFrame(view);
    const auto refused = engine.lastRefusal();
    if (refused) {
        std::string reason = "the box does not fit the " + std::to_string(frame.cols) + " x " +
                             std::to_string(frame.rows) + " frame";
        if (boxScale.factor() < 1.0) reason += " (tracked scaled by " + std::to_string(boxScale.factor()) + ")";
        return refuse(reason + ": " + refused->reason);
    }
    refusal_.clear();
    return true;
}

cv::Rect CvTracker::reportedBox(const OstrelParams& state) const {
    // A rectangle that changed size (rectAutoSize, CHANGE_RECT_SIZE) changes the box in proportion.
    const cv::Rect2d rect = boxScale.toInput(cv::Rect2d(state.rectX - state.rectWidth / 2,
                                                        state.rectY - state.rectHeight / 2, state.rectWidth,
                                                        state.rectHeight));
    const double width = boxSize.width * state.rectWidth / rectSize.width;
    const double height = boxSize.height * state.rectHeight / rectSize.height;
    const double centreX = rect.x + rect.width / 2.0;
    const double centreY = rect.y + rect.height / 2.0;
    return cv::Rect(static_cast<int>(std::lround(centreX - width / 2.0)),
                    static_cast<int>(std::lround(centreY - height / 2.0)), static_cast<int>(std::lround(width)),
                    static_cast<int>(std::lround(height)));
}

bool CvTracker::update(const cv::Mat& frame, cv::Rect& box) {
    if (!prepare(frame)) return false;
    guard_.processFrame(view);
    OstrelParams state;
    guard_.getParams(state);
    const auto mode = static_cast<OstrelMode>(state.mode);
    if (mode == OstrelMode::FREE) return false;
    box = reportedBox(state);
    return mode == OstrelMode::TRACKING;
}

}  // namespace ostrel
}  // namespace mq
