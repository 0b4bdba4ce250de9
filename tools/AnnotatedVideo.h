#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace mq {
namespace tools {

/// The codec for an output file name, by the extension in any letter case: H.264 for .mp4 and
/// .mov, MPEG-4 Visual (XVID) for .avi, FFV1 (lossless) for .mkv; 0 for any other name.
int codecForPath(const std::string& path);

/// The annotated output video.
class AnnotatedVideo {
public:
    AnnotatedVideo(std::string path, double framesPerSecond);

    /// Creates the file for frames of `size`; false when it cannot be created.
    bool open(cv::Size size);
    /// Writes a frame of the opened size.
    void write(const cv::Mat& bgr);
    /// Finishes the file.
    void close();

private:
    std::string path_;
    double framesPerSecond_;
    cv::VideoWriter writer_;
};

}  // namespace tools
}  // namespace mq
