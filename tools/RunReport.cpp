/*
 * Gathers per-frame counts and times, redraws one progress line in place and prints the closing
 * summary. addFrame feeds both the totals and the line. The line stays on the terminal without a
 * newline, so clearProgress has to run before other text goes to the same stream.
 */
#include "tools/RunReport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace mq {
namespace tools {

namespace {

// The line appears only once a run has lasted this long, so that short inputs stay silent,
// and is redrawn at most this often.
constexpr auto kProgressDelay = std::chrono::milliseconds(500);
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

}  // namespace

long long countedFrames(long long knownFrames, long long startFrame, long long maxFrames) {
    // With 100 known frames, start 30 and limit 50, 70 remain and 50 is returned; with an unknown
    // length the limit alone counts.
    long long total = knownFrames > 0 ? knownFrames - startFrame : 0;
    if (maxFrames > 0 && (total <= 0 || maxFrames < total)) total = maxFrames;
    return total;
}

// The clock starts at construction, so the progress delay and the frame rate both count from here.
RunReport::RunReport(std::ostream& out, long long totalFrames, bool showProgress)
    : out_(out), totalFrames_(totalFrames), showProgress_(showProgress) {}

void RunReport::addFrame(uint32_t mode, int64_t processingMks) {
    ++frames_;
    // Modes past the known ones share the last slot: mode 7 lands in slot 5.
    ++framesByMode_[std::min<uint32_t>(mode, kModeCount)];
    totalMks_ += processingMks;
    maxMks_ = std::max(maxMks_, processingMks);
    if (showProgress_) updateProgress(mode);
}

void RunReport::updateProgress(uint32_t mode) {
    const auto now = Clock::now();
    if (now - start_ < kProgressDelay || now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[128];
    if (totalFrames_ > 0)
        std::snprintf(line, sizeof line, "\rframe %lld of %lld, %.1f fps, %-8s", frames_, totalFrames_,
                      static_cast<double>(frames_) / seconds, modeName(mode));
    else
        std::snprintf(line, sizeof line, "\rframe %lld, %.1f fps, %-8s", frames_, static_cast<double>(frames_) / seconds,
                      modeName(mode));
    out_ << line << std::flush;
    // The carriage return takes no column, hence the minus one. The widest line so far is kept so
    // that clearing covers all of it.
    progressWidth_ = std::max(progressWidth_, std::string(line).size() - 1);
    progressShown_ = true;
}

void RunReport::addSummarySection(std::function<void(std::ostream&)> section) { sections_.push_back(std::move(section)); }

void RunReport::clearProgress() {
    if (!progressShown_) return;
    out_ << '\r' << std::string(progressWidth_, ' ') << '\r' << std::flush;
    progressShown_ = false;
}

void RunReport::writeSummary() {
    clearProgress();
    out_ << "frames: " << frames_ << '\n';
    // Without frames the divisions below would be by zero; the added sections are left out too.
    if (frames_ == 0) return;
    for (int mode = 0; mode <= kModeCount; ++mode) {
        if (framesByMode_[mode] == 0) continue;
        char line[96];
        std::snprintf(line, sizeof line, "  %-8s %6.1f %% (%lld frames)\n", modeName(static_cast<uint32_t>(mode)),
                      100.0 * static_cast<double>(framesByMode_[mode]) / static_cast<double>(frames_),
                      framesByMode_[mode]);
        out_ << line;
    }
    char line[96];
    std::snprintf(line, sizeof line, "processing per frame: mean %.0f us, max %lld us\n",
                  static_cast<double>(totalMks_) / static_cast<double>(frames_), static_cast<long long>(maxMks_));
    out_ << line;
    // Sections run only now, so whatever they capture by reference must still exist.
    for (const auto& section : sections_) section(out_);
    out_ << std::flush;
}

}  // namespace tools
}  // namespace mq
