/*
 * Turns evaluation results into Markdown tables and into plots drawn with OpenCV. The error plot
 * and the first table use only runs from the given start, while the score tables and the curve
 * plot average over all starts. runsByTracker gathers the runs of each tracker, keeping the order
 * in which trackers first appear, and that order decides rows and line colours. The helpers hold
 * pointers into the caller's results, which must stay unchanged while a table or plot is built.
 * The two plot writers return whether the image was written.
 */
#include "compare/Report.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace mq {
namespace compare {

namespace {

// These sizes are in pixels. The margins leave a plot area of 960 - 60 - 20 = 880 by 240 - 34 - 30
// = 176, with the left one holding the error labels and the bottom one the frame numbers.
constexpr int kPanelWidth = 960;
constexpr int kPanelHeight = 240;
constexpr int kLeft = 60;
constexpr int kRight = 20;
constexpr int kTop = 34;
constexpr int kBottom = 30;
constexpr double kErrorCeiling = 100.0;  ///< pixels; larger errors are drawn on the top edge

// The pattern must take exactly one double. Text beyond 31 characters is cut off, which the short
// numbers formatted here do not reach.
std::string format(const char* pattern, double value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A dash stands for runs where recovery has no meaning: no ground truth, or an object that did not
// come back into view. The number of returns is added only when there were several, as the figure
// is then the worst of them.
std::string recovery(const Result& r) {
    if (!r.hasTruth || r.returns == 0) return "-";
    if (r.recoveryFrames >= kNeverRecovered) return "never";
    return std::to_string(r.recoveryFrames) + (r.returns > 1 ? " (worst of " + std::to_string(r.returns) + ")" : "");
}

// The colours are in OpenCV's blue, green, red order. An index past the end wraps round, so index
// 10 gets the colour of index 0.
const cv::Scalar& lineColour(std::size_t index) {
    static const cv::Scalar colours[] = {{40, 160, 40},  {150, 220, 120}, {20, 20, 20},   {140, 140, 140}, {200, 90, 30},
                                         {40, 40, 210},  {170, 60, 170},  {0, 170, 230},  {120, 80, 0},    {90, 0, 120}};
    return colours[index % (sizeof colours / sizeof colours[0])];
}

// Draws one sequence's error lines into the strip of the canvas that begins at row `top`. A line
// takes its colour from its position in `rows`, so the rows must be in the order of the legend,
// one per tracker, for the two to agree.
void drawPanel(cv::Mat& canvas, int top, const std::string& title, const std::vector<const Result*>& rows) {
    const cv::Scalar ink(60, 60, 60);
    const cv::Scalar grid(225, 225, 225);
    const int plotWidth = kPanelWidth - kLeft - kRight;
    const int plotHeight = kPanelHeight - kTop - kBottom;
    const int y0 = top + kTop;
    std::size_t frames = 0;
    for (const Result* r : rows) frames = std::max(frames, r->centreErrors.size());
    // At least 1, so that toPoint does not divide by zero when there are no frames or only one.
    const double lastFrame = static_cast<double>(std::max<std::size_t>(frames, 2) - 1);
    // Maps a frame and its error to a pixel; y grows downwards, so larger errors are subtracted
    // from the bottom edge. With 101 frames, frame 50 lies at x = 60 + 440 = 500, and an error of
    // 25 lies 44 pixels above the bottom.
    const auto toPoint = [&](std::size_t frame, double error) {
        const double e = std::min(error, kErrorCeiling);
        return cv::Point(kLeft + static_cast<int>(plotWidth * static_cast<double>(frame) / lastFrame),
                         y0 + plotHeight - static_cast<int>(plotHeight * e / kErrorCeiling));
    };

    cv::putText(canvas, title, cv::Point(kLeft, top + 22), cv::FONT_HERSHEY_SIMPLEX, 0.6, ink, 1, cv::LINE_AA);
    for (double e = 0.0; e <= kErrorCeiling; e += 25.0) {
        const cv::Point p = toPoint(0, e);
        cv::line(canvas, p, cv::Point(kLeft + plotWidth, p.y), grid, 1);
        cv::putText(canvas, format("%.0f", e), cv::Point(12, p.y + 5), cv::FONT_HERSHEY_SIMPLEX, 0.45, ink, 1,
                    cv::LINE_AA);
    }
    for (std::size_t f = 0; f < frames; f += 50) {
        const cv::Point p = toPoint(f, 0.0);
        cv::line(canvas, p, cv::Point(p.x, y0), grid, 1);
        cv::putText(canvas, format("%.0f", static_cast<double>(f)), cv::Point(p.x - 8, p.y + 18),
                    cv::FONT_HERSHEY_SIMPLEX, 0.45, ink, 1, cv::LINE_AA);
    }
    cv::rectangle(canvas, cv::Rect(kLeft, y0, plotWidth, plotHeight), ink, 1);
    // Drawn last to first, so that the first trackers' lines stay on top where lines meet.
    for (std::size_t i = rows.size(); i-- > 0;) {
        const std::vector<double>& errors = rows[i]->centreErrors;
        // Each segment joins a frame to the one before it. Frames that were not measured hold 0,
        // so the line drops to the bottom edge there.
        for (std::size_t f = 1; f < errors.size(); ++f)
            cv::line(canvas, toPoint(f - 1, errors[f - 1]), toPoint(f, errors[f]), lineColour(i), 2, cv::LINE_AA);
    }
}

// An offset of exactly zero marks the unmoved start. Results without ground truth keep the default
// offset and so count as given too, which is how they get into the first table.
bool givenStart(const Result& r) { return r.startOffset == cv::Point2d(); }

// Searching backwards from position 0 can match only at the beginning, so this is a prefix test
// and the rest of the name is free.
bool isWalker(const std::string& sequence) { return sequence.rfind("vtest.avi", 0) == 0; }

// The sign is always printed, so a start moved up and left by 2 pixels reads "-2,-2" and the
// opposite one "+2,+2".
std::string startName(const cv::Point2d& offset) {
    if (offset == cv::Point2d()) return "given";
    return format("%+.0f", offset.x) + format(",%+.0f", offset.y);
}

/// The runs of one tracker over some sequences, in the order of the results.
struct Runs {
    std::string tracker;
    std::vector<const Result*> runs;
};

/// The trackers in the order met, each with its runs that `wanted` accepts.
template <typename Wanted>
std::vector<Runs> runsByTracker(const std::vector<Result>& results, Wanted wanted) {
    // A linear search instead of a map keeps the trackers in the order they were met. An entry is
    // created only for an accepted run, so every entry returned has at least one.
    std::vector<Runs> byTracker;
    for (const Result& r : results) {
        if (!r.hasTruth || !wanted(r)) continue;
        auto found = std::find_if(byTracker.begin(), byTracker.end(), [&](const Runs& t) { return t.tracker == r.tracker; });
        // insert returns an iterator to the new entry, which matters because growing the vector
        // invalidates the old one.
        if (found == byTracker.end()) found = byTracker.insert(byTracker.end(), Runs{r.tracker, {}});
        found->runs.push_back(&r);
    }
    return byTracker;
}

// The F-score is averaged over the runs, not recomputed from the mean precision and recall. Runs
// with precision and recall of 1.0, 0.5 and 0.5, 1.0 each have an F-score of 0.67, and so has
// their mean, though both averages are 0.75.
LongTermScores meanScores(const std::vector<const Result*>& runs) {
    LongTermScores mean;
    for (const Result* r : runs) {
        mean.precision += r->scores.precision;
        mean.recall += r->scores.recall;
        mean.fScore += r->scores.fScore;
        mean.successAuc += r->scores.successAuc;
    }
    // Without runs the sums are divided by 1, which gives zeros instead of NaN.
    const double n = runs.empty() ? 1.0 : static_cast<double>(runs.size());
    return {mean.precision / n, mean.recall / n, mean.fScore / n, mean.successAuc / n};
}

// The order of these four cells must match the headings of both tables in scoresTable. The outer
// bars are left to the caller.
std::string scoreCells(const LongTermScores& s) {
    return format("%.2f", s.precision) + " | " + format("%.2f", s.recall) + " | " + format("%.2f", s.fScore) + " | " +
           format("%.2f", s.successAuc);
}

// The margins leave a plot area of 520 - 56 - 16 = 448 by 400 - 40 - 44 = 316 pixels.
constexpr int kCurvePanelWidth = 520;
constexpr int kCurvePanelHeight = 400;
constexpr int kCurveLeft = 56;
constexpr int kCurveTop = 40;
constexpr int kCurveRight = 16;
constexpr int kCurveBottom = 44;

/// One curve panel: `curves[i]` over x from 0 to `xMax`, shares 0..1, the legend sorted by `figures`.
void drawCurvePanel(cv::Mat& canvas, cv::Point origin, const std::string& title, const std::string& xLabel, double xMax,
                    double xStep, const std::vector<std::string>& names, const std::vector<std::vector<double>>& curves,
                    const std::vector<double>& figures, const char* figureFormat) {
    // `names`, `curves` and `figures` are parallel lists with one entry per tracker, and xMax must
    // be above 0 because toPoint divides by it.
    const cv::Scalar ink(60, 60, 60);
    const cv::Scalar grid(225, 225, 225);
    const int width = kCurvePanelWidth - kCurveLeft - kCurveRight;
    const int height = kCurvePanelHeight - kCurveTop - kCurveBottom;
    const int x0 = origin.x + kCurveLeft;
    const int y0 = origin.y + kCurveTop;
    // With xMax 50, x = 20 lies 179 pixels right of the plot's left edge, and a share of 0.5 lies
    // 158 pixels above its bottom. Nothing is clipped here, so shares must stay within 0 to 1.
    const auto toPoint = [&](double x, double share) {
        return cv::Point(x0 + static_cast<int>(width * x / xMax), y0 + height - static_cast<int>(height * share));
    };
    cv::putText(canvas, title, cv::Point(x0, origin.y + 24), cv::FONT_HERSHEY_SIMPLEX, 0.55, ink, 1, cv::LINE_AA);
    for (int i = 0; i <= 10; i += 2) {
        const cv::Point p = toPoint(0.0, i / 10.0);
        cv::line(canvas, p, cv::Point(x0 + width, p.y), grid, 1);
        cv::putText(canvas, format("%.1f", i / 10.0), cv::Point(origin.x + 18, p.y + 5), cv::FONT_HERSHEY_SIMPLEX, 0.42,
                    ink, 1, cv::LINE_AA);
    }
    // The small tolerance keeps the last grid line when the repeated additions end a rounding
    // error above xMax.
    for (double x = 0.0; x <= xMax + 1e-9; x += xStep) {
        const cv::Point p = toPoint(x, 0.0);
        cv::line(canvas, p, cv::Point(p.x, y0), grid, 1);
        cv::putText(canvas, format(xStep < 1.0 ? "%.1f" : "%.0f", x), cv::Point(p.x - 10, p.y + 18),
                    cv::FONT_HERSHEY_SIMPLEX, 0.42, ink, 1, cv::LINE_AA);
    }
    cv::putText(canvas, xLabel, cv::Point(x0 + width / 2 - 60, y0 + height + 38), cv::FONT_HERSHEY_SIMPLEX, 0.45, ink, 1,
                cv::LINE_AA);
    cv::rectangle(canvas, cv::Rect(x0, y0, width, height), ink, 1);
    // Indices are sorted rather than the lists themselves, so a tracker keeps its colour in both
    // panels even when its rank differs. The stable sort leaves equal figures in the order of the
    // trackers.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return figures[a] > figures[b]; });
    // Drawn from the lowest figure up, so that the best curves stay on top where lines meet.
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::size_t i = order[k];
        const std::vector<double>& curve = curves[i];
        // The points are spread evenly from 0 to xMax: 21 points up to 1.0 lie 0.05 apart. A curve
        // of a single point has no segment and is not drawn.
        const double step = curve.size() > 1 ? xMax / static_cast<double>(curve.size() - 1) : xMax;
        for (std::size_t j = 1; j < curve.size(); ++j)
            cv::line(canvas, toPoint(step * static_cast<double>(j - 1), curve[j - 1]),
                     toPoint(step * static_cast<double>(j), curve[j]), lineColour(i), 2, cv::LINE_8);
    }
    // The legend in the upper right corner, best first.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        // Rows are 17 pixels apart, so ten trackers end 169 pixels below the plot's top edge, well
        // inside its 316.
        const int y = y0 + 16 + 17 * static_cast<int>(k);
        const int x = x0 + width - 250;
        cv::line(canvas, cv::Point(x, y - 4), cv::Point(x + 18, y - 4), lineColour(i), 3, cv::LINE_8);
        cv::putText(canvas, format(figureFormat, figures[i]) + " " + names[i], cv::Point(x + 24, y),
                    cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(40, 40, 40), 1, cv::LINE_AA);
    }
}

}  // namespace

