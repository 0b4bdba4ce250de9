/*
 * Saves what the tracker worked on for one frame as four PNG files: the search window cut from the
 * frame, then three images fetched from the tracker. The first failed write ends the call with
 * false and leaves the files already written.
 */
#include "tools/DiagnosticImages.h"

#include <cstdio>
#include <string>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "video/Frame.h"

namespace mq {
namespace tools {

namespace {

constexpr int kCanvas = 256;

std::string fileName(const std::string& prefix, long long frameIndex, const char* kind) {
    char name[64];
    // Zero padding keeps names in frame order when sorted: index 42 with kind "mask" gives
    // frame000042_mask.png.
    std::snprintf(name, sizeof name, "frame%06lld_%s.png", frameIndex, kind);
    return prefix + name;
}

}  // namespace

DiagnosticImages::DiagnosticImages(std::filesystem::path dir, std::string prefix)
    : dir_(std::move(dir)), prefix_(std::move(prefix)) {}

bool DiagnosticImages::write(mq::ostrel::Ostrel& tracker, const cv::Mat& tracked, cv::Point window,
                             cv::Size windowSize, long long frameIndex) {
    canvas_.create(kCanvas, kCanvas, CV_8UC3);
    canvas_.setTo(cv::Scalar::all(0));
    const cv::Rect area(window.x - windowSize.width / 2, window.y - windowSize.height / 2, windowSize.width,
                        windowSize.height);
    const cv::Rect inside = area & cv::Rect(0, 0, tracked.cols, tracked.rows);
    if (inside.area() > 0) {
        // Shifts the visible part to its place within the window. A 64 x 64 window centred at (10,
        // 50) starts at x -22, so its visible 42 columns are drawn from canvas column 22. The
        // window has to fit the canvas, or taking this region throws.
        const cv::Rect target(inside.x - area.x, inside.y - area.y, inside.width, inside.height);
        // A view into the canvas: the size and type match for 8-bit input, so the conversions
        // below write straight into it.
        cv::Mat destination = canvas_(target);
        const cv::Mat source = tracked(inside);
        if (source.channels() == 1)
            cv::cvtColor(source, destination, cv::COLOR_GRAY2BGR);
        else if (source.channels() == 4)
            cv::cvtColor(source, destination, cv::COLOR_BGRA2BGR);
        else
            source.copyTo(destination);
    }
    if (!cv::imwrite((dir_ / fileName(prefix_, frameIndex, "window")).string(), canvas_)) return false;

    static const char* const kEngineImages[] = {"model", "mask", "surface"};
    mq::video::Frame image;
    for (int type = 0; type < 3; ++type) {
        tracker.getImage(type, image);
        // Wraps the frame's buffer without copying it, so `image` has to stay alive and unchanged
        // until the file is written.
        const cv::Mat grey(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC1, image.data);
        if (!cv::imwrite((dir_ / fileName(prefix_, frameIndex, kEngineImages[type])).string(), grey)) return false;
    }
    return true;
}

}  // namespace tools
}  // namespace mq
