#pragma once

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"

namespace mq {
namespace tools {

/// Writes the pictures of one frame into a folder, in the pixels the tracker saw, each on a
/// 256 x 256 canvas with the search window in its top-left corner:
/// frameNNNNNN_window.png, the search window cut from the frame (colour, black outside it);
/// _model.png, the tracker's smoothed grey image of that window; _mask.png, the object mask;
/// _surface.png, the correlation surface.
class DiagnosticImages {
public:
    /// `prefix` comes before each file name ("object2_" in a run of several objects).
    explicit DiagnosticImages(std::filesystem::path dir, std::string prefix = std::string());

    /// `window` is the search window's centre in `tracked`, the frame the tracker was given.
    bool write(mq::ostrel::Ostrel& tracker, const cv::Mat& tracked, cv::Point window, cv::Size windowSize,
               long long frameIndex);

private:
    std::filesystem::path dir_;
    std::string prefix_;
    cv::Mat canvas_;
};

}  // namespace tools
}  // namespace mq