// The text repeats definitions and numbers that the code holds elsewhere, such as the threshold
// steps, the 50 pixel range and the moved starts. None of it is generated from them, so a change
// there has to be carried over by hand.
std::string measuresNote() {
    return "# orvalis_compare\n\n"
           "Written by `orvalis_compare --markdown FILE`; the sequences and the method are in "
           "[performance.md](performance.md#beside-opencvs-trackers). The first table has a row per sequence "
           "and tracker started on the true box. The second gives the long-term scores of every sequence with "
           "ground truth, as means over the runs from each start: the true box and, unless "
           "`--given-start-only`, the box moved 2 pixels up and left and 2 pixels down and right. A scored "
           "frame counts "
           "the intersection over union (IoU) of the reported box with the true box where the tracker "
           "reports TRACKING and the object is visible, and 0 elsewhere. Precision is the mean of it over "
           "the frames reported TRACKING (a frame reported TRACKING while the object is hidden counts 0), "
           "recall its mean over the frames where the object is visible (a visible frame not reported "
           "TRACKING counts 0), the F-score their harmonic mean. The success AUC is the mean over the IoU "
           "thresholds 0, 0.05, ..., 1 of the share of visible frames whose IoU lies above the threshold, "
           "so that a perfect track has 20/21. The third table has the means of each tracker over all runs "
           "of the vtest.avi walkers and of the other sequences, with the lowest and highest F-score of a "
           "run. `--curves FILE.png` draws the success curve and the precision curve (the share of visible "
           "frames reported TRACKING within a centre error of 0 to 50 pixels) averaged over the same runs.\n\n";
}

