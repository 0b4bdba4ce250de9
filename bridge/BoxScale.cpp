#include "bridge/BoxScale.h"

#include <algorithm>
#include <cmath>
#include <string>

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
    sx_ = static_cast<double>(tracked_.width) / input.width;
    sy_ = static_cast<double>(tracked_.height) / input.height;
}

double BoxScale::factorFor(cv::Size2d box, int maxSide) {
    const double longer = std::max(box.width, box.height);
    return longer <= maxSide ? 1.0 : maxSide / longer;
}

cv::Point2d BoxScale::toTracked(cv::Point2d input) const {
    return {(input.x + 0.5) * sx_ - 0.5, (input.y + 0.5) * sy_ - 0.5};
}

cv::Point2d BoxScale::toInput(cv::Point2d tracked) const {
    return {(tracked.x + 0.5) / sx_ - 0.5, (tracked.y + 0.5) / sy_ - 0.5};
}

cv::Rect2d BoxScale::toTracked(const cv::Rect2d& input) const {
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

namespace {

/// One axis of fitBox: the scaled box [start, start + length) as whole pixels, cut to the
/// frame's margin and widened to the smallest side; an empty string on success.
std::string fitAxis(double start, double length, int frame, int& outStart, int& outLength) {
    // A rectangle starts at its centre less half its side, and that centre may lie from half the
    // side plus 2 to the frame less half the side less 3: so its pixels lie from 2 to frame - 4.
    const long low = kTrackedEdgeMargin;
    const long high = frame - kTrackedEdgeMargin - 1;
    if (high - low < kMinTrackedSide)
        return "the tracked frame is " + std::to_string(frame) + " pixels across, and a rectangle of " +
               std::to_string(kMinTrackedSide) + " needs " + std::to_string(kMinTrackedSide + 2 * kTrackedEdgeMargin + 1);
    // The side is rounded by itself: rounding both ends could make a side of 128.1 one of 129.
    long first = std::lround(start);
    long end = std::min(first + std::lround(length), high);
    first = std::max(first, low);
    if (end <= first) return "the box lies outside the frame";
    if (end - first > kMaxTrackedSide)
        return "a side of " + std::to_string(end - first) + " tracked pixels is above " +
               std::to_string(kMaxTrackedSide) + ", the largest the tracker takes";
    if (end - first < kMinTrackedSide) {
        first = std::lround((first + end) / 2.0 - kMinTrackedSide / 2.0);
        first = std::clamp(first, low, high - kMinTrackedSide);
        end = first + kMinTrackedSide;
    }
    outStart = static_cast<int>(first);
    outLength = static_cast<int>(end - first);
    return {};
}

}  // namespace

bool fitBox(const BoxScale& scale, const cv::Rect2d& box, BoxFit& fit, std::string& why) {
    why.clear();
    if (!(box.width > 0.0 && box.height > 0.0)) {
        why = "the box has no pixels";
        return false;
    }
    const cv::Rect2d tracked = scale.toTracked(box);
    BoxFit result;
    why = fitAxis(tracked.x, tracked.width, scale.trackedSize().width, result.rect.x, result.rect.width);
    if (why.empty())
        why = fitAxis(tracked.y, tracked.height, scale.trackedSize().height, result.rect.y, result.rect.height);
    if (!why.empty()) return false;
    result.box = box.size();
    const cv::Rect2d rect = scale.toInput(cv::Rect2d(result.rect));
    result.offset = cv::Point2d(box.x + box.width / 2.0 - (rect.x + rect.width / 2.0),
                                box.y + box.height / 2.0 - (rect.y + rect.height / 2.0));
    fit = result;
    return true;
}

cv::Rect2d BoxFit::report(const BoxScale& scale, int centreX, int centreY, cv::Size size) const {
    const cv::Rect2d rectangle =
        scale.toInput(cv::Rect2d(centreX - size.width / 2, centreY - size.height / 2, size.width, size.height));
    const double width = box.width * size.width / rect.width;
    const double height = box.height * size.height / rect.height;
    return {rectangle.x + rectangle.width / 2.0 + offset.x - width / 2.0,
            rectangle.y + rectangle.height / 2.0 + offset.y - height / 2.0, width, height};
}

}  // namespace bridge
}  // namespace mq
