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
    // Compact codecs that Debian's FFmpeg encodes by itself (libx264, its MPEG-4 Visual encoder)
    // for the containers players take for granted; Matroska for frames kept exactly.
    if (extension == "mp4" || extension == "mov") return cv::VideoWriter::fourcc('a', 'v', 'c', '1');
    if (extension == "avi") return cv::VideoWriter::fourcc('X', 'V', 'I', 'D');
    if (extension == "mkv") return cv::VideoWriter::fourcc('F', 'F', 'V', '1');
    return 0;
}

AnnotatedVideo::AnnotatedVideo(std::string path, double framesPerSecond)
    : path_(std::move(path)), framesPerSecond_(framesPerSecond) {}

bool AnnotatedVideo::open(cv::Size size) {
    // FFmpeg alone: it writes every codec of codecForPath, and the other back ends would take the file name as
    // an image pattern or a pipeline description.
    return writer_.open(path_, cv::CAP_FFMPEG, codecForPath(path_), framesPerSecond_, size, true);
}

void AnnotatedVideo::write(const cv::Mat& bgr) { writer_.write(bgr); }

void AnnotatedVideo::close() { writer_.release(); }

}  // namespace tools
}  // namespace mq