// Builds the first table from one row per result, in the order given. Each row must fill all
// twelve columns, so the branches for missing ground truth write the same number of cells as the
// others.
std::string markdownTable(const std::vector<Result>& results) {
    std::string table =
        "| Sequence | Tracker | ms/frame median | mean | max | mean centre error (px) | IoU > 0.5 | first loss | "
        "honest share | false alarms | frames to recover | forward-backward error (px) |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Result& r : results) {
        // Runs from moved starts would repeat the same sequence and tracker with nothing in the
        // row to tell them apart.
        if (!givenStart(r)) continue;
        table += "| " + r.sequence + " | " + r.tracker + " | " + format("%.2f", r.medianMs) + " | " +
                 format("%.2f", r.meanMs) + " | " + format("%.2f", r.maxMs) + " | ";
        // Each branch fills two cells and brings the bar between them, but not the ones around
        // them.
        table += r.hasTruth ? format("%.1f", r.meanCentreError) + " | " + format("%.0f %%", 100.0 * r.overlapShare)
                            : std::string("- | -");
        // For a forward-backward run this number can exceed the last frame, because the count goes
        // on through the backward pass.
        table += " | " + (r.firstLoss < 0 ? std::string("none") : std::to_string(r.firstLoss)) + " | ";
        table += r.hasTruth ? format("%.2f", r.honestShare) + " | " + format("%.1f %%", 100.0 * r.falseAlarmShare)
                            : std::string("- | -");
        table += " | " + recovery(r) + " | ";
        // A tracker that reports a loss may leave its box where it was, which would read as a
        // perfect return to the start.
        table += r.hasTruth ? std::string("-") : r.firstLoss >= 0 ? std::string("lost") : format("%.1f", r.forwardBackwardError);
        table += " |\n";
    }
    return table;
}

