// orvalis_track: tracks one object or several through a video file, an image sequence, a camera
// or a stream and writes a CSV row per frame (per object and frame for several), optionally an
// annotated video and the trackers' diagnostic images.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "bridge/BoxScale.h"
#include "bridge/MatFrame.h"
#include "facade/CaptureRefusal.h"
#include "facade/TrackerSet.h"
#include "ostrel/OstrelParams.h"
#include "tools/AnnotatedVideo.h"
#include "tools/Annotation.h"
#include "tools/BoxSelection.h"
#include "tools/CapturePlan.h"
#include "tools/CsvWriter.h"
#include "tools/DiagnosticImages.h"
#include "tools/GuardOutput.h"
#include "tools/LivePreview.h"
#include "tools/PortCaptures.h"
#include "tools/PortObjects.h"
#include "tools/RunReport.h"
#include "tools/SetObject.h"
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
using mq::tools::CapturePlan;
using mq::tools::Placement;
using mq::tools::SourceKind;
using mq::tools::TrackOptions;

// Both codes are returned through the two helpers below: 1 when an operation fails while the
// request itself was well formed, 2 when the request cannot be met as written, such as a start
// frame past the end of the input.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Used when the options give no rate and the input's own rate is unusable, and for image
// sequences, whose reported rate is ignored.
constexpr double kDefaultFramesPerSecond = 25.0;

// The handler does nothing but set this flag, in the type that the language lets a signal handler
// write. The frame loop tests it between frames, so the frame in progress is finished first.
volatile std::sig_atomic_t stopRequested = 0;

// An interrupted run still finishes its files: a camera has no end of its own, and a video
// file cut off mid-write would not play.
extern "C" void requestStop(int) { stopRequested = 1; }

// Prints the message and hands back the exit code, so that a caller can refuse in one return
// statement.
int refuseUsage(const std::string& message) {
    std::cerr << "orvalis_track: " << message << "\nrun 'orvalis_track --help' for the options\n";
    return kExitUsage;
}

int fail(const std::string& message) {
    std::cerr << "orvalis_track: " << message << '\n';
    return kExitFailure;
}

