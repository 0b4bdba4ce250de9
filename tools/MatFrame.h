#pragma once

#include <opencv2/core.hpp>

#include "video/Frame.h"

namespace mq {
namespace tools {

/// Points `frame` at the pixels of an 8-bit image without copying them: "BGR3" for three
/// channels, "GRAY" for one. A non-continuous image (a region of a larger one) or one with
/// four channels is first copied into `scratch`, which then holds the pixels. The frame never
/// owns what it points at, so it must not outlive the image.
/// Returns false for images that are neither 8-bit grey, BGR nor BGRA, or empty.
bool borrowMat(const cv::Mat& image, cv::Mat& scratch, mq::video::Frame& frame);

}  // namespace tools
}  // namespace mq
