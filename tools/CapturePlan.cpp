/*
 * Turns the box placed by the options into a capture for the tracker, and the tracker's records
 * back into input frame pixels. Planning settles the scale factor first, then fits the box at that
 * scale and tests the fit against the engine's capture rule. The way back takes the scale and,
 * where the caller's own box is to be reported, the fit as well. The other functions word the
 * placement for messages and copy the command line's settings into the tracker's parameters.
 */
#include "tools/CapturePlan.h"

#include <cmath>
#include <cstdio>

#include "facade/CaptureRefusal.h"

namespace mq {
namespace tools {

namespace {

using mq::bridge::BoxFit;
using mq::bridge::BoxScale;
using mq::ostrel::OstrelParams;

// %g keeps six significant digits and drops trailing zeros: 250.0 becomes "250" and 0.5 stays
// "0.5".
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

std::string givenPlacement(const TrackOptions& o) {
    const std::string size = std::to_string(o.rectWidth) + "," + std::to_string(o.rectHeight);
    // The number is left out when it is zero or less, so such a placement reads without a "#".
    const std::string number = o.objectNumber > 0 ? " #" + std::to_string(o.objectNumber) : std::string();
    switch (o.placement) {
    case Placement::Point:
        return "--at" + number + " " + numberText(o.pointX) + "," + numberText(o.pointY) + " --rect " + size;
    case Placement::Percent:
        return "--at-percent" + number + " " + numberText(o.pointX) + "," + numberText(o.pointY) + " --rect " + size;
    default: return "--box" + number + " " + numberText(o.pointX) + "," + numberText(o.pointY) + "," + size;
    }
}

namespace {

std::string sizeText(cv::Size size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

}  // namespace

// Works in doubles, so a centre with an odd size keeps its half pixel: --at 100,100 with a width
// of 35 starts at x 82.5. For --at-percent 50,50 and a 40 x 20 rectangle in a 640 x 480 frame, the
// centre is (320, 240) and the box starts at (300, 230).
cv::Rect2d placedBox(const TrackOptions& o, cv::Size frameSize) {
    const cv::Size2d size(o.rectWidth, o.rectHeight);
    switch (o.placement) {
    case Placement::Point: return {o.pointX - size.width / 2, o.pointY - size.height / 2, size.width, size.height};
    case Placement::Percent: {
        const double x = frameSize.width * o.pointX / 100.0;
        const double y = frameSize.height * o.pointY / 100.0;
        return {x - size.width / 2, y - size.height / 2, size.width, size.height};
    }
    default: return {o.pointX, o.pointY, size.width, size.height};
    }
}

// `plan` is filled in as the steps proceed, so after a false return it may hold a factor and a
// partial fit and should not be used.
bool planCapture(const TrackOptions& o, cv::Size frameSize, CapturePlan& plan, std::string& why, bool bare) {
    const cv::Rect2d box = placedBox(o, frameSize);
    // An automatic factor depends on both the box and the frame size, so the box has to be placed
    // before this step.
    plan.factor = o.scaleAuto ? BoxScale::fitFactor(box, frameSize) : o.scaleFactor;
    const BoxScale scale(frameSize, plan.factor);
    const std::string given = bare ? std::string() : givenPlacement(o) + ": ";
    const std::string flag = o.sizeFlag();
    // A side of 0 stops the plan before any fitting. Width is tested first, so when it fails the
    // height is not looked at and `why` is about the width.
    if (trackedSide(flag, o.rectWidth, plan.factor, why) == 0 || trackedSide(flag, o.rectHeight, plan.factor, why) == 0)
        return false;
    std::string reason;
    if (mq::bridge::fitBox(scale, box, plan.fit, reason)) {
        // The engine's own rule, as it will check the capture: a fit that it refused would be a
        // fault of the fit, told rather than run FREE.
        OstrelParams meets;
        meets.frameWidth = scale.trackedSize().width;
        meets.frameHeight = scale.trackedSize().height;
        meets.rectWidth = plan.fit.rect.width;
        meets.rectHeight = plan.fit.rect.height;
        meets.frameBufferSize = o.frameBufferSize;
        // The engine's check gets the point the capture will be issued at, in tracked pixels like
        // the sizes set above.
        const cv::Point2f centre = plan.fit.capturePoint();
        reason = mq::ostrel::captureRefusalReason(meets, centre.x, centre.y, false);
        if (reason.empty()) return true;
    }
    // Reached both when the fit fails and when the engine's rule refuses it; `reason` holds
    // whichever text applies.
    why = given + reason + " (the frame is " + sizeText(frameSize);
    // The tracked size is mentioned only where scaling changed it, since otherwise it would repeat
    // the frame size.
    if (scale.trackedSize() != frameSize)
        why += ", tracked scaled by " + numberText(plan.factor) + " to " + sizeText(scale.trackedSize());
    why += ")";
    return false;
}

OstrelParams withOptions(OstrelParams params, const TrackOptions& options, const CapturePlan& plan) {
    params.searchWindowWidth = options.searchWindowWidth;
    params.searchWindowHeight = options.searchWindowHeight;
    // Without a placement the plan holds no fitted box, so the rectangle already in `params` is
    // kept.
    if (options.placement != Placement::None) {
        params.rectWidth = plan.fit.rect.width;
        params.rectHeight = plan.fit.rect.height;
    }
    params.numChannels = options.numChannels;
    params.multipleThreads = options.multipleThreads;
    params.lostModeOption = options.lostModeOption;
    params.maxFramesInLostMode = options.maxFramesInLostMode;
    params.rectAutoSize = options.rectAutoSize;
    params.rectAutoPosition = options.rectAutoPosition;
    params.frameBufferSize = options.frameBufferSize;
    return params;
}

// Starts from a copy of the record, so fields that are not positions, sizes or velocities, such as
// the mode and correlation, pass through unchanged.
OstrelParams inInputPixels(const OstrelParams& tracked, const BoxScale& scale, const BoxFit* fit) {
    if (scale.trackedSize() == scale.inputSize() && !fit) return tracked;
    OstrelParams p = tracked;
    // lround rounds halves away from zero: 82.5 becomes 83 and -82.5 becomes -83.
    const auto round = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    if (fit) {
        const cv::Rect2d box =
            fit->report(scale, tracked.rectX, tracked.rectY, cv::Size(tracked.rectWidth, tracked.rectHeight));
        // The record stores the rectangle's centre, while the reported box starts at its corner,
        // hence the added half size.
        p.rectX = round(box.x + box.width / 2);
        p.rectY = round(box.y + box.height / 2);
        p.rectWidth = round(box.width);
        p.rectHeight = round(box.height);
    } else {
        // Here the Rect2d only carries four values: its x and y are the record's centre, not a
        // corner.
        const cv::Rect2d rect =
            scale.toInput(cv::Rect2d(tracked.rectX, tracked.rectY, tracked.rectWidth, tracked.rectHeight));
        p.rectX = round(rect.x);
        p.rectY = round(rect.y);
        p.rectWidth = round(rect.width);
        p.rectHeight = round(rect.height);
    }
    // At equal sizes only the rectangle could differ, because of the fit; everything else is
    // already in input pixels.
    if (scale.trackedSize() == scale.inputSize()) return p;
    const cv::Rect2d object =
        scale.toInput(cv::Rect2d(tracked.objectX, tracked.objectY, tracked.objectWidth, tracked.objectHeight));
    p.objectX = round(object.x);
    p.objectY = round(object.y);
    p.objectWidth = round(object.width);
    p.objectHeight = round(object.height);
    const cv::Size2d window = scale.toInput(cv::Size2d(tracked.searchWindowX, tracked.searchWindowY));
    p.searchWindowX = round(window.width);
    p.searchWindowY = round(window.height);
    const cv::Size2d velocity = scale.toInput(cv::Size2d(tracked.velX, tracked.velY));
    // Velocities stay fractional, as rounding would turn slow motion into none.
    p.velX = static_cast<float>(velocity.width);
    p.velY = static_cast<float>(velocity.height);
    p.frameWidth = scale.inputSize().width;
    p.frameHeight = scale.inputSize().height;
    return p;
}

}  // namespace tools
}  // namespace mq
