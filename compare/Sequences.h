#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace mq {
namespace compare {

/// Frames held in memory, so that decoding and drawing stay outside the timed calls. With
/// ground truth, `truth` has one box per frame; without, `start` is the box in frame 0 and the
/// sequence is measured forward and backward.
struct Sequence {
    std::string name;
    std::vector<cv::Mat> frames;
    std::vector<cv::Rect2d> truth;
    cv::Rect2d start;
};

/// The console benchmark's own scene: the bouncing textured square of a 128-pixel rectangle
/// answer and a 256-pixel window, from a restarted rand() sequence; the true box is that
/// 128-pixel rectangle centred on the square.
Sequence makeBouncingSquare(int frameCount);

/// How a photograph sequence deviates from the plain one.
enum class PhotoVariant { Plain, NoiseAndBrightness, Hidden };

/// A patch of one photograph (`patchPhoto`, scaled to 64 x 64) moving along a smooth curve over
/// another (`backgroundPhoto`, scaled to 640 x 480). For 20 frames after frame 150 the patch
/// moves in a straight line at the velocity it had, so that it reappears where its motion
/// predicts; the Hidden variant does not draw it during those frames.
Sequence makePhotoSequence(const std::string& name, const cv::Mat& backgroundPhoto, const cv::Mat& patchPhoto,
                           PhotoVariant variant, int frameCount);

/// `frameCount` frames of a video from frame `first` on; empty frames when it cannot be read.
Sequence loadVideo(const std::string& name, const std::string& path, int first, int frameCount,
                   const cv::Rect2d& start);

}  // namespace compare
}  // namespace mq
