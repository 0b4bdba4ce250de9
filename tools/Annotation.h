#pragma once

#include <opencv2/core.hpp>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace tools {

/// Colour (BGR) of the rectangle in each mode.
cv::Scalar modeColour(uint32_t mode);

/// Draws the tracking rectangle in its mode's colour (none while FREE) and a caption with the
/// frame index, the mode and the correlation into a BGR image.
void annotateFrame(cv::Mat& bgr, long long frameIndex, const mq::ostrel::OstrelParams& params);

}  // namespace tools
}  // namespace mq
