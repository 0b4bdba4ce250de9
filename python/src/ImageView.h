#pragma once

#include <pybind11/pybind11.h>

#include "video/Frame.h"

namespace orvalis_python {

/// The format argument of Tracker.process: a Fourcc, or its four letters as a str.
/// Raises ValueError for anything else.
mq::video::Fourcc fourccArgument(const pybind11::handle& value);

/// Makes `view` a frame of format `fourcc` that borrows the pixels of `image` (no copy), after
/// checking that the array holds exactly that format's byte layout:
///   "RGB3", "BGR3", "YUV3"                  (height, width, 3)
///   "GRAY"                                  (height, width)
///   "NV12", "NV21", "YU12", "YV12"          (height + height // 2, width)
///   "YUYV", "UYVY"                          (height, 2 * width)
/// always a C-contiguous uint8 numpy array. Raises TypeError for a non-array and ValueError for
/// any other mismatch, leaving `view` untouched. An array with no pixels gives an empty frame.
void viewImage(const pybind11::handle& image, mq::video::Fourcc fourcc, mq::video::Frame& view);

}  // namespace orvalis_python
