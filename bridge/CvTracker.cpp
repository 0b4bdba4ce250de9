#include "bridge/CvTracker.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "bridge/MatFrame.h"

namespace mq {
namespace ostrel {

namespace {

// The tracking rectangle's sides accepted by the tracker.
constexpr int kSmallestSide = 16;
constexpr int kLargestSide = 128;

}  // namespace

CvTracker::CvTracker(const OstrelParams& params) : configuration(params) {}

OstrelParams CvTracker::defaultParams() {
    OstrelParams params;
    params.frameBufferSize = 2;
    return params;
}

bool CvTracker::prepare(const cv::Mat& frame) {
    if (targetScale >= 1.0 || frame.empty()) return mq::video::borrowMat(frame, scratch, view);
    const cv::Size size(std::max(1, static_cast<int>(std::lround(frame.cols * targetScale))),
                        std::max(1, static_cast<int>(std::lround(frame.rows * targetScale))));
    // The area filter averages every input pixel into the smaller frame, which keeps the
    // object's texture instead of aliasing it.
    cv::resize(frame, scaled, size, 0.0, 0.0, cv::INTER_AREA);
    factor = cv::Point2d(static_cast<double>(size.width) / frame.cols, static_cast<double>(size.height) / frame.rows);
    return mq::video::borrowMat(scaled, scratch, view);
}

bool CvTracker::init(const cv::Mat& frame, cv::Rect box) {
    targetScale = box.width > 0 && box.height > 0
                      ? std::min(1.0, static_cast<double>(kLargestSide) / std::max(box.width, box.height))
                      : 1.0;
    factor = cv::Point2d(1.0, 1.0);
    if (box.width <= 0 || box.height <= 0 || !prepare(frame)) {
        engine.initOstrel(configuration);  // ends any earlier track
        return false;
    }

    const auto side = [](double scaledSide) {
        return std::clamp(static_cast<int>(std::lround(scaledSide)), kSmallestSide, kLargestSide);
    };
    rectSize = cv::Size(side(box.width * factor.x), side(box.height * factor.y));
    boxSize = cv::Size2d(box.width, box.height);
    OstrelParams params = configuration;
    params.rectWidth = rectSize.width;
    params.rectHeight = rectSize.height;
    engine.initOstrel(params);

    // The tracker's rectangle starts at its centre minus half its side (integer halves), so the
    // centre is chosen such that that corner lands on the box's scaled corner.
    const double centreX = (box.x + box.width / 2.0) * factor.x;
    const double centreY = (box.y + box.height / 2.0) * factor.y;
    const long left = std::lround(centreX - rectSize.width / 2.0);
    const long top = std::lround(centreY - rectSize.height / 2.0);
    engine.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(left + rectSize.width / 2),
                          static_cast<float>(top + rectSize.height / 2));
    engine.processFrame(view);
    OstrelParams state;
    engine.getParams(state);
    return state.mode != static_cast<uint32_t>(OstrelMode::FREE);
}

cv::Rect CvTracker::reportedBox(const OstrelParams& state) const {
    // Edge coordinates: the rectangle's left edge plus half its width is its centre in the scaled
    // frame; divided by the factor, the centre in the caller's frame. A rectangle that changed
    // size (rectAutoSize, CHANGE_RECT_SIZE) changes the box in proportion.
    const double width = boxSize.width * state.rectWidth / rectSize.width;
    const double height = boxSize.height * state.rectHeight / rectSize.height;
    const double centreX = (state.rectX - state.rectWidth / 2 + state.rectWidth / 2.0) / factor.x;
    const double centreY = (state.rectY - state.rectHeight / 2 + state.rectHeight / 2.0) / factor.y;
    return cv::Rect(static_cast<int>(std::lround(centreX - width / 2.0)),
                    static_cast<int>(std::lround(centreY - height / 2.0)), static_cast<int>(std::lround(width)),
                    static_cast<int>(std::lround(height)));
}

bool CvTracker::update(const cv::Mat& frame, cv::Rect& box) {
    if (!prepare(frame)) return false;
    engine.processFrame(view);
    OstrelParams state;
    engine.getParams(state);
    const auto mode = static_cast<OstrelMode>(state.mode);
    if (mode == OstrelMode::FREE) return false;
    box = reportedBox(state);
    return mode == OstrelMode::TRACKING;
}

}  // namespace ostrel
}  // namespace mq