// Creating a file in a folder needs search permission as well as write permission, hence both
// bits.
bool writableFolder(const fs::path& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

/// An output file goes into a folder that exists: the tool creates no folders for it.
bool checkOutputFile(const std::string& flag, const std::string& path, std::string& why) {
    // The error_code overloads keep std::filesystem from throwing. The code is not examined: a
    // path that cannot be queried counts as not being a folder.
    std::error_code error;
    if (fs::is_directory(path, error)) {
        why = flag + ": '" + path + "' is a folder; give a file name";
        return false;
    }
    // A bare file name such as "out.csv" has an empty parent path, which stands for the current
    // folder.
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
    // An existing folder must be writable itself. For a missing one the same question is put to
    // its parent below, because that is where the new entry is made. Nothing is created here; run
    // does that once its other checks have passed.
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
    // Normalising is purely textual: "runs/x/../out" becomes "runs/out". For "runs/out/" the file
    // name is empty, so one more step up gives "runs/out", whose parent "runs" is the folder that
    // must exist.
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

void configure(mq::ostrel::Ostrel& tracker, const TrackOptions& options, const CapturePlan& plan) {
    OstrelParams params;
    tracker.getParams(params);
    tracker.initOstrel(mq::tools::withOptions(params, options, plan));
}

std::string beyondTheEnd(const std::string& flag, long long frame, long long frames) {
    return flag + ": frame " + std::to_string(frame) + " is beyond the end of the input, which has " +
           std::to_string(frames) + " frames (0 to " + std::to_string(frames - 1) + ")";
}

/// Reads on to frame `target`, counting in `index`; false when the input ends first.
bool readUpTo(cv::VideoCapture& capture, cv::Mat& image, long long& index, long long target) {
    // On entry, image must already hold frame `index`. The index advances after a successful read,
    // so on failure it still names the last frame that was read: an input of 4 frames asked for
    // frame 10 stops at index 3, and callers report index + 1 = 4 frames. A target at or below the
    // index reads nothing.
    while (index < target) {
        if (!capture.read(image) || image.empty()) return false;
        ++index;
    }
    return true;
}

int snapshot(const TrackOptions& options, cv::VideoCapture& capture, cv::Mat& image) {
    // run has already read frame 0 into image, so a snapshot of frame 0 is written without another
    // read.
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
// `malformed` tells a badly written address from one that cannot be had. `served` is the tracker,
// or a run's objects, which datagrams naming none leave to `defaultObject`.
template <typename Served>
std::unique_ptr<ControlPort> startControl(Served& served, const TrackOptions& options, std::string& why,
                                          bool& malformed, uint32_t defaultObject = 0) {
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
    config.defaultObject = defaultObject;
    const bool keysRead = options.controlKeyFile.empty() ? mq::remote::keysFromEnvironment(config.keys, why)
                                                         : mq::remote::readKeyFile(options.controlKeyFile, config.keys, why);
    if (!keysRead) {
        why = "--control: " + why;
        return nullptr;
    }
    auto control = std::make_unique<ControlPort>(served, config);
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

template <typename Served>
std::unique_ptr<ControlPort> startControl(Served&, const TrackOptions&, std::string& why, bool& malformed,
                                          uint32_t = 0) {
    malformed = true;
    why = "--control: this orvalis_track was built without the remote control (it needs libasio-dev)";
    return nullptr;
}
#endif

/// Everything that can be checked without the input, before anything is created.
bool checkOutputs(const TrackOptions& options, std::string& why, int& status) {
    status = kExitUsage;
    if (!options.outPath.empty() && mq::tools::codecForPath(options.outPath) == 0) {
        why = "--out: '" + options.outPath + "' has none of the extensions .avi, .mkv, .mp4, .mov";
        return false;
    }
    if (options.snapshotFrame >= 0 && !cv::haveImageWriter(options.snapshotPath)) {
        why = "--snapshot: '" + options.snapshotPath +
              "' has no image extension OpenCV writes, such as .png, .jpg, .bmp or .tif";
        return false;
    }
    if (options.show && !mq::tools::LivePreview::displayAvailable(why)) return false;
    status = kExitFailure;
    const bool csvToStdout = options.csvPath.empty() || options.csvPath == "-";
    return (csvToStdout || checkOutputFile("--csv", options.csvPath, why)) &&
           (options.outPath.empty() || checkOutputFile("--out", options.outPath, why)) &&
           (options.snapshotFrame < 0 || checkOutputFile("--snapshot", options.snapshotPath, why)) &&
           (options.diagnosticsDir.empty() || checkDiagnosticsFolder(options.diagnosticsDir, why));
}

/// The opened input with its first frame.
struct Input {
    SourceKind kind{SourceKind::File};
    cv::VideoCapture capture;
    cv::Mat image;
    long long knownFrames{0};  ///< 0 when the input does not tell
};

/// The image to draw on: `image` itself when it is in colour (the tracker keeps no reference to
/// it), otherwise its colour copy in `copy`.
cv::Mat& colourCanvas(cv::Mat& image, cv::Mat& copy) {
    if (image.channels() == 3) return image;
    cv::cvtColor(image, copy, image.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return copy;
}

/// Writes the diagnostic images of one tracker for a frame; the window is the one searched in
/// it, which a capture places on the object (the new record's) and tracking takes from the last.
bool writeFrameDiagnostics(mq::tools::DiagnosticImages& images, mq::ostrel::Ostrel& tracker, const cv::Mat& tracked,
                           const OstrelParams& previous, const OstrelParams& now, long long frame) {
    const OstrelParams& searched = previous.mode != static_cast<uint32_t>(OstrelMode::FREE) ? previous : now;
    return images.write(tracker, tracked, cv::Point(searched.searchWindowX, searched.searchWindowY),
                        cv::Size(now.searchWindowWidth, now.searchWindowHeight), frame);
}

/// The rate of the outputs and of --realtime: --fps, else the input's own when it tells a
/// plausible one (image sequences do not), else 25.
double framesPerSecond(const TrackOptions& options, Input& input) {
    if (options.framesPerSecond > 0.0) return options.framesPerSecond;
    const double inputFps = input.capture.get(cv::CAP_PROP_FPS);
    return input.kind != SourceKind::Pattern && inputFps > 0.0 && inputFps < 1000.0 ? inputFps
                                                                                   : kDefaultFramesPerSecond;
}

bool openInput(const TrackOptions& options, Input& input, std::string& why) {
    input.kind = mq::tools::classifySource(options.input);
    if (!mq::tools::openSource(options.input, input.kind, input.capture, why)) return false;
    if (!input.capture.read(input.image) || input.image.empty()) {
        why = "'" + options.input + "' holds no frame that can be read";
        return false;
    }
    const double reported =
        mq::tools::isReplayable(input.kind) ? input.capture.get(cv::CAP_PROP_FRAME_COUNT) : 0.0;
    input.knownFrames = reported >= 1.0 ? static_cast<long long>(reported) : 0;
    return true;
}

/// Why a box dragged on a frame of `frameSize` cannot be tracked as a capture with `options`
/// (empty when it can).
std::function<std::string(const cv::Rect&)> boxCheck(const TrackOptions& options, cv::Size frameSize) {
    TrackOptions trial = options;
    trial.placement = Placement::Box;
    return [trial, frameSize](const cv::Rect& box) mutable {
        trial.pointX = box.x;
        trial.pointY = box.y;
        trial.rectWidth = box.width;
        trial.rectHeight = box.height;
        CapturePlan unused;
        std::string reason;
        return mq::tools::planCapture(trial, frameSize, unused, reason, true) ? std::string() : reason;
    };
}

/// The box dragged on `image`, checked as a capture with `options` would be.
std::optional<cv::Rect> dragBox(const TrackOptions& options, const cv::Mat& image, std::string& why, bool& shown) {
    return mq::tools::selectBox(image, boxCheck(options, image.size()), shown, why);
}

void placeBox(TrackOptions& options, const cv::Rect& box) {
    options.placement = Placement::Box;
    options.pointX = box.x;
    options.pointY = box.y;
    options.rectWidth = box.width;
    options.rectHeight = box.height;
}

std::string boxText(const cv::Rect& box) {
    return "--box " + std::to_string(box.x) + ',' + std::to_string(box.y) + ',' + std::to_string(box.width) + ',' +
           std::to_string(box.height);
}

/// --select: the boxes dragged on the start frame; the input then starts again from frame 0 (a
/// file) or goes on from the frame shown (a camera or stream, whose run begins there).
int selectOnStartFrame(TrackOptions& options, Input& input, long long& firstIndex) {
    long long index = 0;
    if (!readUpTo(input.capture, input.image, index, options.startFrame))
        return refuseUsage("--start: the input ended after " + std::to_string(index + 1) + " frames, before frame " +
                           std::to_string(options.startFrame));
    std::string why;
    bool shown = false;
    const std::optional<std::vector<cv::Rect>> boxes =
        mq::tools::selectBoxes(input.image, boxCheck(options, input.image.size()), shown, why);
    if (!shown) return refuseUsage(why);
    if (!boxes) return fail("--select: cancelled, nothing tracked");
    placeBox(options, boxes->front());
    for (std::size_t i = 1; i < boxes->size(); ++i) {
        const cv::Rect& box = (*boxes)[i];
        options.furtherObjects.push_back({Placement::Box, static_cast<double>(box.x), static_cast<double>(box.y),
                                          box.width, box.height});
    }
    if (!options.quiet) {
        std::cerr << "orvalis_track: selected";
        for (const cv::Rect& box : *boxes) std::cerr << ' ' << boxText(box);
        std::cerr << " on frame " << options.startFrame << '\n';
    }
    if (!mq::tools::isReplayable(input.kind)) {
        firstIndex = options.startFrame;
        return 0;
    }
    input.capture.release();
    if (!mq::tools::openSource(options.input, input.kind, input.capture, why)) return fail(why);
    if (!input.capture.read(input.image) || input.image.empty())
        return fail("'" + options.input + "' cannot be read again");
    return 0;
}

/// The files a run writes, created only once every check has passed.
struct Outputs {
    std::unique_ptr<mq::tools::AnnotatedVideo> annotated;
    std::ofstream csvFile;
    std::ostream* csv{&std::cout};
    std::unique_ptr<mq::tools::DiagnosticImages> diagnostics;
    std::unique_ptr<mq::tools::LivePreview> preview;
};

bool openOutputs(const TrackOptions& options, cv::Size frameSize, double fps, Outputs& out, std::string& why,
                 int& status) {
    status = kExitFailure;
    if (options.show) {
        out.preview = std::make_unique<mq::tools::LivePreview>();
        if (!out.preview->open(why)) {
            status = kExitUsage;
            return false;
        }
    }
    if (!options.outPath.empty()) {
        out.annotated = std::make_unique<mq::tools::AnnotatedVideo>(options.outPath, fps);
        if (!out.annotated->open(frameSize)) {
            why = "cannot create the video '" + options.outPath + "'";
            return false;
        }
    }
    if (!options.csvPath.empty() && options.csvPath != "-") {
        out.csvFile.open(options.csvPath);
        if (!out.csvFile) {
            why = "cannot write '" + options.csvPath + "'";
            return false;
        }
        out.csv = &out.csvFile;
    }
    if (!options.diagnosticsDir.empty()) {
        std::error_code error;
        fs::create_directory(options.diagnosticsDir, error);
        if (error || !fs::is_directory(options.diagnosticsDir, error)) {
            why = "cannot create the folder '" + options.diagnosticsDir + "'";
            return false;
        }
        out.diagnostics = std::make_unique<mq::tools::DiagnosticImages>(options.diagnosticsDir);
    }
    return true;
}

/// --realtime: frame n is read no earlier than n frame intervals after the clock started.
class FramePacer {
public:
    FramePacer(bool on, double fps) : on_(on), interval_(std::chrono::duration<double>(1.0 / fps)) {}
    void restart() {
        start_ = Clock::now();
        frames_ = 0;
    }
    void waitForNext() {
        if (!on_) return;
        ++frames_;
        std::this_thread::sleep_until(start_ + std::chrono::duration_cast<Clock::duration>(interval_ * frames_));
    }

private:
    using Clock = std::chrono::steady_clock;
    bool on_;
    std::chrono::duration<double> interval_;
    Clock::time_point start_{Clock::now()};
    long long frames_{0};
};

/// The frame loop of a run, written once for one object and for several: each frame is read,
/// tracked, written to the CSV, the diagnostics and the video, shown and counted, and the summary
/// ends the run. What is tracked, and what of it each frame records, is the subclass's.
class FrameLoop {
public:
    FrameLoop(TrackOptions& options, Input& input, long long firstIndex)
        : options_(options), input_(input), severalObjects_(options.objectCount() > 1), frameIndex_(firstIndex),
          firstIndex_(firstIndex) {}
    virtual ~FrameLoop() = default;
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    int run() {
        const int refused = setUp();
        if (refused != 0) return refused;
        std::string why;
        const double fps = framesPerSecond(options_, input_);
        int status = 0;
        if (!openOutputs(options_, input_.image.size(), fps, out_, why, status))
            return status == kExitUsage ? refuseUsage(why) : fail(why);
        outputsOpened();
        // Cameras and streams deliver at their own rate already.
        FramePacer pacer(options_.realtime && mq::tools::isReplayable(input_.kind), fps);
        return trackFrames(pacer);
    }

protected:
    /// Plans the captures and starts the control port, before any output is created, so that a
    /// port that cannot be had leaves nothing behind: 0, or the status of a refusal already told.
    virtual int setUp() = 0;
    /// Once the outputs are open.
    virtual void outputsOpened() {}
    /// The CSV's columns beyond the engine's, and the report's own sections.
    virtual void addColumns(mq::tools::CsvWriter& csv, mq::tools::RunReport& report) = 0;
    /// The captures due on the frame about to be tracked.
    virtual bool beforeProcess(std::string& why) = 0;
    /// Tracks frame_; std::bad_alloc when the engine cannot have the memory.
    virtual void process() = 0;
    /// The records, CSV rows and counts of the frame just tracked, in `mks` microseconds.
    virtual bool recordFrame(int64_t mks, std::string& why) = 0;
    /// The diagnostic images of the frame just tracked, on `tracked`, the frame as scaled.
    virtual bool writeDiagnostics(const cv::Mat& tracked, std::string& why) = 0;
    /// The frame's records become the ones the next frame's diagnostics start from.
    virtual void frameDone() = 0;
    virtual void annotate(cv::Mat& canvas) = 0;
    /// s in the preview.
    virtual bool reselect(std::string& why, bool& quit) = 0;
    /// Before the next frame is read: false ends the run.
    virtual bool awaitNextFrame() { return true; }
    /// The summary, after the progress line is gone.
    virtual void writeSummary() = 0;

    int failMidway(const std::string& message) {
        if (report_) report_->clearProgress();
        return fail(message);
    }

    /// The CSV row of `object` (0 in a run of one) on the frame just tracked: its record in
    /// input pixels, and the microseconds its tracking took.
    void writeRow(uint32_t object, const OstrelParams& reported, int64_t mks) {
        row_.frame = frameIndex_;
        row_.object = object;
        row_.params = reported;
        row_.processingMks = mks;
        row_.file = files_.fileOf(frameIndex_);
        csv_->writeRow(row_);
    }

    TrackOptions& options_;
    Input& input_;
    const bool severalObjects_;
    long long frameIndex_;
    long long firstIndex_;
    bool clockHeld_{false};  ///< the run stood still (a selection, a wait), so --realtime restarts its clock
    std::unique_ptr<ControlPort> control_;
    Outputs out_;
    std::unique_ptr<mq::tools::RunReport> report_;  ///< the progress, and for one object its summary
    std::unique_ptr<mq::tools::CsvWriter> csv_;
    mq::tools::PatternFiles files_;
    BoxScale scale_;
    mq::video::Frame frame_;
    mq::tools::FrameReport row_;

private:
    int trackFrames(FramePacer& pacer) {
        report_ = std::make_unique<mq::tools::RunReport>(
            std::cerr, mq::tools::countedFrames(input_.knownFrames, options_.startFrame, options_.maxFrames),
            !options_.quiet && isatty(STDERR_FILENO));
        csv_ = std::make_unique<mq::tools::CsvWriter>(*out_.csv, severalObjects_);
        addColumns(*csv_, *report_);
        csv_->writeHeader();
        files_ = mq::tools::PatternFiles(input_.kind == SourceKind::Pattern ? options_.input : std::string());
        std::signal(SIGINT, requestStop);
        std::signal(SIGTERM, requestStop);

        pacer.restart();
        bool quit = false;
        do {
            std::string why;
            if (!trackFrame(why, quit)) return failMidway(why);
            ++frameIndex_;
            if (quit || !awaitNextFrame()) break;
            if (clockHeld_ || (out_.preview && out_.preview->resumedFromPause())) pacer.restart();
            clockHeld_ = false;
            pacer.waitForNext();
        } while (!stopRequested && (options_.maxFrames == 0 || frameIndex_ - firstIndex_ < options_.maxFrames) &&
                 input_.capture.read(input_.image) && !input_.image.empty());
        return finish();
    }

    /// Tracks the frame in input_.image and writes its outputs; `quit` when the preview asks.
    bool trackFrame(std::string& why, bool& quit) {
        const cv::Mat& tracked = scale_.resize(input_.image);
        if (!mq::video::borrowMat(tracked, scratch_, frame_)) {
            why = "frame " + std::to_string(frameIndex_) + " is not an 8-bit grey, BGR or BGRA image";
            return false;
        }
        if (!beforeProcess(why)) return false;
        const auto t0 = std::chrono::steady_clock::now();
        try {
            process();
        } catch (const std::bad_alloc&) {
            // The rows of the frames before stay in the CSV.
            if (out_.annotated) out_.annotated->close();
            out_.csv->flush();
            why = "out of memory while tracking frame " + std::to_string(frameIndex_) + " (" +
                  std::to_string(frame_.width) + " x " + std::to_string(frame_.height) +
                  (severalObjects_ ? ", " + std::to_string(options_.objectCount()) + " objects" : std::string()) +
                  "); a smaller --scale or --buffer needs less";
            return false;
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (control_) control_->frameProcessed();
        if (!recordFrame(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count(), why)) return false;
        if (out_.diagnostics && diagnosedFrame() && !writeDiagnostics(tracked, why)) return false;
        frameDone();
        if (!out_.annotated && !out_.preview) return true;
        // Drawn on the frame itself when it is in colour, as the trackers keep no reference to it.
        cv::Mat& canvas = colourCanvas(input_.image, colourCopy_);
        annotate(canvas);
        if (out_.annotated) out_.annotated->write(canvas);
        if (!out_.preview) return true;
        switch (out_.preview->show(canvas)) {
        case mq::tools::PreviewAction::Quit: quit = true; break;
        case mq::tools::PreviewAction::Reselect: return reselect(why, quit);
        case mq::tools::PreviewAction::Continue: break;
        }
        return true;
    }

    bool diagnosedFrame() const {
        return frameIndex_ >= options_.startFrame &&
               (frameIndex_ - options_.startFrame) % options_.diagnosticsEvery == 0;
    }

    int finish() {
        if (out_.annotated) out_.annotated->close();
        out_.csv->flush();
        if (!*out_.csv) return failMidway("writing the CSV failed");
        if (!options_.quiet) {
            writeSummary();
            if (options_.startFrame > firstIndex_ && frameIndex_ > options_.startFrame)
                std::cerr << "  (counted from the capture on frame " << options_.startFrame << "; the "
                          << options_.startFrame - firstIndex_ << " frames before it are in the CSV as FREE)\n";
        } else {
            report_->clearProgress();
        }
        if (frameIndex_ <= options_.startFrame)
            return refuseUsage("--start: the input ended after " + std::to_string(frameIndex_) +
                               " frames, before frame " + std::to_string(options_.startFrame));
        return 0;
    }

    cv::Mat scratch_;
    cv::Mat colourCopy_;
};

/// One object, tracked by a guarded engine of its own.
class TrackRun final : public FrameLoop {
public:
    TrackRun(TrackOptions& options, Input& input, long long firstIndex)
        : FrameLoop(options, input, firstIndex), guarded_(tracker_), portCaptures_(guarded_) {}
    // The port serves the tracker: it stops before the tracker goes.
    ~TrackRun() override { control_.reset(); }

private:
    int setUp() override {
        std::string why;
        if (options_.placement != Placement::None && !mq::tools::planCapture(options_, input_.image.size(), plan_, why))
            return refuseUsage(why);
        configure(tracker_, options_, plan_);
        bool malformed = false;
        if (!options_.control.empty() && !(control_ = startControl(portCaptures_, options_, why, malformed)))
            return malformed ? refuseUsage(why) : fail(why);
        scale_ = BoxScale(input_.image.size(), plan_.factor);
        fitActive_ = options_.placement != Placement::None;
        captureFrame_ = options_.placement != Placement::None ? options_.startFrame : -1;
        return 0;
    }

    void addColumns(mq::tools::CsvWriter& csv, mq::tools::RunReport& report) override {
        guardOutput_.setUp(guarded_, options_.guard, report);
        guardOutput_.addColumns(csv);
    }

    bool beforeProcess(std::string&) override {
        if (frameIndex_ == captureFrame_) {
            // A command takes effect inside the next processFrame, so the capture issued here
            // lands on this very frame.
            const cv::Point2f centre = plan_.fit.capturePoint();
            guarded_.executeCommand(OstrelCommand::CAPTURE, centre.x, centre.y, -1.0f);
        }
        capturesBeforeFrame_ = portCaptures_.count();
        if (capturesBeforeFrame_ != planCaptures_) fitActive_ = false;  // a capture from the port holds the rectangle
        return true;
    }

    void process() override { guarded_.processFrame(frame_); }

    bool recordFrame(int64_t mks, std::string& why) override {
        guarded_.getParams(params_);
        guardOutput_.record(guarded_.guardReport());
        if (frameIndex_ == captureFrame_ && tracker_.lastRefusal()) {
            why = "the capture on frame " + std::to_string(frameIndex_) + " failed: " + tracker_.lastRefusal()->reason;
            return false;
        }
        writeRow(0, mq::tools::inInputPixels(params_, scale_, fitActive_ ? &plan_.fit : nullptr), mks);
        if (frameIndex_ >= options_.startFrame) report_->addFrame(params_.mode, mks);
        return true;
    }

    bool writeDiagnostics(const cv::Mat& tracked, std::string& why) override {
        if (writeFrameDiagnostics(*out_.diagnostics, tracker_, tracked, previous_, params_, frameIndex_)) return true;
        why = "cannot write the diagnostic images of frame " + std::to_string(frameIndex_) + " into '" +
              options_.diagnosticsDir + "'";
        return false;
    }

    void frameDone() override { previous_ = params_; }

    void annotate(cv::Mat& canvas) override {
        mq::tools::annotateFrame(canvas, frameIndex_, row_.params);
        guardOutput_.annotate(canvas);
    }

    /// A new box dragged on the frame just tracked, captured on the next one.
    bool reselect(std::string& why, bool& quit) override {
        bool shown = false;
        const std::optional<cv::Rect> box = dragBox(options_, input_.image, why, shown);
        if (!shown) return false;
        if (!box) return true;  // cancelled: tracking goes on as it was
        placeBox(options_, *box);
        if (!mq::tools::planCapture(options_, input_.image.size(), plan_, why)) {
            quit = true;
            return false;
        }
        if (!options_.quiet) {
            report_->clearProgress();
            std::cerr << "orvalis_track: selected --box " << box->x << ',' << box->y << ',' << box->width << ','
                      << box->height << " on frame " << frameIndex_ << '\n';
        }
        scale_ = BoxScale(input_.image.size(), plan_.factor);
        configure(guarded_, options_, plan_);
        captureFrame_ = frameIndex_ + 1;
        fitActive_ = true;
        clockHeld_ = true;
        planCaptures_ = portCaptures_.count();
        return true;
    }

    /// With a control port and nothing placed, a file waits after each frame left FREE until a
    /// capture arrives on the port: read on, it would be over before a client could capture.
    bool awaitNextFrame() override {
        if (!control_ || captureFrame_ >= 0 || !mq::tools::isReplayable(input_.kind) ||
            params_.mode != static_cast<uint32_t>(OstrelMode::FREE) || portCaptures_.count() != capturesBeforeFrame_)
            return true;
        if (!options_.quiet && !waitAnnounced_) {
            report_->clearProgress();
            std::cerr << "orvalis_track: waiting after frame " << frameIndex_ - 1
                      << " for a capture on the control port (e.g. orvalis_remote capture X Y)\n";
            waitAnnounced_ = true;
        }
        clockHeld_ = true;
        while (!stopRequested)
            if (portCaptures_.waitBeyond(capturesBeforeFrame_, std::chrono::milliseconds(100))) return true;
        return false;
    }

    void writeSummary() override { report_->writeSummary(); }

    long long captureFrame_{-1};  ///< the frame the tool's own capture lands on; -1 for none
    CapturePlan plan_;
    bool fitActive_{false};      ///< the rectangle is the tool's capture, reported as the user's box
    uint64_t planCaptures_{0};   ///< captures from the port before the plan's own capture
    uint64_t capturesBeforeFrame_{0};
    bool waitAnnounced_{false};
    mq::ostrel::ExplainingOrvalis tracker_;
    // Commands from the control port go through the guard too, so that it sees their captures.
    mq::ostrel::GuardedTracker guarded_;
    mq::tools::PortCaptures portCaptures_;
    mq::tools::GuardOutput guardOutput_;
    OstrelParams params_;
    OstrelParams previous_;
};

/// A run of several objects: one TrackerSet tracks them all on one converted frame, a CSV row
/// per object and frame. Each object's rows are those of a run with that object alone.
class SetRun final : public FrameLoop {
public:
    SetRun(TrackOptions& options, Input& input, long long firstIndex)
        : FrameLoop(options, input, firstIndex), set_(setOptions(options)), portObjects_(set_) {}
    // The port serves the set: it stops before the set goes.
    ~SetRun() override { control_.reset(); }

private:
    /// What the run keeps of each object.
    struct Object {
        int number{0};  ///< its place on the command line, and the id the set gives it
        mq::ostrel::ObjectId id{0};
        TrackOptions options;
        CapturePlan plan;
        std::string given;  ///< its placement as the user wrote it
        bool fitActive{true};
        std::unique_ptr<std::ostringstream> summary;  ///< the report's summary, indented under the object's name
        std::unique_ptr<mq::tools::RunReport> report;
        mq::tools::GuardOutput guard;
        std::unique_ptr<mq::tools::DiagnosticImages> diagnostics;
        OstrelParams params;
        OstrelParams previous;
        OstrelParams reported;  ///< in input pixels, as the CSV and the video show it
    };

    static mq::ostrel::TrackerSetOptions setOptions(const TrackOptions& options) {
        mq::ostrel::TrackerSetOptions set;
        set.frameBufferSize = options.frameBufferSize;
        set.numChannels = options.numChannels;
        set.multipleThreads = options.multipleThreads;
        set.maxObjects = mq::ostrel::TrackerSet::kMaxObjects;
        return set;
    }

    int setUp() override {
        std::string why;
        if (!planObjects(why)) return refuseUsage(why);
        bool malformed = false;
        // The port drives every object by its id, which is its number (the set gives ids from 1
        // in the order the objects are added); datagrams naming none drive object 1, as a run of
        // one object's port does. The objects exist from the capture frame on.
        if (!options_.control.empty() && !(control_ = startControl(portObjects_, options_, why, malformed, 1)))
            return malformed ? refuseUsage(why) : fail(why);
        return 0;
    }

    /// Every box planned on the frames' one scale: with --scale auto that of the largest box,
    /// so that every box fits the tracker.
    bool planObjects(std::string& why) {
        const cv::Size size = input_.image.size();
        double factor = options_.scaleFactor;
        if (options_.scaleAuto) {
            factor = 1.0;
            for (std::size_t i = 0; i < options_.objectCount(); ++i)
                factor = std::min(factor, BoxScale::factorFor(mq::tools::placedBox(options_.forObject(i), size).size()));
        }
        objects_ = std::vector<Object>(options_.objectCount());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            Object& object = objects_[i];
            object.number = static_cast<int>(i) + 1;
            object.options = options_.forObject(i);
            object.given = mq::tools::givenPlacement(object.options);
            TrackOptions scaled = object.options;
            scaled.scaleAuto = false;
            scaled.scaleFactor = factor;
            if (!mq::tools::planCapture(scaled, size, object.plan, why)) return false;
        }
        scale_ = BoxScale(size, factor);
        return true;
    }

    void outputsOpened() override {
        if (out_.diagnostics)
            for (Object& object : objects_)
                object.diagnostics = std::make_unique<mq::tools::DiagnosticImages>(
                    options_.diagnosticsDir, "object" + std::to_string(object.number) + "_");
    }

    void addColumns(mq::tools::CsvWriter& csv, mq::tools::RunReport& report) override {
        for (Object& object : objects_) {
            object.summary = std::make_unique<std::ostringstream>();
            object.report = std::make_unique<mq::tools::RunReport>(*object.summary, report.totalFrames(), false);
            object.guard.addSummary(*object.report);
        }
        mq::tools::GuardOutput::addColumns(csv, [this](const mq::tools::FrameReport& row)
                                                     -> const mq::tools::GuardOutput& {
            return objects_[row.object - 1].guard;
        });
    }

    /// Adds every object to the set on the capture frame, to be captured as it is processed.
    bool beforeProcess(std::string& why) override {
        captureFrame_ = frameIndex_ == options_.startFrame;
        if (!captureFrame_) return true;
        for (Object& object : objects_) {
            const cv::Point2f centre = object.plan.fit.capturePoint();
            OstrelParams params =
                mq::tools::withOptions(mq::ostrel::TrackerSet::defaultParams(), object.options, object.plan);
            const mq::ostrel::AddResult added =
                set_.addAt(centre.x, centre.y, object.plan.fit.rect.width, object.plan.fit.rect.height, params);
            if (!added) {
                why = object.given + ": " + added.error;
                return false;
            }
            object.id = added.id;
            mq::ostrel::GuardSettings settings;
            set_.guardSettings(object.id, settings);
            settings.enabled = options_.guard;
            set_.setGuardSettings(object.id, settings);
        }
        return true;
    }

    void process() override { set_.process(frame_); }

    bool recordFrame(int64_t mks, std::string& why) override {
        // A capture from the port holds that object's rectangle: its own is reported from then on.
        for (Object& object : objects_)
            if (object.id != 0 && portObjects_.captures(object.id) != 0) object.fitActive = false;
        uint32_t progressMode = static_cast<uint32_t>(OstrelMode::TRACKING);
        for (Object& object : objects_) {
            if (!recordObject(object, why)) return false;
            if (progressMode == static_cast<uint32_t>(OstrelMode::TRACKING)) progressMode = object.params.mode;
        }
        if (frameIndex_ >= options_.startFrame) {
            report_->addFrame(progressMode, mks);
            totalMks_ += mks;
            maxMks_ = std::max<int64_t>(maxMks_, mks);
        }
        return true;
    }

    /// The object's record, guard report and CSV row of the frame just processed. Before the
    /// capture frame the object is not in the set yet: FREE, as a tracker of its own would be.
    bool recordObject(Object& object, std::string& why) {
        mq::ostrel::GuardReport guard{0.0f, options_.guard ? mq::ostrel::GuardReason::NoTrack
                                                           : mq::ostrel::GuardReason::Off, 0};
        object.params = OstrelParams();
        object.params.mode = static_cast<uint32_t>(OstrelMode::FREE);
        if (object.id != 0) {
            set_.params(object.id, object.params);
            set_.guardReport(object.id, guard);
            std::string refusal;
            if (captureFrame_ && set_.refusal(object.id, refusal) && !refusal.empty()) {
                why = "the capture of " + object.given + " on frame " + std::to_string(frameIndex_) +
                      " failed: " + refusal;
                return false;
            }
        }
        object.guard.record(guard);
        object.reported = mq::tools::inInputPixels(object.params, scale_, object.fitActive ? &object.plan.fit : nullptr);
        const int64_t mks = object.id != 0 ? object.params.processingTimeMks : 0;
        writeRow(static_cast<uint32_t>(object.number), object.reported, mks);
        if (frameIndex_ >= options_.startFrame) object.report->addFrame(object.params.mode, mks);
        return true;
    }

    bool writeDiagnostics(const cv::Mat& tracked, std::string& why) override {
        for (Object& object : objects_) {
            mq::tools::SetObject tracker(set_, object.id);
            if (!writeFrameDiagnostics(*object.diagnostics, tracker, tracked, object.previous, object.params,
                                       frameIndex_)) {
                why = "cannot write the diagnostic images of object " + std::to_string(object.number) + " on frame " +
                      std::to_string(frameIndex_) + " into '" + options_.diagnosticsDir + "'";
                return false;
            }
        }
        return true;
    }

    void frameDone() override {
        for (Object& object : objects_) object.previous = object.params;
    }

    /// Every object's rectangle with its id, mode and the guard's word.
    void annotate(cv::Mat& canvas) override {
        mq::tools::annotateObjectsCaption(canvas, frameIndex_, objects_.size());
        for (const Object& object : objects_) {
            const cv::Point below = mq::tools::annotateObject(canvas, static_cast<uint32_t>(object.number), object.reported);
            if (below.x >= 0) object.guard.annotateAt(canvas, below, 0.45);
        }
    }

    bool reselect(std::string&, bool&) override {
        report_->clearProgress();
        std::cerr << "orvalis_track: s re-selects in a run of one object; with several, start a new run with "
                     "--select\n";
        return true;
    }

    /// The whole set's frames and time, then each object's modes, its own share of the time and
    /// its guard's decisions.
    void writeSummary() override {
        report_->clearProgress();
        const long long frames = report_->frames();
        std::cerr << "frames: " << frames << ", " << objects_.size() << " objects\n";
        if (frames > 0) {
            char line[96];
            std::snprintf(line, sizeof line, "processing per frame, all objects: mean %.0f us, max %lld us\n",
                          static_cast<double>(totalMks_) / static_cast<double>(frames), static_cast<long long>(maxMks_));
            std::cerr << line;
        }
        for (const Object& object : objects_) {
            std::cerr << "object " << object.number << " (" << object.given << "):\n";
            object.report->writeSummary();
            // Its own count of frames repeats the set's: the lines after it, indented under the object.
            std::istringstream lines(object.summary->str());
            std::string line;
            std::getline(lines, line);
            while (std::getline(lines, line)) std::cerr << "  " << line << '\n';
        }
    }

    mq::ostrel::TrackerSet set_;
    mq::tools::PortObjects portObjects_;
    std::vector<Object> objects_;
    bool captureFrame_{false};  ///< the frame being tracked is the one the objects are captured on
    int64_t totalMks_{0};
    int64_t maxMks_{0};
};

int run(TrackOptions options) {
    std::string why;
    int status = 0;
    if (!checkOutputs(options, why, status)) return status == kExitUsage ? refuseUsage(why) : fail(why);
    Input input;
    if (!openInput(options, input, why)) return fail(why);
    if (options.snapshotFrame >= 0) {
        if (input.knownFrames > 0 && options.snapshotFrame >= input.knownFrames)
            return refuseUsage(beyondTheEnd("--snapshot", options.snapshotFrame, input.knownFrames));
        return snapshot(options, input.capture, input.image);
    }
    if (input.knownFrames > 0 && options.startFrame >= input.knownFrames)
        return refuseUsage(beyondTheEnd("--start", options.startFrame, input.knownFrames));
    long long firstIndex = 0;
    if (options.placement == Placement::Select) {
        const int selected = selectOnStartFrame(options, input, firstIndex);
        if (selected != 0) return selected;
    }
    if (options.objectCount() > 1) {
        SetRun setRun(options, input, firstIndex);
        return setRun.run();
    }
    TrackRun trackRun(options, input, firstIndex);
    return trackRun.run();
}

}  // namespace

int main(int argc, char** argv) {
    // OpenCV's own warnings would repeat, less clearly, what this program says about a failure.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    const mq::tools::ParseResult parsed = mq::tools::parseTrackOptions(argc, argv);
    // A missing options value means that parsing failed, so it has to be tested before help is
    // read through it.
    if (!parsed.options) return refuseUsage(parsed.error);
    if (parsed.options->help) {
        std::cout << mq::tools::trackUsage();
        return 0;
    }
    return run(*parsed.options);
}
