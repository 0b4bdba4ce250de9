#pragma once

// Internal: the configuration fields, one entry each. ConfigField is the set of values a field
// accepts with the fallback beside them: the constructor starts from the fallbacks, initOstrel
// replaces a value it does not accept by the fallback, the parameter intake drops it, and the
// rectangle resize command keeps the rectangle side within it. kConfigParameters adds, per
// parameter, its names, record member and description; the intake, getParam, initOstrel, the
// element's properties, the Python checks and the tool's help all read it, so that a new
// parameter is one entry here and one case where it needs more than storing.

#include <cstdint>
#include <string>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"

namespace mq {
namespace ostrel {
namespace detail {

struct ConfigField {
    int32_t low;
    int32_t high;
    int32_t fallback;
    bool endsOnly;  // only `low` and `high` themselves, nothing between

    // Wide, so that a sum formed in 64 bits is tested before it is narrowed.
    constexpr bool accepts(int64_t value) const {
        return endsOnly ? value == low || value == high : value >= low && value <= high;
    }
    constexpr int32_t acceptedOr(int32_t value) const { return accepts(value) ? value : fallback; }
};

inline constexpr ConfigField kSearchWindowSide{128, 256, 256, true};
inline constexpr ConfigField kRectSide{16, 128, 72, false};
inline constexpr ConfigField kLostModeOption{0, 2, 0, false};
inline constexpr ConfigField kFrameBufferSize{2, 1024, kDefaultFrameBufferSize, false};
inline constexpr ConfigField kMaxFramesInLostMode{1, 2048, kDefaultMaxFramesInLostMode, false};
inline constexpr ConfigField kNumChannels{1, 3, 3, false};

// "16 to 128", or "128 or 256" for a field that takes its ends only.
inline std::string rangeText(const ConfigField& field) {
    return std::to_string(field.low) + (field.endsOnly ? " or " : " to ") + std::to_string(field.high);
}

// A parameter of setParam and getParam: a number with its accepted values, or a flag (any value,
// non-zero on, fallback off).
struct ConfigParameter {
    OstrelParam id;
    const char* name;      // the record member's name, as Python spells it
    const char* property;  // the element's property
    const char* title;     // a few words
    const char* help;      // one sentence
    int32_t OstrelParams::*number;  // null for a flag
    bool OstrelParams::*flag;       // null for a number
    const ConfigField* range;       // null for a flag

    constexpr bool isFlag() const { return flag != nullptr; }
    constexpr bool accepts(int64_t value) const { return isFlag() || range->accepts(value); }
    constexpr int32_t fallback() const { return isFlag() ? 0 : range->fallback; }
    int32_t read(const OstrelParams& params) const { return isFlag() ? (params.*flag ? 1 : 0) : params.*number; }
    // Stores an accepted value as it is, a flag as whether it is non-zero.
    void write(OstrelParams& params, int32_t value) const {
        if (isFlag()) {
            params.*flag = value != 0;
        } else {
            params.*number = value;
        }
    }
};

inline constexpr ConfigParameter kConfigParameters[] = {
    {OstrelParam::SEARCH_WINDOW_WIDTH, "searchWindowWidth", "search-window-width", "Search window width",
     "Width in pixels of the window searched around the object", &OstrelParams::searchWindowWidth, nullptr,
     &kSearchWindowSide},
    {OstrelParam::SEARCH_WINDOW_HEIGHT, "searchWindowHeight", "search-window-height", "Search window height",
     "Height in pixels of the window searched around the object", &OstrelParams::searchWindowHeight, nullptr,
     &kSearchWindowSide},
    {OstrelParam::RECT_WIDTH, "rectWidth", "rect-width", "Rectangle width",
     "Width in pixels of the tracking rectangle, the size captured around the object", &OstrelParams::rectWidth,
     nullptr, &kRectSide},
    {OstrelParam::RECT_HEIGHT, "rectHeight", "rect-height", "Rectangle height",
     "Height in pixels of the tracking rectangle", &OstrelParams::rectHeight, nullptr, &kRectSide},
    {OstrelParam::LOST_MODE_OPTION, "lostModeOption", "lost-mode-option", "Lost mode option",
     "How the rectangle moves while the object is lost", &OstrelParams::lostModeOption, nullptr, &kLostModeOption},
    {OstrelParam::FRAME_BUFFER_SIZE, "frameBufferSize", "frame-buffer-size", "Ring length",
     "Frames kept in the tracker's ring, so that a capture can name a frame some frames old; each costs one plane "
     "per channel",
     &OstrelParams::frameBufferSize, nullptr, &kFrameBufferSize},
    {OstrelParam::MAX_FRAMES_IN_LOST_MODE, "maxFramesInLostMode", "max-frames-in-lost-mode", "Frames in lost mode",
     "Consecutive lost frames after which the object is dropped (mode free)", &OstrelParams::maxFramesInLostMode,
     nullptr, &kMaxFramesInLostMode},
    {OstrelParam::RECT_AUTO_SIZE, "rectAutoSize", "rect-auto-size", "Automatic size",
     "The rectangle's size follows the measured object", nullptr, &OstrelParams::rectAutoSize, nullptr},
    {OstrelParam::RECT_AUTO_POSITION, "rectAutoPosition", "rect-auto-position", "Automatic position",
     "The rectangle is re-centred on the measured object", nullptr, &OstrelParams::rectAutoPosition, nullptr},
    {OstrelParam::MULTIPLE_THREADS, "multipleThreads", "multiple-threads", "Multiple threads",
     "Split each frame over the process's thread team: the channels, or one channel's passes", nullptr,
     &OstrelParams::multipleThreads, nullptr},
    {OstrelParam::NUM_CHANNELS, "numChannels", "num-channels", "Channels",
     "Colour channels tracked (grey frames always use one); one is faster, three hold on better right after a "
     "capture",
     &OstrelParams::numChannels, nullptr, &kNumChannels},
};

// The entry of a parameter identifier; null for one that is no configuration parameter.
constexpr const ConfigParameter* configParameter(OstrelParam id) {
    for (const ConfigParameter& p : kConfigParameters) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
