#pragma once

#include <optional>
#include <string>

namespace mq {
namespace tools {

/// Everything the command line of orvalis_track says, checked for syntax and range.
struct TrackOptions {
    std::string input;  ///< video file, printf-style image pattern, or camera index
    bool inputIsCamera{false};
    int cameraIndex{0};

    bool pointInPercent{false};
    double pointX{0.0};
    double pointY{0.0};
    int rectWidth{72};
    int rectHeight{72};
    long long startFrame{0};
    long long maxFrames{0};  ///< 0: until the input ends

    int searchWindowWidth{256};
    int searchWindowHeight{256};
    int numChannels{3};
    bool multipleThreads{false};
    int lostModeOption{0};
    int maxFramesInLostMode{256};
    bool rectAutoSize{false};
    bool rectAutoPosition{false};
    int frameBufferSize{2};

    std::string csvPath;  ///< empty or "-": standard output
    std::string outPath;
    std::string diagnosticsDir;
    long long diagnosticsEvery{1};
    bool quiet{false};
    bool help{false};
};

/// Outcome of parsing: the options, or the message that explains the refusal.
struct ParseResult {
    std::optional<TrackOptions> options;
    std::string error;
};

/// Parses argv[1..argc-1]. Values are read whole and range-checked; "--flag value" and
/// "--flag=value" are both accepted.
ParseResult parseTrackOptions(int argc, const char* const* argv);

/// The usage text printed by --help and after a refusal.
std::string trackUsage();

}  // namespace tools
}  // namespace mq
