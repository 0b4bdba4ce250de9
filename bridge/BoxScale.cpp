/*
 * Maps points, rectangles and images between the caller's frame and a resized copy used for
 * tracking. The requested factor is first turned into whole-pixel sizes, and both mapping
 * directions then use the per-axis scales those sizes give. resize() recomputes them when the
 * frame size changes, while the factor stays.
 */
#include "bridge/BoxScale.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace mq {
namespace bridge {

BoxScale::BoxScale(cv::Size input, double factor) : factor_(factor) { setInputSize(input); }

void BoxScale::setInputSize(cv::Size input) {
    input_ = tracked_ = input;
    sx_ = sy_ = 1.0;
    if (factor_ == 1.0 || input.width <= 0 || input.height <= 0) return;
    tracked_.width = std::max(1, static_cast<int>(std::lround(input.width * factor_)));
    tracked_.height = std::max(1, static_cast<int>(std::lround(input.height * factor_)));
    // Rounding moves the real scale away from factor_: width 641 at 0.5 becomes 321, a scale of
    // about 0.5008.
    sx_ = static_cast<double>(tracked_.width) / input.width;
    sy_ = static_cast<double>(tracked_.height) / input.height;
}

double BoxScale::factorFor(cv::Size2d box, int maxSide) {
    const double longer = std::max(box.width, box.height);
    return longer <= maxSide ? 1.0 : maxSide / longer;
}

cv::Point2d BoxScale::toTracked(cv::Point2d input) const {
    // Points count from pixel centres, hence the half-pixel shift: at scale 0.5, x = 0.5, midway
    // between pixels 0 and 1, maps to 0.
    return {(input.x + 0.5) * sx_ - 0.5, (input.y + 0.5) * sy_ - 0.5};
}

cv::Point2d BoxScale::toInput(cv::Point2d tracked) const {
    return {(tracked.x + 0.5) / sx_ - 0.5, (tracked.y + 0.5) / sy_ - 0.5};
}

cv::Rect2d BoxScale::toTracked(const cv::Rect2d& input) const {
    // Rectangles are measured from pixel edges, so they scale without that shift.
    return {input.x * sx_, input.y * sy_, input.width * sx_, input.height * sy_};
}

cv::Rect2d BoxScale::toInput(const cv::Rect2d& tracked) const {
    return {tracked.x / sx_, tracked.y / sy_, tracked.width / sx_, tracked.height / sy_};
}

const cv::Mat& BoxScale::resize(const cv::Mat& input) {
    if (input.size() != input_) setInputSize(input.size());
    if (tracked_ == input_) return input;
    // Area averaging when shrinking keeps fine texture from aliasing into false peaks.
    cv::resize(input, buffer_, tracked_, 0.0, 0.0, sx_ < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return buffer_;
}

}  // namespace bridge
}  // namespace mq
