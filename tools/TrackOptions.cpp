/*
 * Turns the tool's command line into a TrackOptions or one message saying why it is refused, and
 * holds the help text. parseTrackOptions walks the arguments once; flags with a value go through a
 * table of handlers, which use the small parsers for numbers, switches and comma lists. Placements
 * and sizes are only gathered during the walk and joined by placeObjects afterwards, because a
 * size may come before its centre. Rules between options and the tracked box sizes are checked
 * last, with forObject and trackedSide. A failed check calls refuse, whose exception ends the
 * parsing at once.
 */
#include "tools/TrackOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "bridge/BoxScale.h"
#include "engine/support/ConfigFields.h"
#include "facade/TrackerSet.h"

namespace mq {
namespace tools {

namespace {

/// A refusal travels as this exception inside the parser only; parseTrackOptions turns it
/// into the message of its result.
struct Refusal {
    std::string message;
};

// The noreturn mark lets parseSwitch end on this call without a return value. Call it only from
// within the try block of parseTrackOptions, where a Refusal is caught.
[[noreturn]] void refuse(const std::string& message) { throw Refusal{message}; }

// Doubles as the mark for "no real upper limit": allowedRange prints "or more" for bounds this
// high. The LL matters, as a shift by 40 does not fit an int.
constexpr long long kMaxFrameIndex = 1LL << 40;
// A double because it bounds coordinates read by parseReal; box sides cast it to an integer. It is
// 1048576, which still fits an int after parsing.
constexpr double kMaxPixel = 1 << 20;

/// "1 to 3", or "1 or more" when the upper bound only guards against overflow.
std::string allowedRange(long long low, long long high) {
    if (high >= kMaxFrameIndex) return std::to_string(low) + " or more";
    return std::to_string(low) + " to " + std::to_string(high);
}

// Returns the value only if the whole text is a number within low to high, both included. Spaces,
// a leading plus and trailing characters are refused, as from_chars does not skip them.
long long parseInteger(const std::string& flag, const std::string& text, long long low, long long high,
                       const std::string& what) {
    long long value = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // For "12x" the parser stops at the x, so ptr is not at the end. A number too long for long
    // long does reach the end and falls through to the range message below.
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end)
        refuse(flag + ": '" + text + "' is not a whole number: " + what + " " + allowedRange(low, high));
    // The last part names the limit when a parsed value is above it, because "or more" alone would
    // not explain the refusal.
    if (ec == std::errc::result_out_of_range || value < low || value > high)
        refuse(flag + ": " + text + " is not allowed: " + what + " " + allowedRange(low, high) +
               (high >= kMaxFrameIndex && value > high ? " up to " + std::to_string(high) : ""));
    return value;
}

std::string formatNumber(double value) {
    char text[32];
    // The %g format drops trailing zeros, so 100.0 reads as 100 and 0.64 stays 0.64.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double parseReal(const std::string& flag, const std::string& text, double low, double high, const std::string& what) {
    double value = 0.0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    const std::string allowed = what + " from " + formatNumber(low) + " to " + formatNumber(high);
    // from_chars also reads "inf" and "nan". The isfinite test has to stop them here, because
    // every comparison with NaN is false and the range test below would let it through.
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end || !std::isfinite(value))
        refuse(flag + ": '" + text + "' is not a number: " + allowed);
    if (ec == std::errc::result_out_of_range || value < low || value > high)
        refuse(flag + ": " + text + " is not allowed: " + allowed);
    return value;
}

// Matches the exact lower-case words only, so "On" is refused.
bool parseSwitch(const std::string& flag, const std::string& text) {
    if (text == "1" || text == "on" || text == "yes" || text == "true") return true;
    if (text == "0" || text == "off" || text == "no" || text == "false") return false;
    refuse(flag + ": '" + text + "' is not one of on, off, 1, 0, yes, no, true, false");
}

/// Splits "A,B,..." into exactly `count` values.
std::vector<std::string> splitValues(const std::string& flag, const std::string& text, std::size_t count,
                                     const char* shape) {
    std::vector<std::string> values;
    std::size_t begin = 0;
    for (;;) {
        const auto comma = text.find(',', begin);
        // At the last piece comma is npos, and the huge length that results makes substr run to
        // the end of the text. Empty pieces are kept: "10," gives "10" and "", and the number
        // parsers then refuse the empty one.
        values.push_back(text.substr(begin, comma - begin));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    // Checked after the whole split, so too many values are refused just like too few. The shape
    // text completes the sentence, as in "is not two values X,Y".
    if (values.size() != count) refuse(flag + ": '" + text + "' is not " + shape);
    return values;
}

using mq::ostrel::OstrelParam;
namespace config = mq::ostrel::detail;

// Both pointers are followed without a test, so the id must be one that configParameter knows and
// that has a range.
const config::ConfigField& rangeOf(OstrelParam id) { return *config::configParameter(id)->range; }

/// A tracker option's value, within the range of the parameter it sets.
int parseParam(const std::string& flag, const std::string& text, OstrelParam id, const std::string& what) {
    // The bounds come from the parameter's own configuration entry, so a changed range reaches the
    // option and its messages without an edit here.
    const config::ConfigField& range = rangeOf(id);
    return static_cast<int>(parseInteger(flag, text, range.low, range.high, what));
}

// Width and height share the width's range. A side within the bounds can still be refused by
// accepts, so parseInteger alone is not enough; the second message then gives the full rule from
// rangeText.
int parseSearchWindowSide(const std::string& flag, const std::string& text) {
    const config::ConfigField& range = rangeOf(OstrelParam::SEARCH_WINDOW_WIDTH);
    const long long side = parseInteger(flag, text, range.low, range.high, "a window side of");
    if (!range.accepts(side)) refuse(flag + ": " + text + " is not allowed: " + config::rangeText(range));
    return static_cast<int>(side);
}

/// "(default 3)", "(default off)": the value the tool starts from.
std::string defaultText(OstrelParam id) {
    const config::ConfigParameter& field = *config::configParameter(id);
    // Read from the same parameters the front end starts with, so the help follows a changed
    // default.
    const int32_t value = field.read(mq::ostrel::frontEndParams());
    return "(default " + (field.isFlag() ? std::string(value != 0 ? "on" : "off") : std::to_string(value)) + ")";
}

/// "colour channels used, 1 to 3 (default 3)"
std::string rangeAndDefault(OstrelParam id, const std::string& what) {
    // An empty what also drops the comma, so the text starts directly with the range.
    return (what.empty() ? "" : what + ", ") + config::rangeText(rangeOf(id)) + " " + defaultText(id);
}

bool isCameraIndex(const std::string& text) {
    // Three digits at most: "0" and "12" are cameras, "1234" is taken as a name. The limit also
    // keeps the later std::stoi from overflowing.
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

/// Puts the placements read into `options`: the first into its own fields, the others into
/// furtherObjects. One --rect sizes every centre (--at, --at-percent); several are matched to
/// the centres in order, one each.
void placeObjects(TrackOptions& options, std::vector<ObjectPlacement> placed,
                  const std::vector<std::pair<int, int>>& rects, bool selectGiven) {
    // Since the two cannot be mixed, placed is empty whenever --select is given, and the rest of
    // this function relies on that.
    if (selectGiven && !placed.empty())
        refuse("--select drags every box itself: leave out --at, --at-percent and --box, or --select");
    if (placed.size() > static_cast<std::size_t>(ostrel::TrackerSet::kMaxObjects))
        refuse(std::to_string(placed.size()) + " objects placed: a run tracks at most " +
               std::to_string(ostrel::TrackerSet::kMaxObjects));
    // Only centres take a size from --rect; a --box brings its own and is not counted.
    std::size_t centres = 0;
    for (const ObjectPlacement& object : placed)
        if (object.placement != Placement::Box) ++centres;
    // Also refuses --rect beside --select, where nothing has been placed.
    if (!rects.empty() && centres == 0) {
        refuse(placed.empty() ? "--rect sizes the box around --at or --at-percent only"
                              : "--box gives the size already: leave out --rect");
    }
    // One --rect fits any number of centres. Otherwise the counts must agree, which also keeps the
    // index in the loop below within rects.
    if (rects.size() > 1 && rects.size() != centres)
        refuse("--rect: given " + std::to_string(rects.size()) + " times for " + std::to_string(centres) +
               " centres (--at, --at-percent): give one --rect for all of them, or one for each, in their order");
    std::size_t centre = 0;
    for (ObjectPlacement& object : placed) {
        // Without --rect a centre keeps the default size its ObjectPlacement was made with.
        if (object.placement == Placement::Box || rects.empty()) continue;
        // The index moves on only for centres, so a box in between uses up no size. For --at,
        // --box, --at with --rect 40,40 and --rect 60,60, the first centre gets 40 by 40 and the
        // second 60 by 60.
        const auto& size = rects.size() == 1 ? rects.front() : rects[centre++];
        object.rectWidth = size.first;
        object.rectHeight = size.second;
    }
    if (selectGiven) options.placement = Placement::Select;
    // Nothing placed leaves the placement as it is, Select or None, and the caller decides whether
    // the run may go on without an object.
    if (placed.empty()) return;
    const ObjectPlacement& first = placed.front();
    options.placement = first.placement;
    options.pointX = first.pointX;
    options.pointY = first.pointY;
    options.rectWidth = first.rectWidth;
    options.rectHeight = first.rectHeight;
    // The first object is already in the option fields, so only the rest is listed; forObject
    // undoes this split.
    options.furtherObjects.assign(placed.begin() + 1, placed.end());
}

}  // namespace

// Gives one object's view of the run: a copy with all shared options, that object's placement in
// the main fields and no further objects. An index past the last object makes at() throw
// std::out_of_range, which is not a Refusal.
TrackOptions TrackOptions::forObject(std::size_t index) const {
    TrackOptions object = *this;
    object.furtherObjects.clear();
    // objectCount is asked of this object, not of the copy, whose list has just been cleared.
    // Numbers start at 1: index 2 of three objects gives 3, while a single object gets 0, which
    // keeps the number out of messages.
    object.objectNumber = objectCount() > 1 ? static_cast<int>(index) + 1 : 0;
    // Index 0 is the object whose placement the copied fields already hold; the others sit one
    // place lower in furtherObjects.
    if (index == 0) return object;
    const ObjectPlacement& placed = furtherObjects.at(index - 1);
    object.placement = placed.placement;
    object.pointX = placed.pointX;
    object.pointY = placed.pointY;
    object.rectWidth = placed.rectWidth;
    object.rectHeight = placed.rectHeight;
    return object;
}

// Names the option to blame in a size message, such as "--box #2" for the second of several
// objects, or plain "--rect" when there is only one.
std::string TrackOptions::sizeFlag() const {
    return std::string(placedByCentre() ? "--rect" : "--box") +
           (objectNumber > 0 ? " #" + std::to_string(objectNumber) : std::string());
}

// Returns the side in tracked pixels, or 0 with the reason in why when it is too large. Since
// results are raised to at least 1, 0 can only mean refusal: side 10 at factor 0.01 rounds to 0
// and becomes 1.
int trackedSide(const std::string& flag, int side, double factor, std::string& why) {
    const long long tracked = std::max(1LL, static_cast<long long>(std::lround(side * factor)));
    // A message left by an earlier call is wiped, so why is empty after success.
    why.clear();
    if (tracked > mq::bridge::kMaxTrackedSide) {
        // The suggested factor is rounded down to three decimals so that it fits: for side 300,
        // 128 / 300 = 0.4266 gives 0.426, and 300 * 0.426 = 127.8 rounds to 128. The "becomes"
        // part is left out at factor 1, where the side does not change.
        why = flag + ": a side of " + std::to_string(side) + " pixels" +
              (factor == 1.0 ? std::string() : " becomes " + std::to_string(tracked) + " at --scale " + formatNumber(factor)) +
              ", above 128, the largest side the tracker takes: use --scale auto, or a factor of at most " +
              formatNumber(std::floor(128.0 / side * 1000.0) / 1000.0);
        return 0;
    }
    return static_cast<int>(tracked);
}

// Ranges and tracker defaults built from the configuration follow it by themselves. The rest is
// typed text, such as the 72,72 of --rect and the default of --guard, and has to be edited along
// with the code it describes.
std::string trackUsage() {
    return "usage: orvalis_track INPUT (--at X,Y | --at-percent X,Y | --box X,Y,W,H)... [options]\n"
           "       orvalis_track INPUT --select [options]\n"
           "       orvalis_track INPUT --snapshot K FILE\n"
           "\n"
           "INPUT is a video file, an image sequence as a printf-style pattern (frames/%04d.png),\n"
           "a camera (0, 1, ... or /dev/videoN), a stream URL (rtsp://..., http://...) or a GStreamer\n"
           "pipeline ending in appsink, when OpenCV has that back end.\n"
           "Frames are numbered from 0 in the order read: frame 0 of an image sequence is its\n"
           "first file, whether that is numbered 0 or 1 (the CSV's column 'file' names it).\n"
           "\n"
           "The object:\n"
           "  --at X,Y                 centre of the object in frame pixels\n"
           "  --at-percent X,Y         centre in percent of the frame width and height (0 to 100)\n"
           "  --rect W,H               size of the box around that centre (default 72,72)\n"
           "  --box X,Y,W,H            the box by its top-left corner and size, as OpenCV's Rect;\n"
           "                           a box at the frame's edge is tracked on what lies 2 pixels\n"
           "                           inside, a side below 16 on frames scaled up, and reported\n"
           "                           as given (docs/track-tool.md)\n"
           "  --select                 draw the box with the mouse on the start frame; Enter\n"
           "                           starts tracking, a keeps the box and adds another, Esc\n"
           "                           cancels\n"
           "  (repeated)               --at, --at-percent and --box given more than once, in any\n"
           "                           mix, track several objects (one --rect for every centre,\n"
           "                           or one each in their order): one CSV row per object and\n"
           "                           frame, with a column 'object' (1, 2, ... as given)\n"
           "  --scale auto|F           frames are scaled by F for tracking; auto (the default)\n"
           "                           scales a box larger than 128 down to 128, and one object's\n"
           "                           box below 16 up to 16 (docs/track-tool.md). Boxes are\n"
           "                           tracked at " + config::rangeText(config::kRectSide) + " pixels a side; every reported\n"
           "                           coordinate is in input frame pixels\n"
           "  --realtime               read a file at its own frame rate (--fps overrides it), as a\n"
           "                           camera or stream delivers; implied for cameras and streams\n"
           "  --start K                frame of the capture (default 0)\n"
           "  --frames N               stop after N frames, 1 or more (default: at the end of the input)\n"
           "  --snapshot K FILE        write frame K as an image (.png, .jpg, ...) and stop\n"
           "\n"
           "The tracker:\n"
           "  --search-window N|W,H    " + rangeAndDefault(OstrelParam::SEARCH_WINDOW_WIDTH, "") + "\n"
           "  --channels N             " + rangeAndDefault(OstrelParam::NUM_CHANNELS, "colour channels used") + "\n"
           "  --threads on|off         each frame splits over a team of up to 8 threads\n"
           "                           " + defaultText(OstrelParam::MULTIPLE_THREADS) + "\n"
           "  --lost-mode-option N     0 stay, 1 coast inside the frame, 2 coast " + defaultText(OstrelParam::LOST_MODE_OPTION) + "\n"
           "  --max-lost N             " + rangeAndDefault(OstrelParam::MAX_FRAMES_IN_LOST_MODE, "LOST frames before the object is dropped") + "\n"
           "  --auto-size on|off       the rectangle follows the object's size " + defaultText(OstrelParam::RECT_AUTO_SIZE) + "\n"
           "  --auto-position on|off   the rectangle is re-centred on the object " + defaultText(OstrelParam::RECT_AUTO_POSITION) + "\n"
           "  --buffer N               " + rangeAndDefault(OstrelParam::FRAME_BUFFER_SIZE, "frames kept in the tracker's ring") + "\n"
           "  --guard on|off           the drift guard: reports LOST while the rectangle is off the\n"
           "                           captured object and restarts the track when it is seen again\n"
           "                           (default on; off gives the engine alone)\n"
           "\n"
           "Output:\n"
           "  --csv FILE               one row per frame (default: standard output); the cells\n"
           "                           of the rectangle, object, velocity and correlation are\n"
           "                           empty while the mode is FREE\n"
           "  --out FILE               annotated video, by extension: .mp4 or .mov H.264, .avi MPEG-4\n"
           "                           (XVID), both compact; .mkv lossless (FFV1), large\n"
           "  --show                   a preview window while tracking: Space pauses and resumes,\n"
           "                           s re-selects (drag a new box, Enter starts), q or Esc stops\n"
           "  --fps F                  frame rate of --out and --realtime (default: the input's;\n"
           "                           25 for image sequences and inputs that do not tell)\n"
           "  --diagnostics DIR        per frame, as PNG: the search window (_window), the tracker's\n"
           "                           smoothed model of it (_model), the object mask (_mask) and the\n"
           "                           correlation surface (_surface), in tracked pixels. DIR's\n"
           "                           parent folder must exist\n"
           "  --diagnostics-every N    of every N-th frame from the capture on (default 1)\n"
           "  --control HOST:PORT      serve a UDP control port for orvalis_remote and other\n"
           "                           clients (docs/remote-control.md): HOST:PORT, [IPV6]:PORT, or\n"
           "                           PORT on 127.0.0.1; port 0 takes a free one. With it, the\n"
           "                           object may be left out and captured through the port: a file\n"
           "                           then waits after its first frame until a capture arrives. Any\n"
           "                           address but the loopback needs a key (or --control-insecure).\n"
           "                           With several objects it serves each by its number\n"
           "                           (orvalis_remote --object N), object 1 to clients naming none\n"
           "  --control-key-file FILE  sign the port's datagrams with the keys in FILE (made by\n"
           "                           'orvalis_remote keygen'); default: $ORVALIS_REMOTE_KEY holding\n"
           "                           the keys or $ORVALIS_REMOTE_KEY_FILE naming the file\n"
           "  --control-insecure       allow a port beyond the loopback without a key: anyone who\n"
           "                           reaches it may steer the tracker\n"
           "  --quiet                  no progress line and no summary\n"
           "  --help                   this text\n"
           "\n"
           "Every option, the CSV columns and the box rule: docs/track-tool.md, installed with the\n"
           "other documents in <prefix>/share/doc/orvalis/docs.\n";
}

// Returns the options with an empty message, or no options and the reason. The first problem found
// ends the parsing. When a plain option is repeated the last value wins, while --at, --at-percent,
// --box and --rect add up.
ParseResult parseTrackOptions(int argc, const char* const* argv) {
    TrackOptions options;
    bool inputGiven = false;

    // Every placement in the order given; the sizes of --rect are matched to the centres once
    // the whole line is read.
    std::vector<ObjectPlacement> placed;
    std::vector<std::pair<int, int>> rects;
    bool selectGiven = false;
    using Handler = std::function<void(const std::string& flag, const std::string& value)>;
    // Makes the handler for both kinds of centre. The placement is captured by value because this
    // parameter is gone by the time the handler runs; the locals of parseTrackOptions outlive the
    // table and can be captured by reference.
    const auto point = [&](Placement placement) {
        return [&, placement](const std::string& flag, const std::string& value) {
            const auto xy = splitValues(flag, value, 2, "two values X,Y");
            const bool percent = placement == Placement::Percent;
            // Percent is bounded by 100, pixels only by the general limit, since the frame size is
            // not known yet.
            const double high = percent ? 100.0 : kMaxPixel;
            const char* what = percent ? "percent" : "pixels";
            ObjectPlacement object;
            object.placement = placement;
            object.pointX = parseReal(flag, xy[0], 0.0, high, what);
            object.pointY = parseReal(flag, xy[1], 0.0, high, what);
            placed.push_back(object);
        };
    };
    // A side is at least 1, so a box never has zero width or height.
    const auto side = [](const std::string& flag, const std::string& text) {
        return static_cast<int>(parseInteger(flag, text, 1, static_cast<long long>(kMaxPixel), "a side of"));
    };
    // Only options that take a value belong here; the ones without, and --snapshot with its two,
    // are handled in the loop below. Handlers run during the walk, so they must not depend on
    // options that may come later.
    const std::map<std::string, Handler> withValue{
        {"--at", point(Placement::Point)},
        {"--at-percent", point(Placement::Percent)},
        {"--rect",
         [&](const std::string& flag, const std::string& value) {
             const auto wh = splitValues(flag, value, 2, "two values W,H");
             rects.emplace_back(side(flag, wh[0]), side(flag, wh[1]));
         }},
        {"--box",
         [&](const std::string& flag, const std::string& value) {
             const auto box = splitValues(flag, value, 4, "four values X,Y,W,H");
             ObjectPlacement object;
             object.placement = Placement::Box;
             // For a box the point is its top-left corner, not its centre as with --at.
             object.pointX = parseReal(flag, box[0], 0.0, kMaxPixel, "a corner in pixels");
             object.pointY = parseReal(flag, box[1], 0.0, kMaxPixel, "a corner in pixels");
             object.rectWidth = side(flag, box[2]);
             object.rectHeight = side(flag, box[3]);
             placed.push_back(object);
         }},
        {"--scale",
         [&](const std::string& flag, const std::string& value) {
             // Each --scale sets the auto mark anew, so a later auto overrides an earlier factor.
             // Any other word goes to parseReal, which refuses what is not a number.
             options.scaleAuto = value == "auto";
             if (!options.scaleAuto)
                 options.scaleFactor = parseReal(flag, value, 0.01, 1.0, "auto, or a factor (frames are only scaled down)");
         }},
        {"--start",
         [&](const std::string& flag, const std::string& value) {
             options.startFrame = parseInteger(flag, value, 0, kMaxFrameIndex, "a frame index of");
         }},
        {"--frames",
         [&](const std::string& flag, const std::string& value) {
             options.maxFrames = parseInteger(flag, value, 1, kMaxFrameIndex, "a count of");
         }},
        {"--search-window",
         [&](const std::string& flag, const std::string& value) {
             if (value.find(',') == std::string::npos) {
                 // A single value sets a square window.
                 options.searchWindowWidth = options.searchWindowHeight = parseSearchWindowSide(flag, value);
                 return;
             }
             const auto wh = splitValues(flag, value, 2, "one value or two values W,H");
             options.searchWindowWidth = parseSearchWindowSide(flag, wh[0]);
             options.searchWindowHeight = parseSearchWindowSide(flag, wh[1]);
         }},
        {"--channels",
         [&](const std::string& flag, const std::string& value) {
             options.numChannels = parseParam(flag, value, OstrelParam::NUM_CHANNELS, "channels");
         }},
        {"--threads",
         [&](const std::string& flag, const std::string& value) { options.multipleThreads = parseSwitch(flag, value); }},
        {"--lost-mode-option",
         [&](const std::string& flag, const std::string& value) {
             options.lostModeOption = parseParam(flag, value, OstrelParam::LOST_MODE_OPTION, "options");
         }},
        {"--max-lost",
         [&](const std::string& flag, const std::string& value) {
             options.maxFramesInLostMode = parseParam(flag, value, OstrelParam::MAX_FRAMES_IN_LOST_MODE, "frames");
         }},
        {"--auto-size",
         [&](const std::string& flag, const std::string& value) { options.rectAutoSize = parseSwitch(flag, value); }},
        {"--auto-position",
         [&](const std::string& flag, const std::string& value) {
             options.rectAutoPosition = parseSwitch(flag, value);
         }},
        {"--buffer",
         [&](const std::string& flag, const std::string& value) {
             options.frameBufferSize = parseParam(flag, value, OstrelParam::FRAME_BUFFER_SIZE, "frames");
         }},
        {"--guard", [&](const std::string& flag, const std::string& value) { options.guard = parseSwitch(flag, value); }},
        {"--csv", [&](const std::string& flag, const std::string& value) {
             if (value.empty()) refuse(flag + ": the file name is empty");
             options.csvPath = value;
         }},
        {"--out", [&](const std::string& flag, const std::string& value) {
             if (value.empty()) refuse(flag + ": the file name is empty");
             options.outPath = value;
         }},
        {"--fps",
         [&](const std::string& flag, const std::string& value) {
             options.framesPerSecond = parseReal(flag, value, 0.1, 1000.0, "frames per second");
         }},
        {"--diagnostics", [&](const std::string& flag, const std::string& value) {
             if (value.empty()) refuse(flag + ": the directory name is empty");
             options.diagnosticsDir = value;
         }},
        {"--control", [&](const std::string&, const std::string& value) { options.control = value; }},
        {"--control-key-file", [&](const std::string& flag, const std::string& value) {
             if (value.empty()) refuse(flag + ": the file name is empty");
             options.controlKeyFile = value;
         }},
        {"--diagnostics-every",
         [&](const std::string& flag, const std::string& value) {
             options.diagnosticsEvery = parseInteger(flag, value, 1, kMaxFrameIndex, "every");
         }},
    };

    try {
        // Starts at 1 because argv[0] is the program's name.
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
            if (argument == "--control-insecure") {
                options.controlInsecure = true;
                continue;
            }
            if (argument == "--realtime") {
                options.realtime = true;
                continue;
            }
            if (argument == "--show") {
                options.show = true;
                continue;
            }
            if (argument == "--select") {
                selectGiven = true;
                continue;
            }
            if (argument == "--snapshot") {
                // Both values must exist: in "orvalis_track in.mp4 --snapshot 5 f.png" argc is 5
                // and i is 2, so i + 2 = 4 is just inside.
                if (i + 2 >= argc) refuse("--snapshot needs a frame index and a file name: --snapshot K FILE");
                options.snapshotFrame = parseInteger(argument, argv[i + 1], 0, kMaxFrameIndex, "a frame index of");
                options.snapshotPath = argv[i + 2];
                if (options.snapshotPath.empty()) refuse("--snapshot: the file name is empty");
                // Skips the two values; the loop's own step then passes on to the next argument.
                i += 2;
                continue;
            }
            // A lone "-" is no option and goes on to be taken as the input.
            if (argument.size() > 1 && argument[0] == '-' && !isCameraIndex(argument)) {
                // Both "--at=10,20" and "--at 10,20" work. Only the first equals sign splits, so a
                // value may contain more of them.
                const auto equals = argument.find('=');
                const std::string flag = argument.substr(0, equals);
                const auto handler = withValue.find(flag);
                if (handler == withValue.end()) refuse("unknown option " + flag);
                std::string value;
                if (equals != std::string::npos) {
                    value = argument.substr(equals + 1);
                } else {
                    if (i + 1 >= argc) refuse(flag + " needs a value");
                    // The next argument is taken as it stands, even with a leading dash, so
                    // "--start -1" reaches the number parser and is refused there with the allowed
                    // range.
                    value = argv[++i];
                }
                handler->second(flag, value);
                continue;
            }
            if (inputGiven) refuse("more than one input: '" + options.input + "' and '" + argument + "'");
            inputGiven = true;
            options.input = argument;
        }
        // Help is answered before the checks for a complete run, so it needs no input. The walk
        // has finished by then, so an unknown option beside --help is still refused.
        if (options.help) return {options, {}};
        if (!inputGiven || options.input.empty()) refuse("no input given");
        // Has to come before the checks below, which read the placement it sets.
        placeObjects(options, placed, rects, selectGiven);
        // An index of 0 or more means --snapshot was given. Such a run must have no object, while
        // a tracking run needs one unless a control port can supply the capture; an empty
        // --control value counts as no port.
        if (options.snapshotFrame >= 0) {
            if (options.placement != Placement::None)
                refuse("--snapshot only writes a frame: place the object in a run of its own");
        } else if (options.placement == Placement::None && options.control.empty()) {
            refuse("give the object with --at X,Y, --at-percent X,Y, --box X,Y,W,H or --select");
        }
        // With --select or no object there is no box to measure yet.
        if (options.placement != Placement::Select && options.placement != Placement::None) {
            // Checked here against each box's nominal factor, and again on the input's frame size.
            for (std::size_t i = 0; i < options.objectCount(); ++i) {
                const TrackOptions object = options.forObject(i);
                // Each object gets its own factor in auto mode, while a given factor applies to
                // all of them.
                const double factor = object.scaleAuto ? mq::bridge::BoxScale::factorFor(
                                                             cv::Size2d(object.rectWidth, object.rectHeight))
                                                       : object.scaleFactor;
                std::string why;
                // The width is tested first, and a failure there skips the height, whose call
                // would clear why. A box 300 wide at --scale 0.5 becomes 150 and is refused with
                // the hint 0.426.
                if (trackedSide(object.sizeFlag(), object.rectWidth, factor, why) == 0 ||
                    trackedSide(object.sizeFlag(), object.rectHeight, factor, why) == 0)
                    refuse(why);
            }
        }
    } catch (const Refusal& refusal) {
        return {std::nullopt, refusal.message};
    }
    // Reached only by accepted command lines. The digits-only test comes first so that std::stoi
    // has a valid number to read.
    options.inputIsCamera = isCameraIndex(options.input);
    if (options.inputIsCamera) options.cameraIndex = std::stoi(options.input);
    return {options, {}};
}

}  // namespace tools
}  // namespace mq
