// orvalis_track: tracks one object through a video file, an image sequence, a camera or a stream
// and writes a CSV row per frame, optionally an annotated video and the tracker's diagnostic
// images.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "bridge/BoxScale.h"
#include "bridge/MatFrame.h"
#include "facade/CaptureRefusal.h"
#include "ostrel/OstrelParams.h"
#include "tools/AnnotatedVideo.h"
#include "tools/Annotation.h"
#include "tools/BoxSelection.h"
#include "tools/CsvWriter.h"
#include "tools/DiagnosticImages.h"
#include "tools/GuardOutput.h"
#include "tools/RunReport.h"
#include "tools/TrackOptions.h"
#include "tools/VideoSource.h"
#include "video/Frame.h"
#ifdef ORVALIS_TRACK_CONTROL
#include "remote/Endpoint.h"
#include "remote/RemoteControlService.h"
#endif

namespace {

namespace fs = std::filesystem;
using mq::bridge::BoxScale;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;
using mq::tools::Placement;
using mq::tools::SourceKind;
using mq::tools::TrackOptions;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kDefaultFramesPerSecond = 25.0;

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

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool writableFolder(const fs::path& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

/// An output file goes into a folder that exists: the tool creates no folders for it.
bool checkOutputFile(const std::string& flag, const std::string& path, std::string& why) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        why = flag + ": '" + path + "' is a folder; give a file name";
        return false;
    }
    const fs::path parent = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
    if (!fs::is_directory(parent, error)) {
        why = flag + ": the folder '" + parent.string() + "' does not exist (create it first)";
        return false;
    }
    if (!writableFolder(parent)) {
        why = flag + ": the folder '" + parent.string() + "' is not writable";
        return false;
    }
    return true;
}

/// The diagnostics folder is created if missing, but only as the last step of a path that exists.
bool checkDiagnosticsFolder(const std::string& dir, std::string& why) {
    std::error_code error;
    const fs::path path(dir);
    if (fs::exists(path, error)) {
        if (!fs::is_directory(path, error)) {
            why = "--diagnostics: '" + dir + "' exists and is not a folder";
            return false;
        }
        if (!writableFolder(path)) {
            why = "--diagnostics: the folder '" + dir + "' is not writable";
            return false;
        }
        return true;
    }
    fs::path normal = path.lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();  // "dir/" names dir
    const fs::path parent = normal.parent_path().empty() ? fs::path(".") : normal.parent_path();
    if (!fs::is_directory(parent, error)) {
        why = "--diagnostics: the folder '" + parent.string() + "' does not exist; only the last folder of '" + dir +
              "' is created";
        return false;
    }
    if (!writableFolder(parent)) {
        why = "--diagnostics: the folder '" + parent.string() + "' is not writable";
        return false;
    }
    return true;
}

/// How the capture is issued: the scale of the tracked frames, the rectangle in tracked pixels
/// and the command with its arguments.
struct CapturePlan {
    double factor{1.0};
    int rectWidth{72};
    int rectHeight{72};
    OstrelCommand command{OstrelCommand::CAPTURE};
    float x{0.0f};
    float y{0.0f};
};

/// What the user gave, as they wrote it, for messages.
std::string givenPlacement(const TrackOptions& o) {
    const std::string size = std::to_string(o.rectWidth) + "," + std::to_string(o.rectHeight);
    switch (o.placement) {
    case Placement::Point: return "--at " + numberText(o.pointX) + "," + numberText(o.pointY) + " --rect " + size;
    case Placement::Percent:
        return "--at-percent " + numberText(o.pointX) + "," + numberText(o.pointY) + " --rect " + size;
    default: return "--box " + numberText(o.pointX) + "," + numberText(o.pointY) + "," + size;
    }
}

