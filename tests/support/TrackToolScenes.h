#pragma once

// Scenes for the track tool's tests: textured squares moving over a textured background, stored
// losslessly, and the files the tool writes read back.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace trackscenes {

/// A fixed random texture on a mildly textured background, the square centred at `centre(t)`.
template <typename Centre>
std::vector<cv::Mat> squareFrames(cv::Size size, int side, int frames, Centre centre, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat texture(side, side, CV_8UC3);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
    cv::Mat background(size, CV_8UC3);
    rng.fill(background, cv::RNG::UNIFORM, 100, 140);
    std::vector<cv::Mat> result;
    for (int t = 0; t < frames; ++t) {
        cv::Mat frame = background.clone();
        const cv::Point c = centre(t);
        texture.copyTo(frame(cv::Rect(c.x - side / 2, c.y - side / 2, side, side)));
        result.push_back(frame);
    }
    return result;
}

/// A second textured square of its own, centred at `centre(t)` in each of `frames`.
template <typename Centre>
void addSquare(std::vector<cv::Mat>& frames, int side, Centre centre, uint64_t seed) {
    cv::Mat texture(side, side, CV_8UC3);
    cv::RNG(seed).fill(texture, cv::RNG::UNIFORM, 0, 256);
    for (std::size_t t = 0; t < frames.size(); ++t) {
        const cv::Point c = centre(static_cast<int>(t));
        texture.copyTo(frames[t](cv::Rect(c.x - side / 2, c.y - side / 2, side, side)));
    }
}

/// Stored losslessly, so that the tool sees exactly these pixels.
inline bool writeVideo(const std::filesystem::path& path, const std::vector<cv::Mat>& frames, double fps) {
    cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), fps,
                           frames.front().size(), true);
    if (!writer.isOpened()) return false;
    for (const cv::Mat& frame : frames) writer.write(frame);
    return true;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace trackscenes
