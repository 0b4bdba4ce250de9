/*
 * Draws tracking results and text onto BGR frames in place. The mode picks the colour shared by an
 * object's rectangle and its label, and a free tracker gets no rectangle. Text is drawn twice at
 * one origin, first thick and black, then thin and in colour. Longer text is broken into lines by
 * measured width and stacked from the top or the bottom edge.
 */
#include "tools/Annotation.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "ostrel/Ostrel.h"
#include "tools/ModeNames.h"

namespace mq {
namespace tools {

namespace {

using mq::ostrel::OstrelMode;

}  // namespace

// Colours are in blue, green, red order: {0, 0, 255} is red. FREE and unknown values get the grey.
cv::Scalar modeColour(uint32_t mode) {
    switch (static_cast<OstrelMode>(mode)) {
        case OstrelMode::TRACKING: return {0, 220, 0};
        case OstrelMode::LOST: return {0, 0, 255};
        case OstrelMode::INERTIAL: return {0, 165, 255};
        case OstrelMode::STATIC: return {255, 160, 0};
        default: return {200, 200, 200};
    }
}

void annotateFrame(cv::Mat& bgr, long long frameIndex, const mq::ostrel::OstrelParams& params) {
    const cv::Scalar colour = modeColour(params.mode);
    if (params.mode != static_cast<uint32_t>(OstrelMode::FREE)) {
        // rectX and rectY are the centre: with rectX 100 and rectWidth 40 the left edge is at 80.
        const cv::Point topLeft(params.rectX - params.rectWidth / 2, params.rectY - params.rectHeight / 2);
        cv::rectangle(bgr, cv::Rect(topLeft, cv::Size(params.rectWidth, params.rectHeight)), colour, 2);
    }
    char caption[96];
    std::snprintf(caption, sizeof caption, "%lld %s corr %.3f", frameIndex, modeName(params.mode),
                  static_cast<double>(params.correlation));
    // A dark outline under the text keeps it readable on light and dark footage alike.
    const cv::Point origin(8, 22);
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 0, 0), 4, cv::LINE_AA);
    // Must follow the black pass, which would otherwise cover the coloured strokes.
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 1, cv::LINE_AA);
}

void annotateObjectsCaption(cv::Mat& bgr, long long frameIndex, std::size_t objects) {
    char caption[64];
    std::snprintf(caption, sizeof caption, "%lld  %zu objects", frameIndex, objects);
    const cv::Point origin(8, 22);
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 0, 0), 4, cv::LINE_AA);
    cv::putText(bgr, caption, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
}

// Returns where the caller can put a further line of text for this object, or {-1, -1} when the
// mode is FREE and nothing was drawn.
cv::Point annotateObject(cv::Mat& bgr, uint32_t id, const mq::ostrel::OstrelParams& params) {
    if (params.mode == static_cast<uint32_t>(OstrelMode::FREE)) return {-1, -1};
    const cv::Scalar colour = modeColour(params.mode);
    const cv::Rect rect(params.rectX - params.rectWidth / 2, params.rectY - params.rectHeight / 2, params.rectWidth,
                        params.rectHeight);
    cv::rectangle(bgr, rect, colour, 2);
    char label[48];
    std::snprintf(label, sizeof label, "#%u %s", id, modeName(params.mode));
    constexpr double kScale = 0.45;
    constexpr int kLine = 16;
    // Above the rectangle where there is room, else under its top edge, inside it.
    const int baseline = rect.y - 6 >= kLine ? rect.y - 6 : rect.y + kLine;
    // Keeps the start of the label on the frame when the rectangle begins left of it.
    const cv::Point origin(std::max(0, rect.x), baseline);
    cv::putText(bgr, label, origin, cv::FONT_HERSHEY_SIMPLEX, kScale, cv::Scalar(0, 0, 0), 3, cv::LINE_AA);
    cv::putText(bgr, label, origin, cv::FONT_HERSHEY_SIMPLEX, kScale, colour, 1, cv::LINE_AA);
    // Clears whatever was drawn. A rectangle at y 30 with height 50 has its label at 24, so the
    // next line goes below it at 96; at y 10 the label sits at 26 and the next line at 42.
    return {origin.x, rect.y - 6 >= kLine ? rect.y + rect.height + kLine : origin.y + kLine};
}

namespace {

// Measuring and drawing share this font and scale; if they differed, lines would no longer fit the
// width they were wrapped to.
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.45;
constexpr int kMarginPx = 8;
constexpr int kLineSpacingPx = 6;

}  // namespace

// Fills each line greedily. Any run of whitespace, line breaks included, counts as one space, and
// empty text gives no lines.
std::vector<std::string> wrappedLines(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string line;
    for (std::string word; words >> word;) {
        const std::string longer = line.empty() ? word : line + ' ' + word;
        int baseline = 0;
        // A word too wide by itself still gets a line, unsplit; without the empty check a blank
        // line would be pushed before it.
        if (!line.empty() && cv::getTextSize(longer, kFont, kFontScale, 1, &baseline).width > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void drawWrappedText(cv::Mat& canvas, const std::string& text, bool fromBottom, const cv::Scalar& colour) {
    const std::vector<std::string> lines = wrappedLines(text, canvas.cols - 2 * kMarginPx);
    int baseline = 0;
    const int step = cv::getTextSize("Ag", kFont, kFontScale, 1, &baseline).height + kLineSpacingPx;
    // y is a text baseline. From the bottom, the last line lands on the margin: 480 rows, a step
    // of 18 and three lines give 436, 454 and 472. The cast keeps the subtraction signed when
    // there are no lines.
    int y = fromBottom ? canvas.rows - kMarginPx - step * (static_cast<int>(lines.size()) - 1) : kMarginPx + step;
    for (const std::string& line : lines) {
        const cv::Point origin(kMarginPx, y);
        cv::putText(canvas, line, origin, kFont, kFontScale, cv::Scalar(0, 0, 0), 3, cv::LINE_AA);
        cv::putText(canvas, line, origin, kFont, kFontScale, colour, 1, cv::LINE_AA);
        y += step;
    }
}

}  // namespace tools
}  // namespace mq