/// The capture for a frame of `frameSize`, checked as the tracker will check it; false with `why`
/// (the bare reason when `bare`, else prefixed by what the user gave).
bool planCapture(const TrackOptions& o, cv::Size frameSize, CapturePlan& plan, std::string& why, bool bare = false) {
    plan.factor = o.scaleAuto ? BoxScale::factorFor(cv::Size2d(o.rectWidth, o.rectHeight)) : o.scaleFactor;
    const BoxScale scale(frameSize, plan.factor);
    const cv::Size2d ratio = scale.toTracked(cv::Size2d(1.0, 1.0));
    const std::string flag = o.placedByCentre() ? "--rect" : "--box";
    plan.rectWidth = mq::tools::trackedSide(flag, o.rectWidth, ratio.width, o.scaleAuto, why);
    if (plan.rectWidth == 0) return false;
    plan.rectHeight = mq::tools::trackedSide(flag, o.rectHeight, ratio.height, o.scaleAuto, why);
    if (plan.rectHeight == 0) return false;
    plan.command = o.placement == Placement::Percent ? OstrelCommand::CAPTURE_PERCENTS : OstrelCommand::CAPTURE;
    if (o.placement == Placement::Percent) {
        plan.x = static_cast<float>(o.pointX);
        plan.y = static_cast<float>(o.pointY);
    } else if (o.placement == Placement::Point) {
        plan.x = static_cast<float>(o.pointX * ratio.width);
        plan.y = static_cast<float>(o.pointY * ratio.height);
    } else {
        // The tracker's rectangle starts half its size left of and above its centre.
        plan.x = static_cast<float>(std::floor(o.pointX * ratio.width) + plan.rectWidth / 2);
        plan.y = static_cast<float>(std::floor(o.pointY * ratio.height) + plan.rectHeight / 2);
    }
    OstrelParams meets;
    meets.frameWidth = scale.trackedSize().width;
    meets.frameHeight = scale.trackedSize().height;
    meets.rectWidth = plan.rectWidth;
    meets.rectHeight = plan.rectHeight;
    meets.frameBufferSize = o.frameBufferSize;
    std::string reason = mq::ostrel::captureRefusalReason(meets, plan.x, plan.y,
                                                          plan.command == OstrelCommand::CAPTURE_PERCENTS);
    if (reason.empty()) return true;
    if (scale.trackedSize() != frameSize) {
        // Told in input pixels, as the user gave the box, when that tells it as well.
        OstrelParams input = meets;
        input.frameWidth = frameSize.width;
        input.frameHeight = frameSize.height;
        const bool percents = plan.command == OstrelCommand::CAPTURE_PERCENTS;
        input.rectWidth = o.rectWidth;
        input.rectHeight = o.rectHeight;
        const bool byCorner = o.placement == Placement::Box;
        const std::string inInput = mq::ostrel::captureRefusalReason(
            input, static_cast<float>(o.pointX + (byCorner ? o.rectWidth / 2 : 0)),
            static_cast<float>(o.pointY + (byCorner ? o.rectHeight / 2 : 0)), percents);
        reason = inInput.empty() ? reason + " (in the frame scaled by " + numberText(plan.factor) + " to " +
                                       std::to_string(meets.frameWidth) + " x " + std::to_string(meets.frameHeight) +
                                       " for tracking)"
                                 : inInput;
    }
    why = (bare ? std::string() : givenPlacement(o) + ": ") + reason;
    return false;
}

void configure(mq::ostrel::Orvalis& tracker, const TrackOptions& options, const CapturePlan& plan) {
    OstrelParams params;
    tracker.getParams(params);
    params.searchWindowWidth = options.searchWindowWidth;
    params.searchWindowHeight = options.searchWindowHeight;
    params.rectWidth = plan.rectWidth;
    params.rectHeight = plan.rectHeight;
    params.numChannels = options.numChannels;
    params.multipleThreads = options.multipleThreads;
    params.lostModeOption = options.lostModeOption;
    params.maxFramesInLostMode = options.maxFramesInLostMode;
    params.rectAutoSize = options.rectAutoSize;
    params.rectAutoPosition = options.rectAutoPosition;
    params.frameBufferSize = options.frameBufferSize;
    tracker.initOstrel(params);
}

/// The published record with every position, size and velocity in input frame pixels.
OstrelParams inInputPixels(const OstrelParams& tracked, const BoxScale& scale) {
    if (scale.trackedSize() == scale.inputSize()) return tracked;
    OstrelParams p = tracked;
    const auto round = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    const cv::Rect2d rect = scale.toInput(cv::Rect2d(tracked.rectX, tracked.rectY, tracked.rectWidth, tracked.rectHeight));
    p.rectX = round(rect.x);
    p.rectY = round(rect.y);
    p.rectWidth = round(rect.width);
    p.rectHeight = round(rect.height);
    const cv::Rect2d object =
        scale.toInput(cv::Rect2d(tracked.objectX, tracked.objectY, tracked.objectWidth, tracked.objectHeight));
    p.objectX = round(object.x);
    p.objectY = round(object.y);
    p.objectWidth = round(object.width);
    p.objectHeight = round(object.height);
    const cv::Size2d window = scale.toInput(cv::Size2d(tracked.searchWindowX, tracked.searchWindowY));
    p.searchWindowX = round(window.width);
    p.searchWindowY = round(window.height);
    const cv::Size2d velocity = scale.toInput(cv::Size2d(tracked.velX, tracked.velY));
    p.velX = static_cast<float>(velocity.width);
    p.velY = static_cast<float>(velocity.height);
    p.frameWidth = scale.inputSize().width;
    p.frameHeight = scale.inputSize().height;
    return p;
}