// Returns two tables in one string: the first averages the starts of each sequence and tracker,
// the second all runs of each tracker within a group of sequences. Results without ground truth
// have no scores and are left out of both.
std::string scoresTable(const std::vector<Result>& results) {
    // Every sequence and tracker: the means over the starts, and the F-score of each start.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Result& r : results)
        if (r.hasTruth && std::find(pairs.begin(), pairs.end(), std::make_pair(r.sequence, r.tracker)) == pairs.end())
            pairs.emplace_back(r.sequence, r.tracker);
    std::string table =
        "| Sequence | Tracker | precision | recall | F-score | success AUC | F-score from each start |\n"
        "|---|---|---:|---:|---:|---:|---|\n";
    for (const auto& [sequence, tracker] : pairs) {
        std::vector<const Result*> runs;
        std::string starts;
        // The results are scanned again for every pair, so the starts appear in the order they
        // were run, for example "given 0.80, -2,-2 0.78, +2,+2 0.79".
        for (const Result& r : results) {
            if (!r.hasTruth || r.sequence != sequence || r.tracker != tracker) continue;
            runs.push_back(&r);
            starts += (starts.empty() ? "" : ", ") + startName(r.startOffset) + " " + format("%.2f", r.scores.fScore);
        }
        table += "| " + sequence + " | " + tracker + " | " + scoreCells(meanScores(runs)) + " | " + starts + " |\n";
    }

    // Each tracker over a group of sequences: the means over every run, and the spread of F.
    table += "\n| Sequences | Tracker | runs | precision | recall | F-score | success AUC | F-score lowest, highest |\n"
             "|---|---|---:|---:|---:|---:|---:|---|\n";
    // Appends the rows of one group to the table; a group without runs adds none.
    const auto group = [&](const char* title, bool walkers) {
        for (const Runs& t : runsByTracker(results, [&](const Result& r) { return isWalker(r.sequence) == walkers; })) {
            // The limits begin at the opposite ends of the F-score's range, so the first run
            // replaces them.
            double lowest = 1.0;
            double highest = 0.0;
            for (const Result* r : t.runs) {
                lowest = std::min(lowest, r->scores.fScore);
                highest = std::max(highest, r->scores.fScore);
            }
            table += std::string("| ") + title + " | " + t.tracker + " | " + std::to_string(t.runs.size()) + " | " +
                     scoreCells(meanScores(t.runs)) + " | " + format("%.2f", lowest) + ", " + format("%.2f", highest) +
                     " |\n";
        }
    };
    group("vtest.avi walkers", true);
    group("synthetic and photograph", false);
    return table;
}

