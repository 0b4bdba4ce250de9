// orvalis_track: tracks one object through a video file, an image sequence or a camera and
// writes a CSV row per frame, optionally an annotated video and the tracker's diagnostic images.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "bridge/MatFrame.h"
#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"
#include "tools/AnnotatedVideo.h"
#include "tools/Annotation.h"
#include "tools/CsvWriter.h"
#include "tools/RunReport.h"
#include "tools/TrackOptions.h"
#include "video/Frame.h"

namespace {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParams;
using mq::tools::TrackOptions;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kFallbackFramesPerSecond = 25.0;

volatile std::sig_atomic_t stopRequested = 0;

// An interrupted run still finishes its files: a camera has no end of its own, and a video
// file cut off mid-write would not play.
extern "C" void requestStop(int) { stopRequested = 1; }

int refuseUsage(const std::string& message) {
    std::cerr << "orvalis_track: " << message << "\nrun 'orvalis_track --help' for the options\n";
    return kExitUsage;
}

int fail(const std::string& message) {
    std::cerr << "orvalis_track: " << message << '\n';
    return kExitFailure;
}

bool openInput(const TrackOptions& options, cv::VideoCapture& capture, std::string& why) {
    if (options.inputIsCamera) {
        if (capture.open(options.cameraIndex)) return true;
        why = "cannot open camera " + options.input;
        return false;
    }
    // Without a '%' the input names one file: say plainly when it is missing instead of
    // letting every back end try it in turn.
    std::error_code error;
    if (options.input.find('%') == std::string::npos && !std::filesystem::is_regular_file(options.input, error)) {
        const bool exists = std::filesystem::exists(options.input, error);
        why = "cannot open '" + options.input + (exists ? "': not a regular file" : "': no such file");
        return false;
    }
    // One back end for each kind of name: left to choose, OpenCV would also try the name as a
    // camera model and a pipeline description, with warnings of their own.
    const bool pattern = options.input.find('%') != std::string::npos;
    if (capture.open(options.input, pattern ? cv::CAP_IMAGES : cv::CAP_FFMPEG)) return true;
    why = "cannot open '" + options.input + (pattern ? "' as an image sequence" : "' as a video");
    return false;
}

void configure(mq::ostrel::Orvalis& tracker, const TrackOptions& options) {
    OstrelParams params;
    tracker.getParams(params);
    params.searchWindowWidth = options.searchWindowWidth;
    params.searchWindowHeight = options.searchWindowHeight;
    params.rectWidth = options.rectWidth;
    params.rectHeight = options.rectHeight;
    params.numChannels = options.numChannels;
    params.multipleThreads = options.multipleThreads;
    params.lostModeOption = options.lostModeOption;
    params.maxFramesInLostMode = options.maxFramesInLostMode;
    params.rectAutoSize = options.rectAutoSize;
    params.rectAutoPosition = options.rectAutoPosition;
    params.frameBufferSize = options.frameBufferSize;
    tracker.initOstrel(params);
}

bool writeDiagnostics(mq::ostrel::Orvalis& tracker, const std::filesystem::path& dir, long long frameIndex) {
    static const char* const kNames[] = {"window", "mask", "surface"};
    mq::video::Frame image;
    for (int type = 0; type < 3; ++type) {
        tracker.getImage(type, image);
        const cv::Mat grey(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC1, image.data);
        char name[64];
        std::snprintf(name, sizeof name, "frame%06lld_%s.png", frameIndex, kNames[type]);
        if (!cv::imwrite((dir / name).string(), grey)) return false;
    }
    return true;
}

int run(const TrackOptions& options) {
    if (!options.outPath.empty() && mq::tools::codecForPath(options.outPath) == 0)
        return refuseUsage("--out: '" + options.outPath + "' has none of the extensions .avi, .mkv, .mp4, .mov");

    cv::VideoCapture capture;
    std::string why;
    if (!openInput(options, capture, why)) return fail(why);
    cv::Mat image;
    if (!capture.read(image) || image.empty()) return fail("'" + options.input + "' holds no frame that can be read");

    if (!options.pointInPercent && (options.pointX >= image.cols || options.pointY >= image.rows))
        return refuseUsage("--at: the point lies outside the " + std::to_string(image.cols) + " x " +
                           std::to_string(image.rows) + " frame");

    std::ofstream csvFile;
    const bool csvToStdout = options.csvPath.empty() || options.csvPath == "-";
    if (!csvToStdout) {
        csvFile.open(options.csvPath);
        if (!csvFile) return fail("cannot write '" + options.csvPath + "'");
    }
    std::ostream& csvStream = csvToStdout ? std::cout : csvFile;

    const std::filesystem::path diagnosticsDir(options.diagnosticsDir);
    if (!options.diagnosticsDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(diagnosticsDir, error);
        if (error || !std::filesystem::is_directory(diagnosticsDir))
            return fail("cannot create the directory '" + options.diagnosticsDir + "'");
    }

    const double inputFps = capture.get(cv::CAP_PROP_FPS);
    std::unique_ptr<mq::tools::AnnotatedVideo> annotated;
    if (!options.outPath.empty())
        annotated = std::make_unique<mq::tools::AnnotatedVideo>(
            options.outPath, inputFps > 0.0 && inputFps < 1000.0 ? inputFps : kFallbackFramesPerSecond);

    const double reportedCount = capture.get(cv::CAP_PROP_FRAME_COUNT);
    long long totalFrames = !options.inputIsCamera && reportedCount > 0.0 ? static_cast<long long>(reportedCount) : 0;
    if (options.maxFrames > 0 && (totalFrames == 0 || options.maxFrames < totalFrames)) totalFrames = options.maxFrames;
    mq::tools::RunReport report(std::cerr, totalFrames, !options.quiet && isatty(STDERR_FILENO));

    mq::ostrel::Orvalis tracker;
    configure(tracker, options);
    mq::tools::CsvWriter csv(csvStream);
    csv.writeHeader();

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    cv::Mat scratch;
    cv::Mat colourCopy;
    mq::video::Frame frame;
    OstrelParams params;
    long long frameIndex = 0;
    do {
        if (!mq::video::borrowMat(image, scratch, frame))
            return fail("frame " + std::to_string(frameIndex) + " is not an 8-bit grey, BGR or BGRA image");
        if (frameIndex == options.startFrame) {
            // A command takes effect inside the next processFrame, so the capture issued here
            // lands on this very frame.
            tracker.executeCommand(options.pointInPercent ? OstrelCommand::CAPTURE_PERCENTS : OstrelCommand::CAPTURE,
                                   static_cast<float>(options.pointX), static_cast<float>(options.pointY), -1.0f);
        }
        const auto t0 = std::chrono::steady_clock::now();
        tracker.processFrame(frame);
        const auto t1 = std::chrono::steady_clock::now();
        const auto mks = std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
        tracker.getParams(params);
        csv.writeRow(frameIndex, params, mks);
        report.addFrame(params.mode, mks);

        if (!options.diagnosticsDir.empty() && frameIndex >= options.startFrame &&
            (frameIndex - options.startFrame) % options.diagnosticsEvery == 0 &&
            !writeDiagnostics(tracker, diagnosticsDir, frameIndex))
            return fail("cannot write the diagnostic images of frame " + std::to_string(frameIndex) + " into '" +
                        options.diagnosticsDir + "'");

        if (annotated) {
            // The tracker keeps no reference to the frame, so a colour image is drawn on in place.
            cv::Mat* canvas = &image;
            if (image.channels() == 1) {
                cv::cvtColor(image, colourCopy, cv::COLOR_GRAY2BGR);
                canvas = &colourCopy;
            } else if (image.channels() == 4) {
                canvas = &scratch;
            }
            mq::tools::annotateFrame(*canvas, frameIndex, params);
            if (!annotated->write(*canvas)) return fail("cannot write '" + options.outPath + "'");
        }
        ++frameIndex;
    } while (!stopRequested && (options.maxFrames == 0 || frameIndex < options.maxFrames) && capture.read(image) &&
             !image.empty());

    if (annotated) annotated->close();
    csvStream.flush();
    if (!csvStream) return fail("writing the CSV failed");
    if (!options.quiet) report.writeSummary();
    if (frameIndex <= options.startFrame)
        return refuseUsage("--start: the input ended after " + std::to_string(frameIndex) + " frames, before frame " +
                           std::to_string(options.startFrame));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // OpenCV's own warnings would repeat, less clearly, what this program says about a failure.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const mq::tools::ParseResult parsed = mq::tools::parseTrackOptions(argc, argv);
    if (!parsed.options) return refuseUsage(parsed.error);
    if (parsed.options->help) {
        std::cout << mq::tools::trackUsage();
        return 0;
    }
    return run(*parsed.options);
}
