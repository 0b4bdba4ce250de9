#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace mq {
namespace tools {

/// Title of the preview window, by which scripts find it.
inline constexpr const char* kPreviewWindow = "orvalis_track: preview";

/// What the user asked for in the preview window.
enum class PreviewAction {
    Continue,  ///< go on with the next frame
    Reselect,  ///< s: drag a new box on the frame shown
    Quit,      ///< q, Esc or the window closed: stop, finishing the outputs
};

/// --show: the annotated frames in a window while tracking, as OpenCV's samples show theirs
/// with imshow. Space pauses (the frame stays, with a note) and resumes.
class LivePreview {
public:
    /// Whether a window can be shown at all (a display is named); false with `why` otherwise.
    static bool displayAvailable(std::string& why);
    ~LivePreview();
    /// Opens the window; false with `why` without a display or when no window can be had.
    bool open(std::string& why);
    /// Shows `bgr` and reads the keys; while paused, waits here for Space, s or q.
    PreviewAction show(const cv::Mat& bgr);
    /// True after show() returned from a pause, so that a paced run restarts its clock.
    bool resumedFromPause() const { return resumed_; }

private:
    PreviewAction keyAction(int key);

    bool open_{false};
    bool paused_{false};
    bool resumed_{false};
    cv::Mat canvas_;
};

}  // namespace tools
}  // namespace mq