// Draws one row of two panels per group, success on the left and precision on the right. Each
// curve is the mean over all of a tracker's runs in the group, moved starts included.
bool writeCurvePlot(const std::vector<Result>& results, const std::string& path) {
    struct Group {
        std::string title;
        std::vector<Runs> trackers;
    };
    std::vector<Group> groups;
    for (bool walkers : {true, false}) {
        std::vector<Runs> trackers =
            runsByTracker(results, [&](const Result& r) { return isWalker(r.sequence) == walkers; });
        // An empty group is dropped before the canvas is sized, so the remaining rows leave no
        // gap.
        if (trackers.empty()) continue;
        std::size_t runs = 0;
        std::vector<std::string> sequences;
        // The title's counts come from the first tracker alone and hold for the panel only if all
        // trackers ran the same sequences and starts. Four sequences with three starts each read
        // "4 sequences, 12 runs".
        for (const Result* r : trackers.front().runs) {
            ++runs;
            if (std::find(sequences.begin(), sequences.end(), r->sequence) == sequences.end())
                sequences.push_back(r->sequence);
        }
        groups.push_back({(walkers ? std::string("vtest.avi walkers") : std::string("synthetic and photograph")) + ", " +
                              std::to_string(sequences.size()) + " sequences, " + std::to_string(runs) + " runs",
                          std::move(trackers)});
    }
    // Without groups the canvas is still one pixel high, so that there is an image to write.
    cv::Mat canvas(std::max(1, kCurvePanelHeight * static_cast<int>(groups.size())), 2 * kCurvePanelWidth, CV_8UC3,
                   cv::Scalar(255, 255, 255));
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<std::string> names;
        std::vector<std::vector<double>> success;
        std::vector<std::vector<double>> precision;
        std::vector<double> auc;
        std::vector<double> atPixels;
        // The five lists grow together, one entry per tracker, because drawCurvePanel matches them
        // by index.
        for (const Runs& t : groups[g].trackers) {
            std::vector<std::vector<double>> successRuns;
            std::vector<std::vector<double>> precisionRuns;
            for (const Result* r : t.runs) {
                successRuns.push_back(successCurve(r->outcomes));
                precisionRuns.push_back(precisionCurve(r->outcomes));
            }
            names.push_back(t.tracker);
            success.push_back(meanCurve(successRuns));
            precision.push_back(meanCurve(precisionRuns));
            // The area is the plain mean of the curve's points, as measuresNote defines it, so a
            // perfect track reaches 20/21, about 0.95, rather than 1.
            double total = 0.0;
            for (double share : success.back()) total += share;
            auc.push_back(total / static_cast<double>(success.back().size()));
            // Point k of the precision curve belongs to a threshold of k pixels, so the pixel
            // count serves directly as the index.
            atPixels.push_back(precision.back()[kPrecisionPixels]);
        }
        const int top = kCurvePanelHeight * static_cast<int>(g);
        drawCurvePanel(canvas, cv::Point(0, top), "Success: " + groups[g].title, "IoU threshold [AUC]", 1.0, 0.2, names,
                       success, auc, "[%.2f]");
        // With kPrecisionSteps points the last threshold is one less, which places the points one
        // pixel of error apart. The "20 px" in the label is fixed text and has to agree with
        // kPrecisionPixels.
        drawCurvePanel(canvas, cv::Point(kCurvePanelWidth, top), "Precision", "centre error threshold, px [at 20 px]",
                       static_cast<double>(kPrecisionSteps - 1), 10.0, names, precision, atPixels, "[%.2f]");
    }
    // Solid lines of few colours: the file stays small enough to keep in the repository.
    return cv::imwrite(path, canvas, {cv::IMWRITE_PNG_COMPRESSION, 9});
}