std::string beyondTheEnd(const std::string& flag, long long frame, long long frames) {
    return flag + ": frame " + std::to_string(frame) + " is beyond the end of the input, which has " +
           std::to_string(frames) + " frames (0 to " + std::to_string(frames - 1) + ")";
}

/// Reads on to frame `target`, counting in `index`; false when the input ends first.
bool readUpTo(cv::VideoCapture& capture, cv::Mat& image, long long& index, long long target) {
    while (index < target) {
        if (!capture.read(image) || image.empty()) return false;
        ++index;
    }
    return true;
}

int snapshot(const TrackOptions& options, cv::VideoCapture& capture, cv::Mat& image) {
    long long index = 0;
    if (!readUpTo(capture, image, index, options.snapshotFrame))
        return refuseUsage("--snapshot: the input ended after " + std::to_string(index + 1) + " frames, before frame " +
                           std::to_string(options.snapshotFrame));
    if (!cv::imwrite(options.snapshotPath, image)) return fail("cannot write '" + options.snapshotPath + "'");
    if (!options.quiet)
        std::cerr << "orvalis_track: frame " << options.snapshotFrame << " (" << image.cols << " x " << image.rows
                  << ") written to " << options.snapshotPath << '\n';
    return 0;
}

#ifdef ORVALIS_TRACK_CONTROL
using ControlPort = mq::remote::RemoteControlService;

// --control: a UDP control port beside the tracker (docs/remote-control.md). Its commands and
// records are in the tracker's pixels, those of the scaled frames when --scale shrinks them.
// `malformed` tells a badly written address from one that cannot be had.
std::unique_ptr<ControlPort> startControl(mq::ostrel::Ostrel& tracker, const TrackOptions& options, std::string& why,
                                          bool& malformed) {
    mq::remote::Endpoint endpoint;
    malformed = !mq::remote::parseEndpoint(options.control, endpoint, why, true);
    if (malformed) {
        why = "--control: " + why;
        return nullptr;
    }
    mq::remote::RemoteControlConfig config;
    config.address = endpoint.host;
    config.port = endpoint.port;
    config.insecure = options.controlInsecure;
    const bool keysRead = options.controlKeyFile.empty() ? mq::remote::keysFromEnvironment(config.keys, why)
                                                         : mq::remote::readKeyFile(options.controlKeyFile, config.keys, why);
    if (!keysRead) {
        why = "--control: " + why;
        return nullptr;
    }
    auto control = std::make_unique<ControlPort>(tracker, config);
    if (!control->start(why)) {
        why = "--control: " + why + (options.controlInsecure ? "" : " (--control-insecure)");
        return nullptr;
    }
    const std::string warning = control->openWarning();
    if (!warning.empty()) std::cerr << "orvalis_track: warning: " << warning << '\n';
    std::cerr << "orvalis_track: control port " << endpoint.host << ':' << control->port()
              << (config.keys.empty() ? "" : ", signed") << '\n';
    return control;
}
#else
struct ControlPort {
    void frameProcessed() {}
};

std::unique_ptr<ControlPort> startControl(mq::ostrel::Ostrel&, const TrackOptions&, std::string& why, bool& malformed) {
    malformed = true;
    why = "--control: this orvalis_track was built without the remote control (it needs libasio-dev)";
    return nullptr;
}
#endif

