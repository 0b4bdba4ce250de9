#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "video/Frame.h"

namespace orvalis_python {

/// The formats viewImage takes, for messages.
constexpr const char* kProcessFormats = "NV12, NV21, YU12, YV12, RGB3, BGR3, YUV3, YUYV, UYVY and GRAY";

/// Where the pixels of an array that is not C-contiguous lie (a cropped or flipped view).
struct StridedPixels {
    const uint8_t* origin{nullptr};  ///< null: the frame borrows the array directly
    pybind11::ssize_t rows{0};
    pybind11::ssize_t columns{0};
    pybind11::ssize_t channels{1};
    pybind11::ssize_t rowStride{0};
    pybind11::ssize_t columnStride{0};
    pybind11::ssize_t channelStride{1};
};

/// Makes `view` a frame of format `fourcc` for the pixels of `image`, after checking that the
/// array holds exactly that format's byte layout as a uint8 numpy array:
///   "RGB3", "BGR3", "YUV3"                  (height, width, 3)
///   "GRAY"                                  (height, width)
///   "NV12", "NV21", "YU12", "YV12"          (height + height // 2, width)
///   "YUYV", "UYVY"                          (height, 2 * width)
/// A C-contiguous array is borrowed (view.data points at it, no copy). For any other array
/// view.data is null and `copyFrom` tells where its pixels are, to be copied with copyPixels into
/// a buffer of view.size bytes. Raises TypeError for a non-array and ValueError for any other
/// mismatch, leaving `view` untouched. An array with no pixels gives an empty frame.
void viewImage(const pybind11::handle& image, mq::video::Fourcc fourcc, mq::video::Frame& view,
               StridedPixels& copyFrom);

/// Copies the pixels `source` describes into `destination`, row after row.
void copyPixels(const StridedPixels& source, uint8_t* destination);

}  // namespace orvalis_python
