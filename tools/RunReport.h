#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "tools/ModeNames.h"

namespace mq {
namespace tools {

/// Counts frames by mode and processing time, keeps a progress line up to date and writes the
/// summary at the end.
class RunReport {
public:
    /// `totalFrames` 0 when the input does not tell its length; `showProgress` false keeps the
    /// progress line away (quiet runs, standard error not a terminal).
    RunReport(std::ostream& out, long long totalFrames, bool showProgress);

    void addFrame(uint32_t mode, int64_t processingMks);
    /// Appends lines of its own to the summary, after the counts by mode.
    void addSummarySection(std::function<void(std::ostream&)> section);
    /// Erases the progress line, if shown, so that a message or the summary starts clean.
    void clearProgress();
    /// Clears the progress line and writes the summary.
    void writeSummary();

    long long frames() const { return frames_; }
    long long totalFrames() const { return totalFrames_; }

private:
    void updateProgress(uint32_t mode);

    using Clock = std::chrono::steady_clock;
    std::ostream& out_;
    long long totalFrames_;
    bool showProgress_;
    bool progressShown_{false};
    std::size_t progressWidth_{0};
    Clock::time_point start_{Clock::now()};
    Clock::time_point lastProgress_{start_};
    long long frames_{0};
    std::array<long long, kModeCount + 1> framesByMode_{};  ///< the last one counts unknown modes
    int64_t totalMks_{0};
    int64_t maxMks_{0};
    std::vector<std::function<void(std::ostream&)>> sections_;
};

/// The frames a run's progress counts toward: those of an input of `knownFrames` (0 when it does
/// not tell) from `startFrame` on, or `maxFrames` (0 for no limit) when that is fewer or the input
/// does not tell; 0 when neither is known.
long long countedFrames(long long knownFrames, long long startFrame, long long maxFrames);

}  // namespace tools
}  // namespace mq
