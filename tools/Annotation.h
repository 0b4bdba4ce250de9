#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace tools {

/// Colour (BGR) of the rectangle in each mode.
cv::Scalar modeColour(uint32_t mode);

/// Draws the tracking rectangle in its mode's colour (none while FREE) and a caption with the
/// frame index, the mode and the correlation into a BGR image.
void annotateFrame(cv::Mat& bgr, long long frameIndex, const mq::ostrel::OstrelParams& params);

/// In a run of several objects: the caption with the frame index and the number of objects.
void annotateObjectsCaption(cv::Mat& bgr, long long frameIndex, std::size_t objects);

/// In a run of several objects: the object's rectangle in its mode's colour with its id and mode
/// ("#2 TRACKING") above it (below it at the frame's top); nothing while FREE. Returns where a
/// further line about the object goes (the label's next line), or (-1, -1) when nothing was drawn.
cv::Point annotateObject(cv::Mat& bgr, uint32_t id, const mq::ostrel::OstrelParams& params);

/// `text` broken at spaces into lines no wider than `width` pixels in the font of the tool's
/// windows (a word wider than that stands on a line of its own).
std::vector<std::string> wrappedLines(const std::string& text, int width);

/// Draws `text` wrapped to the canvas's width, from its top or, with `fromBottom`, ending at its
/// bottom: a message in a window must not run off it.
void drawWrappedText(cv::Mat& canvas, const std::string& text, bool fromBottom, const cv::Scalar& colour);

}  // namespace tools
}  // namespace mq
