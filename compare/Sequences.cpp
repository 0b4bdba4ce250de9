#include "compare/Sequences.h"

#include <algorithm>
#include <cmath>

#include <fstream>
#include <sstream>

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
        sequence.visible.emplace_back(variant == PhotoVariant::Hidden && hidden ? cv::Rect2d() : cv::Rect2d(box));
    }
    return sequence;
}

Sequence makeOcclusionSequence(const OcclusionScene& scene, int frameCount) {
    Sequence sequence;
    sequence.name = scene.name;
    cv::Mat background;
    cv::resize(scene.background, background, cv::Size(kPhotoWidth, kPhotoHeight), 0, 0, cv::INTER_AREA);
    cv::Mat object;
    cv::resize(scene.object, object, cv::Size(kPatchSide, kPatchSide), 0, 0, cv::INTER_AREA);
    // The object crosses its own side in hiddenFrames frames, so the partial stretches on
    // either side of the full one last as long as it does, and the occluder is one side wider
    // than the object plus what it covers while fully hidden.
    const double speed = static_cast<double>(kPatchSide) / scene.hiddenFrames;
    const int thickness = 2 * kPatchSide;
    const int along = scene.verticalPost ? kPhotoWidth : kPhotoHeight;
    const int across = scene.verticalPost ? kPhotoHeight : kPhotoWidth;
    const cv::Rect occluderBox = scene.verticalPost ? cv::Rect((along - thickness) / 2, 0, thickness, across)
                                                    : cv::Rect(0, (along - thickness) / 2, across, thickness);
    cv::Mat occluder;
    cv::resize(scene.occluder, occluder, occluderBox.size(), 0, 0, cv::INTER_AREA);
    cv::Mat distractor;
    cv::Rect distractorBox;
    if (!scene.distractor.empty()) {
        cv::resize(scene.distractor, distractor, cv::Size(kPatchSide, kPatchSide), 0, 0, cv::INTER_AREA);
        // Past the occluder, one and a half sides off the path: where a search for the
        // reappearing object looks early.
        const int a = (along + thickness) / 2 + kPatchSide / 2;
        const int b = across / 2 - kPatchSide / 2 - 3 * kPatchSide / 2;
        distractorBox = scene.verticalPost ? cv::Rect(a, b, kPatchSide, kPatchSide) : cv::Rect(b, a, kPatchSide, kPatchSide);
    }
    const double low = kPatchSide / 2 + 8;
    const double high = along - kPatchSide / 2 - 8;
    const double span = high - low;
    for (int t = 0; t < frameCount; ++t) {
        // Back and forth between low and high, starting at low.
        const double travelled = std::fmod(speed * t, 2.0 * span);
        const double a = low + (travelled <= span ? travelled : 2.0 * span - travelled);
        const double b = across / 2.0 + scene.swayAmplitude * std::sin(2.0 * kPi * t / scene.swayPeriod);
        const double cx = scene.verticalPost ? a : b;
        const double cy = scene.verticalPost ? b : a;
        const cv::Rect box(static_cast<int>(std::lround(cx)) - kPatchSide / 2,
                           static_cast<int>(std::lround(cy)) - kPatchSide / 2, kPatchSide, kPatchSide);
        cv::Mat frame = background.clone();
        if (!distractor.empty()) distractor.copyTo(frame(distractorBox));
        object.copyTo(frame(box));
        occluder.copyTo(frame(occluderBox));
        sequence.frames.push_back(frame);
        sequence.truth.emplace_back(box);
        // The occluder spans the frame across the motion, so what stays visible is one
        // rectangle: the box minus the occluder's band.
        const cv::Rect covered = box & occluderBox;
        cv::Rect visible = box;
        if (covered.area() > 0) {
            if (scene.verticalPost) {
                if (box.x < occluderBox.x) visible.width = occluderBox.x - box.x;
                else {
                    visible.x = occluderBox.x + occluderBox.width;
                    visible.width = std::max(0, box.x + box.width - visible.x);
                }
            } else {
                if (box.y < occluderBox.y) visible.height = occluderBox.y - box.y;
                else {
                    visible.y = occluderBox.y + occluderBox.height;
                    visible.height = std::max(0, box.y + box.height - visible.y);
                }
            }
        }
        sequence.visible.emplace_back(2 * visible.area() >= box.area() ? cv::Rect2d(visible) : cv::Rect2d());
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

std::vector<cv::Mat> loadVideoFrames(const std::string& path) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    cv::Mat image;
    while (capture.read(image) && !image.empty()) frames.push_back(image.clone());
    return frames;
}

Sequence annotatedWalker(const std::string& name, const std::vector<cv::Mat>& frames, const std::string& csvPath,
                         int walker) {
    Sequence sequence;
    sequence.name = name;
    std::ifstream in(csvPath);
    if (!in || frames.empty()) return sequence;
    sequence.truth.assign(frames.size(), cv::Rect2d());
    sequence.visible.assign(frames.size(), cv::Rect2d());
    sequence.scored.assign(frames.size(), false);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
        if (fields.size() < 7 || std::stoi(fields[0]) != walker) continue;
        const int frame = std::stoi(fields[1]);
        if (frame < 0 || frame >= static_cast<int>(frames.size())) continue;
        sequence.scored[frame] = true;
        if (fields[2].empty()) continue;
        const cv::Rect2d box(std::stod(fields[2]), std::stod(fields[3]), std::stod(fields[4]), std::stod(fields[5]));
        sequence.truth[frame] = box;
        if (std::stoi(fields[6]) == 1) sequence.visible[frame] = box;
    }
    if (sequence.truth.front().area() <= 0.0) return Sequence{name, {}, {}, {}, {}, {}};
    sequence.frames = frames;
    sequence.start = sequence.truth.front();
    return sequence;
}

}  // namespace compare
}  // namespace mq
