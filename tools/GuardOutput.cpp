/*
 * Keeps the guard's latest report together with running counts of its decisions, and presents them
 * as CSV cells, a caption on the image and a summary line. Columns and summary are registered once
 * as callbacks that read this object later, so it has to outlive the writer and the report. Each
 * frame's report has to be recorded before that frame's row is written or its image annotated.
 */
#include "tools/GuardOutput.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace mq {
namespace tools {

using mq::ostrel::GuardReason;

namespace {

// Tells whether the guard reached a verdict on the object; the confidence is shown only then.
bool judged(GuardReason reason) { return reason != GuardReason::Off && reason != GuardReason::NoTrack; }

}  // namespace

const char* guardReasonName(GuardReason reason) {
    switch (reason) {
        case GuardReason::Off: return "off";
        case GuardReason::NoTrack: return "no-track";
        case GuardReason::Tracking: return "tracking";
        case GuardReason::AppearanceMismatch: return "mismatch";
        case GuardReason::ObjectHidden: return "hidden";
        case GuardReason::Refound: return "refound";
        case GuardReason::Forced: return "forced";
    }
    return "unknown";
}

void GuardOutput::addColumns(CsvWriter& csv) {
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the reference handed on would dangle.
    addColumns(csv, [this](const FrameReport&) -> const GuardOutput& { return *this; });
}

// `of` is copied into both cells and called anew for every row, so rows of different objects can
// draw on different guard outputs.
void GuardOutput::addColumns(CsvWriter& csv, std::function<const GuardOutput&(const FrameReport&)> of) {
    csv.addColumn(
        "confidence",
        [of](std::ostream& out, const FrameReport& row) {
            const mq::ostrel::GuardReport& current = of(row).current_;
            if (!judged(current.reason)) return;
            char text[16];
            std::snprintf(text, sizeof text, "%.3f", static_cast<double>(current.confidence));
            out << text;
        },
        false);
    csv.addColumn(
        "guard", [of](std::ostream& out, const FrameReport& row) { out << guardReasonName(of(row).current_.reason); },
        false);
}

void GuardOutput::setUp(mq::ostrel::GuardedTracker& tracker, bool enabled, RunReport& report) {
    // Starts from the tracker's current settings, so only the switch changes and the others are
    // handed back as they were.
    mq::ostrel::GuardSettings settings = tracker.guardSettings();
    settings.enabled = enabled;
    tracker.setGuardSettings(settings);
    addSummary(report);
}

void GuardOutput::addSummary(RunReport& report) {
    report.addSummarySection([this](std::ostream& out) {
        // The counts are read when the summary is written, not when it is registered. A run
        // without recorded frames also reports "off", as 0 equals 0.
        if (frames_[static_cast<std::size_t>(GuardReason::Off)] == totalFrames_) {
            out << "guard: off\n";
            return;
        }
        const auto count = [this](GuardReason reason) { return frames_[static_cast<std::size_t>(reason)]; };
        out << "guard: " << count(GuardReason::Tracking) << " frames on the object, "
            << count(GuardReason::AppearanceMismatch) + count(GuardReason::ObjectHidden)
            << " judged lost or hidden (" << count(GuardReason::AppearanceMismatch) << " times the rectangle left it), "
            << refinds_ << " times found again\n";
    });
}

void GuardOutput::record(const mq::ostrel::GuardReport& report) {
    current_ = report;
    const auto index = static_cast<std::size_t>(report.reason);
    // The array has one slot for each of the seven reasons named above. A value beyond them adds
    // to the total alone.
    if (index < frames_.size()) ++frames_[index];
    if (report.reason == GuardReason::Refound) ++refinds_;
    ++totalFrames_;
}

void GuardOutput::annotate(cv::Mat& bgr) const { annotateAt(bgr, cv::Point(8, 46), 0.6); }

void GuardOutput::annotateAt(cv::Mat& bgr, cv::Point origin, double fontScale) const {
    if (current_.reason == GuardReason::Off) return;
    char caption[64];
    if (judged(current_.reason))
        std::snprintf(caption, sizeof caption, "guard %s %.2f", guardReasonName(current_.reason),
                      static_cast<double>(current_.confidence));
    else
        std::snprintf(caption, sizeof caption, "guard %s", guardReasonName(current_.reason));
    const bool holds = current_.reason == GuardReason::Tracking || current_.reason == GuardReason::Refound;
    const cv::Scalar colour = holds ? cv::Scalar(0, 220, 0) : cv::Scalar(0, 0, 255);
    // A thick black pass under the thin coloured one outlines the text, keeping it legible on any
    // background.
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, fontScale, cv::Scalar(0, 0, 0), 4, cv::LINE_AA);
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, fontScale, colour, 1, cv::LINE_AA);
}

}  // namespace tools
}  // namespace mq
