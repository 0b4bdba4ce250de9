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
    // Area averaging when shrinking keeps fine texture from aliasing into false peaks; cubic
    // interpolation when enlarging keeps a small object's texture sharper than linear would.
    cv::resize(input, buffer_, tracked_, 0.0, 0.0, sx_ < 1.0 ? cv::INTER_AREA : cv::INTER_CUBIC);
    return buffer_;
}

namespace {

/// One axis of the scaled box [start, start + length) as whole pixels, cut to the frame's
/// margin; an empty string on success.
std::string cutAxis(double start, double length, int frame, long& first, long& end) {
    // A rectangle starts at its centre less half its side, and that centre may lie from half the
    // side plus 2 to the frame less half the side less 3: so its pixels lie from 2 to frame - 4.
    const long low = kTrackedEdgeMargin;
    const long high = frame - kTrackedEdgeMargin - 1;
    if (high - low < kMinTrackedSide)
        return "the tracked frame is " + std::to_string(frame) + " pixels across, and a rectangle of " +
               std::to_string(kMinTrackedSide) + " needs " + std::to_string(kMinTrackedSide + 2 * kTrackedEdgeMargin + 1);
    // The side is rounded by itself: rounding both ends could make a side of 128.1 one of 129.
    first = std::lround(start);
    end = std::min(first + std::lround(length), high);
    first = std::max(first, low);
    if (end <= first) return "the box lies outside the frame";
    return {};
}

/// One axis of fitBox: cutAxis, then a side below 16 widened to 16.
std::string fitAxis(double start, double length, int frame, int& outStart, int& outLength) {
    long first = 0;
    long end = 0;
    std::string why = cutAxis(start, length, frame, first, end);
    if (!why.empty()) return why;
    if (end - first > kMaxTrackedSide)
        return "a side of " + std::to_string(end - first) + " tracked pixels is above " +
               std::to_string(kMaxTrackedSide) + ", the largest the tracker takes";
    if (end - first < kMinTrackedSide) {
        const long low = kTrackedEdgeMargin;
        const long high = frame - kTrackedEdgeMargin - 1;
        first = std::lround((first + end) / 2.0 - kMinTrackedSide / 2.0);
        first = std::clamp(first, low, high - kMinTrackedSide);
        end = first + kMinTrackedSide;
    }
    outStart = static_cast<int>(first);
    outLength = static_cast<int>(end - first);
    return {};
}

/// The smallest factor that makes the part of [start, start + length) inside an axis of `frame`
/// pixels, less the margin, `side` long before rounding. That part is min(f (start + length),
/// f frame - 3) less max(f start, 2), the least of four lines in f, each of which must reach it.
double axisNeed(double start, double length, int frame, double side) {
    const double margin = kTrackedEdgeMargin;
    return std::max({side / length, (side + margin) / (start + length), (side + margin + 1) / (frame - start),
                     (side + 2 * margin + 1) / frame});
}

/// axisNeed for both axes of `box`.
double boxNeed(const cv::Rect2d& box, cv::Size frame, double side) {
    return std::max(axisNeed(box.x, box.width, frame.width, side), axisNeed(box.y, box.height, frame.height, side));
}

/// The shorter side of the part of `box` inside the margin of frames mapped by `scale`, in
/// tracked pixels; 0 when an axis has none.
long shorterCutSide(const BoxScale& scale, const cv::Rect2d& box) {
    const cv::Rect2d tracked = scale.toTracked(box);
    long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!cutAxis(tracked.x, tracked.width, scale.trackedSize().width, x0, x1).empty() ||
        !cutAxis(tracked.y, tracked.height, scale.trackedSize().height, y0, y1).empty())
        return 0;
    return std::min(x1 - x0, y1 - y0);
}

}  // namespace

double BoxScale::fitFactor(const cv::Rect2d& box, cv::Size frame) {
    const double down = factorFor(box.size());
    if (down < 1.0 || !(box.width > 0.0 && box.height > 0.0) || frame.width <= 0 || frame.height <= 0) return down;
    // A box refused unscaled stays refused: scaling could bring a sliver in the margin inside it.
    BoxFit fit;
    std::string why;
    if (!fitBox(BoxScale(frame, 1.0), box, fit, why)) return 1.0;
    double target = kMinTrackedSide;
    const double need = boxNeed(box, frame, target);
    if (need <= 1.0) return 1.0;
    const double limit = std::min({kMaxTrackedSide / std::max(box.width, box.height),
                                   static_cast<double>(kMaxUpscaledSide) / frame.width,
                                   static_cast<double>(kMaxUpscaledSide) / frame.height});
    if (limit <= 1.0) return 1.0;
    double factor = std::min(need, limit);
    // The frame's and the box's whole-pixel rounding can leave the part a pixel short: each step
    // asks for the missing pixels more, up to the limit.
    for (int step = 0; step < 3 && factor < limit; ++step) {
        const long side = shorterCutSide(BoxScale(frame, factor), box);
        if (side >= kMinTrackedSide || side <= 0) break;
        target += kMinTrackedSide - side;
        factor = std::min(limit, boxNeed(box, frame, target));
    }
    // The rounding may as well lift a longer side just at 128 above it: then the box is tracked
    // unscaled and widened, as every small box once was.
    return fitBox(BoxScale(frame, factor), box, fit, why) ? factor : 1.0;
}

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
