/*
 * Draws the state of the tracker onto a frame: first the rectangle, then a caption, both in the
 * colour chosen by the mode. The image is changed in place, so a caller that still needs the clean
 * pixels must use them beforehand.
 */
#include "tools/Annotation.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "ostrel/Ostrel.h"
#include "tools/ModeNames.h"

namespace mq {
namespace tools {

namespace {

using mq::ostrel::OstrelMode;

}  // namespace

cv::Scalar modeColour(uint32_t mode) {
    switch (static_cast<OstrelMode>(mode)) {
        case OstrelMode::TRACKING: return {0, 220, 0};
        case OstrelMode::LOST: return {0, 0, 255};
        case OstrelMode::INERTIAL: return {0, 165, 255};
        case OstrelMode::STATIC: return {255, 160, 0};
        // FREE and values outside the enumeration end here in grey.
        default: return {200, 200, 200};
    }
}

void annotateFrame(cv::Mat& bgr, long long frameIndex, const mq::ostrel::OstrelParams& params) {
    const cv::Scalar colour = modeColour(params.mode);
    if (params.mode != static_cast<uint32_t>(OstrelMode::FREE)) {
        // rectX and rectY are the centre, while OpenCV wants the corner. With integer halves, a
        // centre of 100 and a width of 51 give the columns 75 to 125.
        const cv::Point topLeft(params.rectX - params.rectWidth / 2, params.rectY - params.rectHeight / 2);
        cv::rectangle(bgr, cv::Rect(topLeft, cv::Size(params.rectWidth, params.rectHeight)), colour, 2);
    }
    char caption[96];
    std::snprintf(caption, sizeof caption, "%lld %s corr %.3f", frameIndex, modeName(params.mode),
                  static_cast<double>(params.correlation));
    // A dark outline under the text keeps it readable on light and dark footage alike.
    const cv::Point origin(8, 22);
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 0, 0), 4, cv::LINE_AA);
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 1, cv::LINE_AA);
}

}  // namespace tools
}  // namespace mq
