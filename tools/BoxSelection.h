#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace mq {
namespace tools {

/// Title of the selection window, by which scripts find it.
inline constexpr const char* kSelectionWindow = "orvalis_track: select the object";

/// Shows `image` in a window and lets the user drag a box with the left mouse button: Enter
/// (or Space) accepts it, Esc or closing the window cancels. `check` returns why a box cannot be
/// tracked (empty when it can); such a box is drawn red with the reason and Enter waits for a
/// better one. Returns the box in image pixels, or nothing when cancelled; false in `shown`
/// when no window could be opened, with `why`.
std::optional<cv::Rect> selectBox(const cv::Mat& image, const std::function<std::string(const cv::Rect&)>& check,
                                  bool& shown, std::string& why);

/// As selectBox, for one box or more: `a` keeps the box dragged (drawn with its number) and lets
/// the user drag the next, Backspace drops the last one kept, Enter or Space accepts the box
/// dragged (if any) and starts with every box kept; Esc or closing the window cancels them all.
/// The boxes in the order kept.
std::optional<std::vector<cv::Rect>> selectBoxes(const cv::Mat& image,
                                                 const std::function<std::string(const cv::Rect&)>& check, bool& shown,
                                                 std::string& why);

}  // namespace tools
}  // namespace mq
