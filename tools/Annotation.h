#pragma once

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

/// `text` broken at spaces into lines no wider than `width` pixels in the font of the tool's
/// windows (a word wider than that stands on a line of its own).
std::vector<std::string> wrappedLines(const std::string& text, int width);

/// Draws `text` wrapped to the canvas's width, from its top or, with `fromBottom`, ending at its
/// bottom: a message in a window must not run off it.
void drawWrappedText(cv::Mat& canvas, const std::string& text, bool fromBottom, const cv::Scalar& colour);

}  // namespace tools
}  // namespace mq
