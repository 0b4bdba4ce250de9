#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace mq {
namespace tools {

/// The codec for an output file name: FFV1 (lossless) for .avi and .mkv, mp4v for .mp4 and
/// .mov, by the extension in any letter case; 0 for any other name.
int codecForPath(const std::string& path);

/// The annotated output video, opened at its first frame, when the frame size is known.
class AnnotatedVideo {
public:
    AnnotatedVideo(std::string path, double framesPerSecond);

    /// Opens the file on the first call; false when it cannot be opened.
    bool write(const cv::Mat& bgr);
    /// Finishes the file.
    void close();

private:
    std::string path_;
    double framesPerSecond_;
    cv::VideoWriter writer_;
};

}  // namespace tools
}  // namespace mq
