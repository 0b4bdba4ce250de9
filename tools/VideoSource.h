#pragma once

#include <string>

#include <opencv2/videoio.hpp>

namespace mq {
namespace tools {

/// What an input names, by its form.
enum class SourceKind {
    File,      ///< a video file
    Pattern,   ///< a printf-style image sequence (frames/%04d.png)
    Camera,    ///< a camera index, or a device /dev/videoN
    Url,       ///< a stream, scheme://...
    Pipeline,  ///< a GStreamer pipeline description (elements joined by '!')
};

SourceKind classifySource(const std::string& input);

/// Files and image sequences can be read again from the start; cameras and streams cannot.
inline bool isReplayable(SourceKind kind) { return kind == SourceKind::File || kind == SourceKind::Pattern; }

/// The frames of an image sequence by file: OpenCV starts a sequence at number 0 or, without
/// that file, at 1, and so does this.
class PatternFiles {
public:
    PatternFiles() = default;
    explicit PatternFiles(std::string pattern);

    /// The file of frame `index`, as formatted from the pattern; empty for no pattern.
    std::string fileOf(long long index) const;

private:
    std::string pattern_;
    long long first_{0};
};

/// Opens `input` with the back ends that read its kind: FFmpeg then GStreamer for files and
/// URLs, GStreamer for pipelines, the image reader for patterns, the camera back ends for an
/// index (V4L2). False with `why` naming the input, what was tried and what is missing.
bool openSource(const std::string& input, SourceKind kind, cv::VideoCapture& capture, std::string& why);

}  // namespace tools
}  // namespace mq
