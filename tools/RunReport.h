#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ostream>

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
    /// Ends the progress line, if any, and writes the summary.
    void writeSummary();

    long long frames() const { return frames_; }

private:
    void updateProgress(uint32_t mode);

    using Clock = std::chrono::steady_clock;
    std::ostream& out_;
    long long totalFrames_;
    bool showProgress_;
    bool progressShown_{false};
    Clock::time_point start_{Clock::now()};
    Clock::time_point lastProgress_{start_};
    long long frames_{0};
    std::array<long long, kModeCount + 1> framesByMode_{};  ///< the last one counts unknown modes
    int64_t totalMks_{0};
    int64_t maxMks_{0};
};

}  // namespace tools
}  // namespace mq
