/*
 * Decides from its text what kind of input a name denotes and opens it with the OpenCV back ends
 * that suit that kind. classifySource yields the kind that openSource then takes, and openSource
 * either leaves the capture open or fills in a message for the user. PatternFiles works beside
 * them and gives back the file name behind a frame index of an image sequence. The patterns
 * formatted here pass isSafePattern first, since they come from the user and end up as printf
 * formats.
 */
#include "tools/VideoSource.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <opencv2/videoio/registry.hpp>

namespace mq {
namespace tools {

namespace {

// The limit of three digits keeps std::stoi in openSource from overflowing.
bool isDigits(const std::string& text) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

/// One integer conversion (%d, %4d, %04d, %i) and otherwise only "%%": a pattern is handed to
/// printf-style formatting, which must never meet a conversion that reads another argument.
bool isSafePattern(const std::string& pattern) {
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        // Skips up to three digits of padding and width: in "%04d" it passes "04" and stops at the
        // 'd'. Other conversions such as "%s" or "%ld", and a '%' at the very end, are refused.
        std::size_t j = i + 1;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && j - i <= 3) ++j;
        if (j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i')) return false;
        ++conversions;
        i = j;
    }
    // None would name the same file for every frame, and a second one would read an argument that
    // is not passed.
    return conversions == 1;
}

// Returns an empty string for an unsuitable pattern. The number is cast because %d reads an int,
// and passing a long long there would be undefined behaviour.
std::string formatPattern(const std::string& pattern, long long number) {
    if (!isSafePattern(pattern)) return {};
    std::vector<char> name(pattern.size() + 32);
    std::snprintf(name.data(), name.size(), pattern.c_str(), static_cast<int>(number));
    return name.data();
}

bool hasBackend(cv::VideoCaptureAPIs api) { return cv::videoio_registry::hasBackend(api); }

/// Tries each back end in turn; `tried` lists them, and those this OpenCV lacks.
bool openWith(const std::string& input, const std::vector<cv::VideoCaptureAPIs>& apis, cv::VideoCapture& capture,
              std::string& tried) {
    // Stops at the first back end that opens the input. After a failure `tried` reads like "FFMPEG
    // (not in this OpenCV), then GSTREAMER".
    for (const cv::VideoCaptureAPIs api : apis) {
        const std::string name = cv::videoio_registry::getBackendName(api);
        if (!tried.empty()) tried += ", then ";
        if (!hasBackend(api)) {
            tried += name + " (not in this OpenCV)";
            continue;
        }
        tried += name;
        if (capture.open(input, api)) return true;
    }
    return false;
}

}  // namespace

// The order of the tests matters: a URL may contain percent escapes, so "://" is looked for before
// '%'. A name made of one to three digits is a camera even if a file of that name exists.
SourceKind classifySource(const std::string& input) {
    if (isDigits(input) || input.rfind("/dev/video", 0) == 0) return SourceKind::Camera;
    if (input.find("://") != std::string::npos) return SourceKind::Url;
    if (input.find('%') != std::string::npos) return SourceKind::Pattern;
    std::error_code error;
    // '!' separates the elements of a pipeline but may also occur in a file name, so an existing
    // file takes precedence.
    if (input.find('!') != std::string::npos && !std::filesystem::exists(input, error)) return SourceKind::Pipeline;
    return SourceKind::File;
}

PatternFiles::PatternFiles(std::string pattern) : pattern_(std::move(pattern)) {
    // An unsuitable pattern is emptied, which makes fileOf return an empty name for every index.
    if (!isSafePattern(pattern_)) pattern_.clear();
    std::error_code error;
    // A sequence may start at 0 or 1; without a file numbered 0, 1 is assumed. With img_0001.png
    // as the first file, index 0 maps to that name. The error_code overload makes a failed lookup
    // count as "not there" instead of throwing.
    first_ = std::filesystem::exists(formatPattern(pattern_, 0), error) ? 0 : 1;
}

std::string PatternFiles::fileOf(long long index) const {
    if (pattern_.empty()) return {};
    return std::filesystem::path(formatPattern(pattern_, first_ + index)).filename().string();
}

// Returns true with `capture` open, or false with the reason in `why`, which is not touched on
// success.
bool openSource(const std::string& input, SourceKind kind, cv::VideoCapture& capture, std::string& why) {
    std::error_code error;
    std::string tried;
    switch (kind) {
    case SourceKind::Camera: {
        // V4L2 by name: left to choose, OpenCV would also probe bus libraries for cameras of
        // other kinds, slowly and with allocations of theirs left behind.
        const bool byIndex = isDigits(input);
        if (byIndex ? capture.open(std::stoi(input), cv::CAP_V4L2) : capture.open(input, cv::CAP_V4L2)) return true;
        // An index is turned into its device path only to tell a missing device from a busy one in
        // the message.
        const std::string device = byIndex ? "/dev/video" + input : input;
        why = "cannot open camera " + input +
              (std::filesystem::exists(device, error) ? ": " + device + " is busy or no capture device"
                                                      : ": there is no " + device);
        return false;
    }
    case SourceKind::Pattern: {
        if (!isSafePattern(input)) {
            why = "'" + input + "' is no image pattern: it needs one number conversion such as %04d or %d, and "
                  "'%%' for a percent sign";
            return false;
        }
        if (openWith(input, {cv::CAP_IMAGES}, capture, tried)) return true;
        why = "cannot open '" + input + "' as an image sequence: neither " + formatPattern(input, 0) + " nor " +
              formatPattern(input, 1) + " can be read";
        return false;
    }
    case SourceKind::Url:
        if (openWith(input, {cv::CAP_FFMPEG, cv::CAP_GSTREAMER}, capture, tried)) return true;
        why = "cannot open the stream '" + input + "': tried " + tried;
        return false;
    case SourceKind::Pipeline:
        if (openWith(input, {cv::CAP_GSTREAMER}, capture, tried)) return true;
        why = "cannot open '" + input + "' as a GStreamer pipeline (it is no file): tried " + tried +
              "; a pipeline ends in appsink, e.g. 'videotestsrc ! videoconvert ! appsink'";
        return false;
    case SourceKind::File:
        break;
    }
    // Say plainly when the file is missing instead of letting every back end try it in turn.
    if (!std::filesystem::is_regular_file(input, error)) {
        // Separates an existing directory or device from a name that does not exist.
        const bool exists = std::filesystem::exists(input, error);
        why = "cannot open '" + input + (exists ? "': not a regular file" : "': no such file");
        return false;
    }
    if (openWith(input, {cv::CAP_FFMPEG, cv::CAP_GSTREAMER}, capture, tried)) return true;
    why = "cannot open '" + input + "' as a video: tried " + tried;
    return false;
}

}  // namespace tools
}  // namespace mq