int run(TrackOptions options) {
    // Everything that can be checked without the input is checked first, and nothing is
    // created before every check has passed.
    if (!options.outPath.empty() && mq::tools::codecForPath(options.outPath) == 0)
        return refuseUsage("--out: '" + options.outPath + "' has none of the extensions .avi, .mkv, .mp4, .mov");
    if (options.snapshotFrame >= 0 && !cv::haveImageWriter(options.snapshotPath))
        return refuseUsage("--snapshot: '" + options.snapshotPath +
                           "' has no image extension OpenCV writes, such as .png, .jpg, .bmp or .tif");
    const bool csvToStdout = options.csvPath.empty() || options.csvPath == "-";
    std::string why;
    if ((!csvToStdout && !checkOutputFile("--csv", options.csvPath, why)) ||
        (!options.outPath.empty() && !checkOutputFile("--out", options.outPath, why)) ||
        (options.snapshotFrame >= 0 && !checkOutputFile("--snapshot", options.snapshotPath, why)) ||
        (!options.diagnosticsDir.empty() && !checkDiagnosticsFolder(options.diagnosticsDir, why)))
        return fail(why);

    const SourceKind kind = mq::tools::classifySource(options.input);
    cv::VideoCapture capture;
    if (!mq::tools::openSource(options.input, kind, capture, why)) return fail(why);
    cv::Mat image;
    if (!capture.read(image) || image.empty()) return fail("'" + options.input + "' holds no frame that can be read");
    const double reportedCount = mq::tools::isReplayable(kind) ? capture.get(cv::CAP_PROP_FRAME_COUNT) : 0.0;
    const long long knownFrames = reportedCount >= 1.0 ? static_cast<long long>(reportedCount) : 0;

    if (options.snapshotFrame >= 0) {
        if (knownFrames > 0 && options.snapshotFrame >= knownFrames)
            return refuseUsage(beyondTheEnd("--snapshot", options.snapshotFrame, knownFrames));
        return snapshot(options, capture, image);
    }
    if (knownFrames > 0 && options.startFrame >= knownFrames)
        return refuseUsage(beyondTheEnd("--start", options.startFrame, knownFrames));

    long long firstIndex = 0;
    if (options.placement == Placement::Select) {
        long long index = 0;
        if (!readUpTo(capture, image, index, options.startFrame))
            return refuseUsage("--start: the input ended after " + std::to_string(index + 1) + " frames, before frame " +
                               std::to_string(options.startFrame));
        TrackOptions trial = options;
        trial.placement = Placement::Box;
        const auto check = [&](const cv::Rect& box) {
            trial.pointX = box.x;
            trial.pointY = box.y;
            trial.rectWidth = box.width;
            trial.rectHeight = box.height;
            CapturePlan unused;
            std::string reason;
            return planCapture(trial, image.size(), unused, reason, true) ? std::string() : reason;
        };
        bool shown = false;
        const std::optional<cv::Rect> box = mq::tools::selectBox(image, check, shown, why);
        if (!shown) return refuseUsage(why);
        if (!box) return fail("--select: cancelled, nothing tracked");
        options.placement = Placement::Box;
        options.pointX = box->x;
        options.pointY = box->y;
        options.rectWidth = box->width;
        options.rectHeight = box->height;
        if (!options.quiet)
            std::cerr << "orvalis_track: selected --box " << box->x << ',' << box->y << ',' << box->width << ','
                      << box->height << " on frame " << options.startFrame << '\n';
        if (mq::tools::isReplayable(kind)) {
            // The frames before the start are tracked (as FREE) like those of any other run.
            capture.release();
            if (!mq::tools::openSource(options.input, kind, capture, why)) return fail(why);
            if (!capture.read(image) || image.empty()) return fail("'" + options.input + "' cannot be read again");
        } else {
            // A camera or stream goes on: the run begins with the frame shown.
            firstIndex = options.startFrame;
        }
    }

    CapturePlan plan;
    if (options.placement != Placement::None && !planCapture(options, image.size(), plan, why))
        return refuseUsage(why);
    // Created before any output, so that a control port that cannot be had leaves nothing behind.
    mq::ostrel::ExplainingOrvalis tracker;
    configure(tracker, options, plan);
    // Commands from the control port go through the guard too, so that it sees their captures.
    mq::ostrel::GuardedTracker guarded(tracker);
    std::unique_ptr<ControlPort> control;
    bool malformed = false;
    if (!options.control.empty() && !(control = startControl(guarded, options, why, malformed)))
        return malformed ? refuseUsage(why) : fail(why);

    const double inputFps = capture.get(cv::CAP_PROP_FPS);
    const double fps = options.framesPerSecond > 0.0 ? options.framesPerSecond
                       : kind != SourceKind::Pattern && inputFps > 0.0 && inputFps < 1000.0 ? inputFps
                                                                                          : kDefaultFramesPerSecond;
    std::unique_ptr<mq::tools::AnnotatedVideo> annotated;
    if (!options.outPath.empty()) {
        annotated = std::make_unique<mq::tools::AnnotatedVideo>(options.outPath, fps);
        if (!annotated->open(image.size())) return fail("cannot create the video '" + options.outPath + "'");
    }
    std::ofstream csvFile;
    if (!csvToStdout) {
        csvFile.open(options.csvPath);
        if (!csvFile) return fail("cannot write '" + options.csvPath + "'");
    }
    std::ostream& csvStream = csvToStdout ? std::cout : csvFile;
    std::unique_ptr<mq::tools::DiagnosticImages> diagnostics;
    if (!options.diagnosticsDir.empty()) {
        std::error_code error;
        fs::create_directory(options.diagnosticsDir, error);
        if (error || !fs::is_directory(options.diagnosticsDir, error))
            return fail("cannot create the folder '" + options.diagnosticsDir + "'");
        diagnostics = std::make_unique<mq::tools::DiagnosticImages>(options.diagnosticsDir);
    }

    long long totalFrames = knownFrames;
    if (options.maxFrames > 0 && (totalFrames == 0 || options.maxFrames < totalFrames)) totalFrames = options.maxFrames;
    mq::tools::RunReport report(std::cerr, totalFrames, !options.quiet && isatty(STDERR_FILENO));
    const auto failMidway = [&](const std::string& message) {
        report.clearProgress();
        return fail(message);
    };

    mq::tools::GuardOutput guardOutput;
    guardOutput.setUp(guarded, options.guard, report);
    mq::tools::CsvWriter csv(csvStream);
    guardOutput.addColumns(csv);
    csv.writeHeader();
    const mq::tools::PatternFiles files(kind == SourceKind::Pattern ? options.input : std::string());

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    BoxScale scale(image.size(), plan.factor);
    cv::Mat scratch;
    cv::Mat colourCopy;
    mq::video::Frame frame;
    OstrelParams params;
    OstrelParams previous;
    mq::tools::FrameReport row;
    long long frameIndex = firstIndex;
    do {
        const cv::Mat& tracked = scale.resize(image);
        if (!mq::video::borrowMat(tracked, scratch, frame))
            return failMidway("frame " + std::to_string(frameIndex) + " is not an 8-bit grey, BGR or BGRA image");
        if (frameIndex == options.startFrame && options.placement != Placement::None) {
            // A command takes effect inside the next processFrame, so the capture issued here
            // lands on this very frame.
            guarded.executeCommand(plan.command, plan.x, plan.y, -1.0f);
        }
        const auto t0 = std::chrono::steady_clock::now();
        try {
            guarded.processFrame(frame);
        } catch (const std::bad_alloc&) {
            // The rows of the frames before stay in the CSV.
            if (annotated) annotated->close();
            csvStream.flush();
            return failMidway("out of memory while tracking frame " + std::to_string(frameIndex) + " (" +
                              std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                              "); a smaller --scale or --buffer needs less");
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (control) control->frameProcessed();
        const auto mks = std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
        guarded.getParams(params);
        guardOutput.record(guarded.guardReport());
        if (frameIndex == options.startFrame && options.placement != Placement::None && tracker.lastRefusal())
            return failMidway("the capture on frame " + std::to_string(frameIndex) +
                              " failed: " + tracker.lastRefusal()->reason);
        row.frame = frameIndex;
        row.params = inInputPixels(params, scale);
        row.processingMks = mks;
        row.file = files.fileOf(frameIndex);
        csv.writeRow(row);
        report.addFrame(params.mode, mks);

        if (diagnostics && frameIndex >= options.startFrame &&
            (frameIndex - options.startFrame) % options.diagnosticsEvery == 0) {
            // The window searched in this frame; a capture places it on the object.
            const OstrelParams& searched = previous.mode != static_cast<uint32_t>(OstrelMode::FREE) ? previous : params;
            if (!diagnostics->write(tracker, tracked, cv::Point(searched.searchWindowX, searched.searchWindowY),
                                    cv::Size(params.searchWindowWidth, params.searchWindowHeight), frameIndex))
                return failMidway("cannot write the diagnostic images of frame " + std::to_string(frameIndex) +
                                  " into '" + options.diagnosticsDir + "'");
        }
        previous = params;

        if (annotated) {
            // The tracker keeps no reference to the frame, so a colour image is drawn on in place.
            cv::Mat* canvas = &image;
            if (image.channels() != 3) {
                cv::cvtColor(image, colourCopy, image.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
                canvas = &colourCopy;
            }
            mq::tools::annotateFrame(*canvas, frameIndex, row.params);
            guardOutput.annotate(*canvas);
            annotated->write(*canvas);
        }
        ++frameIndex;
    } while (!stopRequested && (options.maxFrames == 0 || frameIndex - firstIndex < options.maxFrames) &&
             capture.read(image) && !image.empty());

    if (annotated) annotated->close();
    csvStream.flush();
    if (!csvStream) return failMidway("writing the CSV failed");
    if (!options.quiet)
        report.writeSummary();
    else
        report.clearProgress();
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
