/*
 * Describes an 8-bit image as a Frame that points at its pixels, converting or copying into
 * scratch only when needed. The image or scratch must outlive the frame's use, and a rejected
 * image leaves the frame unchanged.
 */
#include "bridge/MatFrame.h"

#include <opencv2/imgproc.hpp>

namespace mq {
namespace video {

bool borrowMat(const cv::Mat& image, cv::Mat& scratch, Frame& frame) {
    if (image.empty() || image.depth() != CV_8U) return false;
    const cv::Mat* pixels = &image;
    if (image.channels() == 4) {
        cv::cvtColor(image, scratch, cv::COLOR_BGRA2BGR);
        pixels = &scratch;
    } else if (image.channels() != 1 && image.channels() != 3) {
        return false;
    } else if (!image.isContinuous()) {
        // Frame gets no row stride here, so rows with gaps, as in a region of a larger image, are
        // packed first.
        image.copyTo(scratch);
        pixels = &scratch;
    }
    // A buffer the frame owns is released before its pointer is overwritten, or it would leak.
    if (frame.ownsData) frame.release();
    frame.width = static_cast<uint32_t>(pixels->cols);
    frame.height = static_cast<uint32_t>(pixels->rows);
    frame.fourcc = pixels->channels() == 1 ? Fourcc::GRAY : Fourcc::BGR3;
    frame.size = static_cast<uint32_t>(pixels->total() * pixels->elemSize());
    frame.data = pixels->data;
    frame.ownsData = false;
    return true;
}

}  // namespace video
}  // namespace mq
