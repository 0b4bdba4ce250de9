#include "tools/TrackOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <system_error>

namespace mq {
namespace tools {

namespace {

/// A refusal travels as this exception inside the parser only; parseTrackOptions turns it
/// into the message of its result.
struct Refusal {
    std::string message;
};

[[noreturn]] void refuse(const std::string& message) { throw Refusal{message}; }

long long parseInteger(const std::string& flag, const std::string& text, long long low, long long high) {
    long long value = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end)
        refuse(flag + ": '" + text + "' is not a whole number");
    if (ec == std::errc::result_out_of_range || value < low || value > high)
        refuse(flag + ": " + text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

double parseReal(const std::string& flag, const std::string& text, double low, double high) {
    double value = 0.0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end || !std::isfinite(value))
        refuse(flag + ": '" + text + "' is not a number");
    if (ec == std::errc::result_out_of_range || value < low || value > high)
        refuse(flag + ": " + text + " is outside the accepted range");
    return value;
}

bool parseSwitch(const std::string& flag, const std::string& text) {
    if (text == "1" || text == "on" || text == "yes" || text == "true") return true;
    if (text == "0" || text == "off" || text == "no" || text == "false") return false;
    refuse(flag + ": '" + text + "' is not one of on, off, 1, 0, yes, no, true, false");
}

/// Splits "A,B" at its one comma.
std::pair<std::string, std::string> splitPair(const std::string& flag, const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        refuse(flag + ": '" + text + "' is not two values separated by a comma");
    return {text.substr(0, comma), text.substr(comma + 1)};
}

int parseSearchWindowSide(const std::string& flag, const std::string& text) {
    const long long side = parseInteger(flag, text, 128, 256);
    if (side != 128 && side != 256) refuse(flag + ": " + text + " is neither 128 nor 256");
    return static_cast<int>(side);
}

bool isCameraIndex(const std::string& text) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

constexpr long long kMaxFrameIndex = 1LL << 40;
constexpr double kMaxPixel = 1 << 20;

}  // namespace

std::string trackUsage() {
    return "usage: orvalis_track INPUT (--at X,Y | --at-percent X,Y) [options]\n"
           "\n"
           "INPUT is a video file, an image sequence as a printf-style pattern (frames/%04d.png)\n"
           "or a camera index (0, 1, ...).\n"
           "\n"
           "The object:\n"
           "  --at X,Y                 centre of the object in frame pixels\n"
           "  --at-percent X,Y         centre in percent of the frame width and height (0 to 100)\n"
           "  --rect W,H               tracking rectangle, 16 to 128 pixels each (default 72,72)\n"
           "  --start K                frame index of the capture (default 0)\n"
           "  --frames N               stop after N frames (default: at the end of the input)\n"
           "\n"
           "The tracker:\n"
           "  --search-window N|W,H    128 or 256 (default 256)\n"
           "  --channels N             colour channels used, 1 to 3 (default 3)\n"
           "  --threads on|off         one worker thread per channel (default off)\n"
           "  --lost-mode-option N     0 stay, 1 coast inside the frame, 2 coast (default 0)\n"
           "  --max-lost N             LOST frames before the object is dropped, 1 to 2048 (default 256)\n"
           "  --auto-size on|off       the rectangle follows the object's size (default off)\n"
           "  --auto-position on|off   the rectangle is re-centred on the object (default off)\n"
           "  --buffer N               frames kept in the tracker's ring, 2 to 1024 (default 2)\n"
           "\n"
           "Output:\n"
           "  --csv FILE               one row per frame (default: standard output)\n"
           "  --out FILE               annotated video: .avi or .mkv lossless (FFV1), .mp4 or .mov (mp4v)\n"
           "  --diagnostics DIR        window, mask and surface images as PNG\n"
           "  --diagnostics-every N    of every N-th frame from the capture on (default 1)\n"
           "  --quiet                  no progress line and no summary\n"
           "  --help                   this text\n";
}

ParseResult parseTrackOptions(int argc, const char* const* argv) {
    TrackOptions options;
    bool pointGiven = false;
    bool inputGiven = false;

    using Handler = std::function<void(const std::string& flag, const std::string& value)>;
    const auto point = [&](bool percent) {
        return [&, percent](const std::string& flag, const std::string& value) {
            if (pointGiven) refuse("give the object's position once, with --at or --at-percent");
            pointGiven = true;
            options.pointInPercent = percent;
            const auto [x, y] = splitPair(flag, value);
            const double high = percent ? 100.0 : kMaxPixel;
            options.pointX = parseReal(flag, x, 0.0, high);
            options.pointY = parseReal(flag, y, 0.0, high);
        };
    };
    const std::map<std::string, Handler> withValue{
        {"--at", point(false)},
        {"--at-percent", point(true)},
        {"--rect",
         [&](const std::string& flag, const std::string& value) {
             const auto [w, h] = splitPair(flag, value);
             options.rectWidth = static_cast<int>(parseInteger(flag, w, 16, 128));
             options.rectHeight = static_cast<int>(parseInteger(flag, h, 16, 128));
         }},
        {"--start",
         [&](const std::string& flag, const std::string& value) {
             options.startFrame = parseInteger(flag, value, 0, kMaxFrameIndex);
         }},
        {"--frames",
         [&](const std::string& flag, const std::string& value) {
             options.maxFrames = parseInteger(flag, value, 1, kMaxFrameIndex);
         }},
        {"--search-window",
         [&](const std::string& flag, const std::string& value) {
             if (value.find(',') == std::string::npos) {
                 options.searchWindowWidth = options.searchWindowHeight = parseSearchWindowSide(flag, value);
                 return;
             }
             const auto [w, h] = splitPair(flag, value);
             options.searchWindowWidth = parseSearchWindowSide(flag, w);
             options.searchWindowHeight = parseSearchWindowSide(flag, h);
         }},
        {"--channels",
         [&](const std::string& flag, const std::string& value) {
             options.numChannels = static_cast<int>(parseInteger(flag, value, 1, 3));
         }},
        {"--threads",
         [&](const std::string& flag, const std::string& value) { options.multipleThreads = parseSwitch(flag, value); }},
        {"--lost-mode-option",
         [&](const std::string& flag, const std::string& value) {
             options.lostModeOption = static_cast<int>(parseInteger(flag, value, 0, 2));
         }},
        {"--max-lost",
         [&](const std::string& flag, const std::string& value) {
             options.maxFramesInLostMode = static_cast<int>(parseInteger(flag, value, 1, 2048));
         }},
        {"--auto-size",
         [&](const std::string& flag, const std::string& value) { options.rectAutoSize = parseSwitch(flag, value); }},
        {"--auto-position",
         [&](const std::string& flag, const std::string& value) {
             options.rectAutoPosition = parseSwitch(flag, value);
         }},
        {"--buffer",
         [&](const std::string& flag, const std::string& value) {
             options.frameBufferSize = static_cast<int>(parseInteger(flag, value, 2, 1024));
         }},
        {"--csv", [&](const std::string& flag, const std::string& value) {
             if (value.empty()) refuse(flag + ": the file name is empty");
             options.csvPath = value;
         }},
        {"--out", [&](const std::string& flag, const std::string& value) {
             if (value.empty()) refuse(flag + ": the file name is empty");
             options.outPath = value;
         }},
        {"--diagnostics", [&](const std::string& flag, const std::string& value) {
             if (value.empty()) refuse(flag + ": the directory name is empty");
             options.diagnosticsDir = value;
         }},
        {"--diagnostics-every",
         [&](const std::string& flag, const std::string& value) {
             options.diagnosticsEvery = parseInteger(flag, value, 1, kMaxFrameIndex);
         }},
    };

    try {
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--help" || argument == "-h") {
                options.help = true;
                continue;
            }
            if (argument == "--quiet") {
                options.quiet = true;
                continue;
            }
            if (argument.size() > 1 && argument[0] == '-' && !isCameraIndex(argument)) {
                const auto equals = argument.find('=');
                const std::string flag = argument.substr(0, equals);
                const auto handler = withValue.find(flag);
                if (handler == withValue.end()) refuse("unknown option " + flag);
                std::string value;
                if (equals != std::string::npos) {
                    value = argument.substr(equals + 1);
                } else {
                    if (i + 1 >= argc) refuse(flag + " needs a value");
                    value = argv[++i];
                }
                handler->second(flag, value);
                continue;
            }
            if (inputGiven) refuse("more than one input: '" + options.input + "' and '" + argument + "'");
            inputGiven = true;
            options.input = argument;
        }
        if (options.help) return {options, {}};
        if (!inputGiven || options.input.empty()) refuse("no input given");
        if (!pointGiven) refuse("give the object's position with --at X,Y or --at-percent X,Y");
    } catch (const Refusal& refusal) {
        return {std::nullopt, refusal.message};
    }
    options.inputIsCamera = isCameraIndex(options.input);
    if (options.inputIsCamera) options.cameraIndex = std::stoi(options.input);
    return {options, {}};
}

}  // namespace tools
}  // namespace mq
