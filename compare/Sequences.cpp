#include "compare/Sequences.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "benchmark/BouncingSquare.h"

namespace mq {
namespace compare {

namespace {

constexpr int kPhotoWidth = 640;
constexpr int kPhotoHeight = 480;
constexpr int kPatchSide = 64;
constexpr int kHiddenFrom = 150;
constexpr int kHiddenFrames = 20;
constexpr double kPi = 3.14159265358979323846;

/// The smooth curve: a Lissajous figure of periods 240 and 170 frames, up to 7 pixels a frame.
cv::Point2d curve(double t) {
    return {320.0 + 200.0 * std::sin(2.0 * kPi * t / 240.0), 240.0 + 130.0 * std::sin(2.0 * kPi * t / 170.0 + 0.5)};
}

/// The curve, except for the straight run at constant velocity over the hidden frames; after
/// it the curve goes on from where the run ended.
cv::Point2d patchCentre(int t) {
    const int end = kHiddenFrom + kHiddenFrames;
    if (t <= kHiddenFrom) return curve(t);
    const cv::Point2d velocity = curve(kHiddenFrom) - curve(kHiddenFrom - 1);
    const int straight = std::min(t, end) - kHiddenFrom;
    const cv::Point2d runEnd = curve(kHiddenFrom) + velocity * straight;
    if (t <= end) return runEnd;
    return curve(t) + (runEnd - curve(end));
}

}  // namespace

Sequence makeBouncingSquare(int frameCount) {
    constexpr int kRectangleAnswer = 128;
    constexpr int kWindowAnswer = 256;
    Sequence sequence;
    sequence.name = "bouncing square (benchmark)";
    mq::benchmark::BouncingSquare::restartRandomSequence();
    mq::benchmark::BouncingSquare scene(kRectangleAnswer, kWindowAnswer);
    // The box is the benchmark's own 128-pixel rectangle around the 64-pixel square: inside
    // the square there is only noise drawn anew for every frame, and its edges are what a
    // tracker can hold on to.
    const double s = kRectangleAnswer / 2;
    for (int t = 0; t < frameCount; ++t) {
        scene.drawNextFrame();
        const mq::video::Frame& frame = scene.frame();
        sequence.frames.push_back(
            cv::Mat(static_cast<int>(frame.height), static_cast<int>(frame.width), CV_8UC3, frame.data).clone());
        sequence.truth.emplace_back(static_cast<double>(scene.x()) - s, static_cast<double>(scene.y()) - s, 2 * s,
                                    2 * s);
    }
    return sequence;
}

Sequence makePhotoSequence(const std::string& name, const cv::Mat& backgroundPhoto, const cv::Mat& patchPhoto,
                           PhotoVariant variant, int frameCount) {
    Sequence sequence;
    sequence.name = name;
    cv::Mat background;
    cv::resize(backgroundPhoto, background, cv::Size(kPhotoWidth, kPhotoHeight), 0, 0, cv::INTER_AREA);
    cv::Mat patch;
    cv::resize(patchPhoto, patch, cv::Size(kPatchSide, kPatchSide), 0, 0, cv::INTER_AREA);
    cv::RNG rng(2024);
    cv::Mat noise(kPhotoHeight, kPhotoWidth, CV_16SC3);
    for (int t = 0; t < frameCount; ++t) {
        const cv::Point2d centre = patchCentre(t);
        const cv::Rect box(static_cast<int>(std::lround(centre.x)) - kPatchSide / 2,
                           static_cast<int>(std::lround(centre.y)) - kPatchSide / 2, kPatchSide, kPatchSide);
        cv::Mat frame = background.clone();
        const bool hidden = t > kHiddenFrom && t <= kHiddenFrom + kHiddenFrames;
        if (!(variant == PhotoVariant::Hidden && hidden)) patch.copyTo(frame(box));
        if (variant == PhotoVariant::NoiseAndBrightness) {
            // Gain from 1.0 down to 0.6 over the sequence, and Gaussian noise of 12 grey levels.
            const double gain = 1.0 - 0.4 * t / std::max(1, frameCount - 1);
            rng.fill(noise, cv::RNG::NORMAL, 0.0, 12.0);
            cv::Mat scaled;
            frame.convertTo(scaled, CV_16SC3, gain);
            scaled += noise;
            scaled.convertTo(frame, CV_8UC3);
        }
        sequence.frames.push_back(frame);
        sequence.truth.emplace_back(box);
    }
    return sequence;
}

Sequence loadVideo(const std::string& name, const std::string& path, int first, int frameCount,
                   const cv::Rect2d& start) {
    Sequence sequence;
    sequence.name = name;
    sequence.start = start;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    cv::Mat image;
    for (int t = 0; t < first + frameCount && capture.read(image) && !image.empty(); ++t)
        if (t >= first) sequence.frames.push_back(image.clone());
    if (static_cast<int>(sequence.frames.size()) != frameCount) sequence.frames.clear();
    return sequence;
}

}  // namespace compare
}  // namespace mq
