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
    /// Where known, per frame: the visible part of the object, empty while less than half of
    /// it is visible; absent means the whole true box is visible in every frame.
    std::vector<cv::Rect2d> visible;
    /// Frames that carry ground truth and are scored; absent means every frame.
    std::vector<bool> scored;
};

/// An object photograph passing behind a static textured occluder, fully hidden for
/// `hiddenFrames` and partly hidden for as many on each side of every crossing.
struct OcclusionScene {
    std::string name;
    cv::Mat background;  ///< scaled to 640 x 480
    cv::Mat object;      ///< scaled to 64 x 64
    cv::Mat occluder;    ///< its texture, scaled to the occluder's size
    cv::Mat distractor;  ///< empty, or a static 64 x 64 patch drawn near the path after the occluder
    bool verticalPost{true};  ///< a post across the horizontal motion, or a bar across the vertical one
    int hiddenFrames{20};
    /// Amplitude (pixels) and period (frames) of the sideways sway over the crossing motion.
    double swayAmplitude{20.0};
    double swayPeriod{150.0};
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

/// The scene over `frameCount` frames: the object bounces between the frame's sides at the
/// speed that makes a crossing last as asked, the occluder stands across the middle.
Sequence makeOcclusionSequence(const OcclusionScene& scene, int frameCount);

/// Every frame of a video; empty when it cannot be read.
std::vector<cv::Mat> loadVideoFrames(const std::string& path);

/// One walker of an annotation file of lines `walker,frame,x,y,w,h,visible` (a header line
/// first) over `frames`: the annotated frames are scored, the others only tracked. Empty
/// frames when the file cannot be read or has no box for the walker at frame 0.
Sequence annotatedWalker(const std::string& name, const std::vector<cv::Mat>& frames, const std::string& csvPath,
                         int walker);

/// `frameCount` frames of a video from frame `first` on; empty frames when it cannot be read.
Sequence loadVideo(const std::string& name, const std::string& path, int first, int frameCount,
                   const cv::Rect2d& start);

}  // namespace compare
}  // namespace mq
