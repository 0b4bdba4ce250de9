#pragma once

#include <array>
#include <functional>
#include <ostream>

#include <opencv2/core.hpp>

#include "guard/GuardedTracker.h"
#include "tools/CsvWriter.h"
#include "tools/RunReport.h"

namespace mq {
namespace tools {

/// Name of a guard reason as the CSV and the annotated video show it ("tracking", "hidden", ...).
const char* guardReasonName(mq::ostrel::GuardReason reason);

/// The guard's part of a run: its report of the current frame for the CSV columns `confidence`
/// and `guard` and the annotated video, and the decisions counted for the summary.
class GuardOutput {
public:
    /// Switches the guard of `tracker` on or off and appends the counts of its decisions to the
    /// summary of `report`.
    void setUp(mq::ostrel::GuardedTracker& tracker, bool enabled, RunReport& report);
    /// Appends the counts of the guard's decisions to the summary of `report` (setUp does too).
    void addSummary(RunReport& report);
    /// Appends the two columns to `csv` (before its header is written); `confidence` stays empty
    /// while the guard is off or has no track.
    void addColumns(CsvWriter& csv);
    /// The same columns for a CSV of several objects: each row's cells come from the guard
    /// output `of` gives for the row's object.
    static void addColumns(CsvWriter& csv, std::function<const GuardOutput&(const FrameReport&)> of);
    /// Draws the guard's word for the object (reason and confidence) at `origin`.
    void annotateAt(cv::Mat& bgr, cv::Point origin, double fontScale) const;
    /// Takes the report of the frame just processed.
    void record(const mq::ostrel::GuardReport& report);
    /// Writes the guard's reason and confidence under the tool's caption.
    void annotate(cv::Mat& bgr) const;

private:
    mq::ostrel::GuardReport current_{0.0f, mq::ostrel::GuardReason::Off, 0};
    std::array<long long, 7> frames_{};
    long long refinds_{0};
    long long totalFrames_{0};
};

}  // namespace tools
}  // namespace mq
