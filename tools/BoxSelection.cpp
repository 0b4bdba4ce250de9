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

void onMouse(int event, int x, int y, int, void* data) {
    auto& state = *static_cast<DragState*>(data);
    const cv::Point at(x, y);
    if (event == cv::EVENT_LBUTTONDOWN) {
        state.anchor = at;
        state.box = cv::Rect();
        state.dragging = true;
    } else if (state.dragging && (event == cv::EVENT_MOUSEMOVE || event == cv::EVENT_LBUTTONUP)) {
        state.box = cv::Rect(state.anchor, at);
        if (event == cv::EVENT_LBUTTONUP) state.dragging = false;
    }
}

}  // namespace

std::optional<cv::Rect> selectBox(const cv::Mat& image, const std::function<std::string(const cv::Rect&)>& check,
                                  bool& shown, std::string& why) {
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
        cv::namedWindow(kSelectionWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    } catch (const cv::Exception& error) {
        why = std::string("--select cannot open a window: ") + error.what();
        return std::nullopt;
    }
    shown = true;
    DragState state;
    cv::setMouseCallback(kSelectionWindow, onMouse, &state);
    const cv::Rect frame(0, 0, colour.cols, colour.rows);
    std::optional<cv::Rect> result;
    cv::Mat canvas;
    for (;;) {
        const cv::Rect box = state.box & frame;
        const std::string problem = box.area() > 0 ? check(box) : std::string();
        colour.copyTo(canvas);
        if (box.area() > 0) cv::rectangle(canvas, box, problem.empty() ? cv::Scalar(0, 220, 0) : cv::Scalar(0, 0, 255), 2);
        drawWrappedText(canvas, "drag a box around the object; Enter starts, Esc cancels", false, cv::Scalar(255, 255, 255));
        if (!problem.empty()) drawWrappedText(canvas, problem, true, cv::Scalar(0, 0, 255));
        cv::imshow(kSelectionWindow, canvas);
        const int key = cv::waitKey(20);
        if (key == 27) break;
        if ((key == 13 || key == 10 || key == 32) && box.area() > 0 && !state.dragging) {
            if (problem.empty()) {
                result = box;
                break;
            }
            std::cerr << "orvalis_track: " << problem << '\n';
        }
        if (cv::getWindowProperty(kSelectionWindow, cv::WND_PROP_VISIBLE) < 1.0) break;
    }
    cv::destroyWindow(kSelectionWindow);
    cv::waitKey(1);
    return result;
}

}  // namespace tools
}  // namespace mq