// Draws one panel per sequence below a common legend. Sequences and trackers are listed in the
// order they first appear, and a tracker's position in its list picks its legend colour.
bool writeErrorPlot(const std::vector<Result>& results, const std::string& path) {
    std::vector<std::string> sequences;
    std::vector<std::string> trackers;
    for (const Result& r : results) {
        if (!r.hasTruth || !givenStart(r)) continue;
        if (std::find(sequences.begin(), sequences.end(), r.sequence) == sequences.end()) sequences.push_back(r.sequence);
        if (std::find(trackers.begin(), trackers.end(), r.tracker) == trackers.end()) trackers.push_back(r.tracker);
    }
    constexpr int kLegendHeight = 34;
    // Three sequences give 34 + 3 x 240 = 754 rows; the canvas below is at least one row high even
    // without any.
    const int height = kLegendHeight + static_cast<int>(sequences.size()) * kPanelHeight;
    cv::Mat canvas(std::max(height, 1), kPanelWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    int x = kLeft;
    for (std::size_t i = 0; i < trackers.size(); ++i) {
        cv::line(canvas, cv::Point(x, 18), cv::Point(x + 24, 18), lineColour(i), 3, cv::LINE_AA);
        cv::putText(canvas, trackers[i], cv::Point(x + 30, 23), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(40, 40, 40), 1,
                    cv::LINE_AA);
        // The step covers the 24 pixel sample, a gap of 6 and 10 more after the text. The legend
        // is a single line that does not wrap, so many or long names run off the right edge.
        x += 40 + cv::getTextSize(trackers[i], cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, nullptr).width;
    }
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        // Trackers form the outer loop, so the rows follow the legend rather than the order of the
        // results. A tracker without a run on this sequence adds no row, which shifts the colours
        // of those after it.
        std::vector<const Result*> rows;
        for (const std::string& tracker : trackers)
            for (const Result& r : results)
                if (r.hasTruth && givenStart(r) && r.sequence == sequences[s] && r.tracker == tracker) rows.push_back(&r);
        drawPanel(canvas, kLegendHeight + static_cast<int>(s) * kPanelHeight,
                  sequences[s] + ": centre error in pixels over the frames (clipped at 100)", rows);
    }
    return cv::imwrite(path, canvas);
}

}  // namespace compare
}  // namespace mq
