/*
 * Presents evaluation results as a Markdown table and as an image of error curves. The table has
 * one row per result, with placeholders for measures that do not apply. The plot uses only results
 * with ground truth: it collects their sequences and trackers in order of first appearance, draws
 * a legend, and stacks one panel per sequence below it. Panels work on pointers into the caller's
 * results, and legend and curves take their colours from the same indexed palette.
 */
#include "compare/Report.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace mq {
namespace compare {

namespace {

// The margins leave a plot area of 960 - 60 - 20 = 880 by 240 - 34 - 30 = 176 pixels; they hold
// the title and the axis labels.
constexpr int kPanelWidth = 960;
constexpr int kPanelHeight = 240;
constexpr int kLeft = 60;
constexpr int kRight = 20;
constexpr int kTop = 34;
constexpr int kBottom = 30;
constexpr double kErrorCeiling = 100.0;  ///< pixels; larger errors are drawn on the top edge

// The pattern must contain exactly one conversion for a double, and a percent sign to be printed
// is doubled. Text beyond 31 characters is cut off, not written past the buffer.
std::string format(const char* pattern, double value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Gives a dash without returns, "never", or a count such as "12 (worst of 3)". The test for
// kNeverRecovered has to come before the count, or the marker itself would be printed as a number
// of frames.
std::string recovery(const Result& r) {
    if (!r.hasTruth || r.returns == 0) return "-";
    if (r.recoveryFrames >= kNeverRecovered) return "never";
    return std::to_string(r.recoveryFrames) + (r.returns > 1 ? " (worst of " + std::to_string(r.returns) + ")" : "");
}

// Colours are in OpenCV's blue, green, red order. The index wraps around, so index 7 takes the
// first of the seven again. The array is static because a reference into it is returned.
const cv::Scalar& lineColour(std::size_t index) {
    static const cv::Scalar colours[] = {{40, 160, 40}, {150, 220, 120}, {20, 20, 20}, {140, 140, 140}, {200, 90, 30}, {40, 40, 210}, {170, 60, 170}};
    return colours[index % (sizeof colours / sizeof colours[0])];
}

// Draws the grid and labels first, then the border, then the curves, so that the data ends up on
// top. The position in rows selects the colour.
void drawPanel(cv::Mat& canvas, int top, const std::string& title, const std::vector<const Result*>& rows) {
    const cv::Scalar ink(60, 60, 60);
    const cv::Scalar grid(225, 225, 225);
    const int plotWidth = kPanelWidth - kLeft - kRight;
    const int plotHeight = kPanelHeight - kTop - kBottom;
    const int y0 = top + kTop;
    std::size_t frames = 0;
    for (const Result* r : rows) frames = std::max(frames, r->centreErrors.size());
    // The longest row sets the scale. Counting at least two frames keeps the divisor at 1 or more,
    // even for empty rows.
    const double lastFrame = static_cast<double>(std::max<std::size_t>(frames, 2) - 1);
    // Image rows grow downwards, so the error is subtracted from the bottom edge. With top 34, y0
    // is 68, and an error of 25 gives 68 + 176 - 44 = 200; an error of 250 is cut to 100 and lands
    // on y0.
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
        // Each segment joins a frame to the one before it, so the loop starts at 1 and a single
        // frame draws no line.
        for (std::size_t f = 1; f < errors.size(); ++f)
            cv::line(canvas, toPoint(f - 1, errors[f - 1]), toPoint(f, errors[f]), lineColour(i), 2, cv::LINE_AA);
    }
}

}  // namespace

// Each row has to supply the same twelve cells as the header. The "- | -" placeholders therefore
// fill two cells at once, for pairs of measures that both need ground truth.
std::string markdownTable(const std::vector<Result>& results) {
    std::string table =
        "| Sequence | Tracker | ms/frame median | mean | max | mean centre error (px) | IoU > 0.5 | first loss | "
        "honest share | false alarms | frames to recover | forward-backward error (px) |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Result& r : results) {
        table += "| " + r.sequence + " | " + r.tracker + " | " + format("%.2f", r.medianMs) + " | " +
                 format("%.2f", r.meanMs) + " | " + format("%.2f", r.maxMs) + " | ";
        table += r.hasTruth ? format("%.1f", r.meanCentreError) + " | " + format("%.0f %%", 100.0 * r.overlapShare)
                            : std::string("- | -");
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

bool writeErrorPlot(const std::vector<Result>& results, const std::string& path) {
    std::vector<std::string> sequences;
    std::vector<std::string> trackers;
    for (const Result& r : results) {
        if (!r.hasTruth) continue;
        // The linear search keeps the order of first appearance, which a sorted set would lose;
        // this order decides the panels from top to bottom and the legend colours.
        if (std::find(sequences.begin(), sequences.end(), r.sequence) == sequences.end()) sequences.push_back(r.sequence);
        if (std::find(trackers.begin(), trackers.end(), r.tracker) == trackers.end()) trackers.push_back(r.tracker);
    }
    constexpr int kLegendHeight = 34;
    // Without any ground truth only the 34-pixel legend strip remains, and it is still written as
    // an image.
    const int height = kLegendHeight + static_cast<int>(sequences.size()) * kPanelHeight;
    cv::Mat canvas(std::max(height, 1), kPanelWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    int x = kLeft;
    for (std::size_t i = 0; i < trackers.size(); ++i) {
        cv::line(canvas, cv::Point(x, 18), cv::Point(x + 24, 18), lineColour(i), 3, cv::LINE_AA);
        cv::putText(canvas, trackers[i], cv::Point(x + 30, 23), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(40, 40, 40), 1,
                    cv::LINE_AA);
        // The step covers the 24-pixel sample line, a gap of 6, the text and 10 pixels of space: a
        // name 100 pixels wide moves the next entry by 140.
        x += 40 + cv::getTextSize(trackers[i], cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, nullptr).width;
    }
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        // Rows are gathered in legend order. A curve matches its legend colour as long as each
        // tracker has exactly one result for the sequence, because drawPanel() goes by position.
        std::vector<const Result*> rows;
        for (const std::string& tracker : trackers)
            for (const Result& r : results)
                if (r.hasTruth && r.sequence == sequences[s] && r.tracker == tracker) rows.push_back(&r);
        // The first panel starts at 34, right below the legend, and the second at 34 + 240 = 274.
        drawPanel(canvas, kLegendHeight + static_cast<int>(s) * kPanelHeight,
                  sequences[s] + ": centre error in pixels over the frames (clipped at 100)", rows);
    }
    // OpenCV picks the image format from the extension of the path, so the path has to end in .png
    // to get a PNG.
    return cv::imwrite(path, canvas);
}

}  // namespace compare
}  // namespace mq
