/*
 * Drives the preview window on OpenCV's GUI calls. open makes the window, then show is called once
 * per frame and turns keys and a closed window into a PreviewAction. The pause lives inside show,
 * which does not return until the user resumes, reselects or quits.
 */
#include "tools/LivePreview.h"

#include <cstdlib>

#include <opencv2/highgui.hpp>

#include "tools/Annotation.h"

namespace mq {
namespace tools {

namespace {

constexpr int kSpace = 32;
constexpr int kEscape = 27;
constexpr int kPausedPollMs = 30;

// Closing a window sends no key, so it has to be polled for.
bool windowClosed() { return cv::getWindowProperty(kPreviewWindow, cv::WND_PROP_VISIBLE) < 1.0; }

}  // namespace

LivePreview::~LivePreview() {
    if (!open_) return;
    // Only a window that open made is destroyed; waitKey then gives the GUI a turn to remove it.
    cv::destroyWindow(kPreviewWindow);
    cv::waitKey(1);
}

bool LivePreview::displayAvailable(std::string& why) {
    // Without a display the GUI library would end the process instead of failing.
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return true;
    why = "--show needs a display for its window, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
          "leave it out, or watch the video of --out afterwards";
    return false;
}

bool LivePreview::open(std::string& why) {
    if (!displayAvailable(why)) return false;
    try {
        cv::namedWindow(kPreviewWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    } catch (const cv::Exception& error) {
        why = std::string("--show cannot open a window: ") + error.what();
        return false;
    }
    open_ = true;
    return true;
}

PreviewAction LivePreview::keyAction(int key) {
    // waitKey gives -1 for no key, which becomes 255 here and matches nothing.
    key &= 0xFF;
    if (key == 'q' || key == 'Q' || key == kEscape) return PreviewAction::Quit;
    if (key == 's' || key == 'S') {
        // Reselecting ends a pause, or the next show would stop again.
        paused_ = false;
        return PreviewAction::Reselect;
    }
    if (key == kSpace) paused_ = !paused_;
    return PreviewAction::Continue;
}

PreviewAction LivePreview::show(const cv::Mat& bgr) {
    resumed_ = false;
    cv::imshow(kPreviewWindow, bgr);
    PreviewAction action = keyAction(cv::waitKey(1));
    if (action != PreviewAction::Continue) return action;
    if (windowClosed()) return PreviewAction::Quit;
    if (!paused_) return action;
    // The note goes on a copy, since bgr belongs to the caller.
    bgr.copyTo(canvas_);
    drawWrappedText(canvas_, "paused: Space resumes, s selects a new box, q stops", true, cv::Scalar(255, 255, 255));
    cv::imshow(kPreviewWindow, canvas_);
    while (paused_) {
        action = keyAction(cv::waitKey(kPausedPollMs));
        if (action != PreviewAction::Continue) return action;
        if (windowClosed()) return PreviewAction::Quit;
    }
    resumed_ = true;
    return PreviewAction::Continue;
}

}  // namespace tools
}  // namespace mq
