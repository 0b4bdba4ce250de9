#pragma once

#include <opencv2/core.hpp>

#include "video/Frame.h"

namespace mq {
namespace video {

/// Points `frame` at the pixels of an 8-bit OpenCV image without copying them: "BGR3" for three
/// channels, "GRAY" for one. A non-continuous image (a region of a larger one) or one with four
/// channels is first copied into `scratch`, which then holds the pixels; keep `scratch` across
/// frames so that its buffer is reused. The frame never owns what it points at, so it must not
/// outlive the image (or `scratch`). Returns false for an empty image or one that is neither
/// 8-bit grey, BGR nor BGRA; `frame` is left as it was then.
bool borrowMat(const cv::Mat& image, cv::Mat& scratch, Frame& frame);

}  // namespace video
}  // namespace mq
