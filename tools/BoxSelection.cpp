/*
 * Lets a user mark one box or several on a still image with the mouse. A polling loop redraws the
 * image, runs the caller's check on the current box and acts on the key pressed, while a mouse
 * callback updates the drag state that the loop reads on its next pass. The single and the
 * multiple form share this loop, and both return nothing when it ends without an accepted box.
 */
#include "tools/BoxSelection.h"

#include <cstdlib>
#include <iostream>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tools/Annotation.h"

namespace mq {
namespace tools {

namespace {

struct DragState {
    cv::Point anchor;
    cv::Rect box;
    bool dragging{false};
};

// A press clears the previous box, so a click without movement leaves an empty one. Moves count
// only between a press and its release.
void onMouse(int event, int x, int y, int, void* data) {
    auto& state = *static_cast<DragState*>(data);
    const cv::Point at(x, y);
    if (event == cv::EVENT_LBUTTONDOWN) {
        state.anchor = at;
        state.box = cv::Rect();
        state.dragging = true;
    } else if (state.dragging && (event == cv::EVENT_MOUSEMOVE || event == cv::EVENT_LBUTTONUP)) {
        // The two-point constructor sorts the corners, so a drag may go in any direction: from
        // (100, 80) to (60, 50) gives x 60, y 50, 40 wide and 30 high.
        state.box = cv::Rect(state.anchor, at);
        if (event == cv::EVENT_LBUTTONUP) state.dragging = false;
    }
}

}  // namespace

namespace {

std::optional<std::vector<cv::Rect>> runSelection(const cv::Mat& image,
                                                  const std::function<std::string(const cv::Rect&)>& check,
                                                  bool several, bool& shown, std::string& why) {
    shown = false;
    // Without a display the GUI library would end the process instead of failing.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        why = "--select needs a display to show the frame on, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
              "give the box with --box X,Y,W,H instead (--snapshot K FILE writes the frame to read it from)";
        return std::nullopt;
    }
    cv::Mat colour;
    if (image.channels() == 1)
        cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
    else if (image.channels() == 4)
        cv::cvtColor(image, colour, cv::COLOR_BGRA2BGR);
    else
        colour = image;
    try {
        // With WINDOW_AUTOSIZE the image is shown at its own size, so mouse positions can serve as
        // image pixels.
        cv::namedWindow(kSelectionWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    } catch (const cv::Exception& error) {
        why = std::string("--select cannot open a window: ") + error.what();
        return std::nullopt;
    }
    // From here on an empty result means the user cancelled, not that the window failed to open.
    shown = true;
    DragState state;
    // The callback holds a pointer to this local, so the window has to be destroyed before the
    // function returns.
    cv::setMouseCallback(kSelectionWindow, onMouse, &state);
    const cv::Rect frame(0, 0, colour.cols, colour.rows);
    const char* hint = several ? "drag a box around each object, a after each to add another; Enter starts, Esc cancels"
                               : "drag a box around the object; Enter starts, Esc cancels";
    std::vector<cv::Rect> kept;
    std::optional<std::vector<cv::Rect>> result;
    cv::Mat canvas;
    for (;;) {
        // A drag can run past the image edge. In a 640 x 480 frame, one from (600, 400) to (700,
        // 500) is cut to 40 x 80.
        const cv::Rect box = state.box & frame;
        const std::string problem = box.area() > 0 ? check(box) : std::string();
        // A fresh copy wipes the last pass's drawing and keeps it out of the caller's image, whose
        // pixels `colour` may share.
        colour.copyTo(canvas);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            cv::rectangle(canvas, kept[i], cv::Scalar(255, 160, 0), 2);
            cv::putText(canvas, "#" + std::to_string(i + 1), kept[i].tl() + cv::Point(2, 14), cv::FONT_HERSHEY_SIMPLEX,
                        0.45, cv::Scalar(255, 160, 0), 1, cv::LINE_AA);
        }
        if (box.area() > 0) cv::rectangle(canvas, box, problem.empty() ? cv::Scalar(0, 220, 0) : cv::Scalar(0, 0, 255), 2);
        drawWrappedText(canvas, hint, false, cv::Scalar(255, 255, 255));
        if (!problem.empty()) drawWrappedText(canvas, problem, true, cv::Scalar(0, 0, 255));
        cv::imshow(kSelectionWindow, canvas);
        const int key = cv::waitKey(20);
        if (key == 27) break;
        const bool accept = key == 13 || key == 10 || key == 32;
        const bool add = several && (key == 'a' || key == 'A');
        // `box` and `problem` date from the top of this pass, so the box taken is the one that was
        // checked and drawn.
        if ((accept || add) && box.area() > 0 && !state.dragging) {
            if (!problem.empty()) {
                std::cerr << "orvalis_track: " << problem << '\n';
            } else {
                kept.push_back(box);
                state.box = cv::Rect();
                if (accept) {
                    result = kept;
                    break;
                }
            }
        } else if (accept && box.area() == 0 && !kept.empty()) {
            result = kept;
            break;
        } else if (several && key == 8 && !kept.empty()) {
            kept.pop_back();
        }
        // This has to come before the next imshow, which would open a closed window again.
        if (cv::getWindowProperty(kSelectionWindow, cv::WND_PROP_VISIBLE) < 1.0) break;
    }
    cv::destroyWindow(kSelectionWindow);
    // Gives the GUI library a turn to process the window's removal.
    cv::waitKey(1);
    return result;
}

}  // namespace

std::optional<cv::Rect> selectBox(const cv::Mat& image, const std::function<std::string(const cv::Rect&)>& check,
                                  bool& shown, std::string& why) {
    const auto boxes = runSelection(image, check, false, shown, why);
    if (!boxes) return std::nullopt;
    // front() is valid because a result is set only when at least one box was kept.
    return boxes->front();
}

std::optional<std::vector<cv::Rect>> selectBoxes(const cv::Mat& image,
                                                 const std::function<std::string(const cv::Rect&)>& check, bool& shown,
                                                 std::string& why) {
    return runSelection(image, check, true, shown, why);
}

}  // namespace tools
}  // namespace mq
