#pragma once

#include <optional>
#include <cstddef>
#include <string>
#include <vector>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace tools {

/// How the command line places the object.
enum class Placement {
    None,     ///< not at all: only allowed with --snapshot
    Point,    ///< --at X,Y, frame pixels, with the size of --rect
    Percent,  ///< --at-percent X,Y, with the size of --rect
    Box,      ///< --box X,Y,W,H, top-left corner and size
    Select,   ///< --select: drawn with the mouse on the start frame
};

/// Where one further object lies (the second and later --at, --at-percent and --box), in the
/// terms of TrackOptions' own placement fields.
struct ObjectPlacement {
    Placement placement{Placement::Box};
    double pointX{0.0};
    double pointY{0.0};
    int rectWidth{72};
    int rectHeight{72};
};

/// Everything the command line of orvalis_track says, checked for syntax and range.
struct TrackOptions {
    std::string input;  ///< video file, printf-style image pattern, camera index, URL or pipeline
    bool inputIsCamera{false};
    int cameraIndex{0};

    Placement placement{Placement::None};
    double pointX{0.0};  ///< centre (Point, Percent) or top-left corner (Box)
    double pointY{0.0};
    int rectWidth{72};  ///< the box's size in input pixels, from --rect or --box
    int rectHeight{72};
    bool scaleAuto{true};    ///< --scale auto: scaled as BoxScale::fitFactor says (down only for several objects)
    double scaleFactor{1.0};  ///< --scale F
    long long startFrame{0};
    long long maxFrames{0};  ///< 0: until the input ends

    int searchWindowWidth{256};
    int searchWindowHeight{256};
    int numChannels{3};
    bool multipleThreads{false};
    int lostModeOption{0};
    int maxFramesInLostMode{mq::ostrel::kDefaultMaxFramesInLostMode};
    bool rectAutoSize{false};
    bool rectAutoPosition{false};
    int frameBufferSize{mq::ostrel::kDefaultFrameBufferSize};
    bool guard{true};  ///< --guard on|off: the drift guard judges the tracking

    std::string csvPath;  ///< empty or "-": standard output
    std::string outPath;
    double framesPerSecond{0.0};  ///< --fps; 0: the input's rate
    std::string diagnosticsDir;
    long long diagnosticsEvery{1};
    long long snapshotFrame{-1};  ///< --snapshot K FILE: write frame K and stop
    std::string snapshotPath;
    std::string control;  ///< --control HOST:PORT: a UDP control port for the run (checked at start)
    std::string controlKeyFile;  ///< --control-key-file FILE; empty: the keys of the environment, if any
    bool controlInsecure{false};  ///< --control-insecure: a port beyond the loopback without a key
    bool realtime{false};  ///< --realtime: frames read at the input's rate (cameras and streams are)
    bool show{false};      ///< --show: a preview window with pause, re-select and quit keys
    bool quiet{false};
    bool help{false};

    /// The objects after the first, in the order given; placement and the fields above are the first's.
    std::vector<ObjectPlacement> furtherObjects;
    /// 0 while one object is tracked; in a run of several, the object's number (its id in the
    /// set), which messages name ("--box #2").
    int objectNumber{0};

    /// True when the object is placed by its centre (--at, --at-percent).
    bool placedByCentre() const { return placement == Placement::Point || placement == Placement::Percent; }
    /// The objects placed: 1 + furtherObjects (0 without a placement, 1 for --select).
    std::size_t objectCount() const { return placement == Placement::None ? 0 : 1 + furtherObjects.size(); }
    /// These options with object `index` (0 the first) as the one placed, numbered `index + 1`
    /// when several are placed.
    TrackOptions forObject(std::size_t index) const;
    /// The flag that gave the object's size, as messages name it: "--box" or "--rect", with
    /// " #N" in a run of several objects.
    std::string sizeFlag() const;
};

/// Outcome of parsing: the options, or the message that explains the refusal.
struct ParseResult {
    std::optional<TrackOptions> options;
    std::string error;
};

/// Parses argv[1..argc-1]. Values are read whole and range-checked; "--flag value" and
/// "--flag=value" are both accepted.
ParseResult parseTrackOptions(int argc, const char* const* argv);

/// The tracked side of a box side of `side` input pixels at `factor` (at least 1), or 0 with a
/// message saying why the tracker cannot take it (empty `why` on success): above 128. A side
/// below 16 is left to the box rule (BoxScale::fitFactor, bridge::fitBox).
int trackedSide(const std::string& flag, int side, double factor, std::string& why);

/// The usage text printed by --help and after a refusal.
std::string trackUsage();

}  // namespace tools
}  // namespace mq
