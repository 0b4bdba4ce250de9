#include "tools/AnnotatedVideo.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace mq {
namespace tools {

int codecForPath(const std::string& path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return 0;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "avi" || extension == "mkv") return cv::VideoWriter::fourcc('F', 'F', 'V', '1');
    if (extension == "mp4" || extension == "mov") return cv::VideoWriter::fourcc('m', 'p', '4', 'v');
    return 0;
}

AnnotatedVideo::AnnotatedVideo(std::string path, double framesPerSecond)
    : path_(std::move(path)), framesPerSecond_(framesPerSecond) {}

bool AnnotatedVideo::open(cv::Size size) {
    // FFmpeg alone: it writes both codecs, and the other back ends would take the file name as
    // an image pattern or a pipeline description.
    return writer_.open(path_, cv::CAP_FFMPEG, codecForPath(path_), framesPerSecond_, size, true);
}

void AnnotatedVideo::write(const cv::Mat& bgr) { writer_.write(bgr); }

void AnnotatedVideo::close() { writer_.release(); }

}  // namespace tools
}  // namespace mq
