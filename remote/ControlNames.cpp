/*
 * Holds the tables that tie the tracker's command and parameter identifiers to typed names and
 * help texts, and looks names up in them. A lookup first brings the typed name to the tables'
 * spelling, then scans for an exact match and returns a pointer into the table, or null. Both
 * tables are built on first use and stay unchanged, so those pointers remain good while the
 * program runs.
 */
#include "remote/ControlNames.h"

#include <cctype>

#include "engine/support/ConfigFields.h"

namespace mq {
namespace remote {

namespace {

using ostrel::OstrelCommand;
using ostrel::OstrelParam;
namespace config = ostrel::detail;

// Upper-cases the name and turns '-' into '_', so "set-lost-mode" becomes "SET_LOST_MODE". Nothing
// is trimmed: a name with a space around it matches no entry.
std::string canonical(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    // The cast to unsigned char is required, as toupper is undefined for negative values, which a
    // plain char above 127 can have.
    for (const char c : name) out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const std::vector<CommandName>& commandNames() {
    // Each row gives the name, the identifier, the least and most arguments, and the help text.
    // With 2 and 3, CAPTURE takes X and Y and may take FRAME as well; 0 and 0 means no arguments.
    static const std::vector<CommandName> names = {
        {"CAPTURE", OstrelCommand::CAPTURE, 2, 3, "X Y [FRAME]: capture at pixel (X, Y); FRAME -1 or absent is the newest ring slot"},
        {"CAPTURE_PERCENTS", OstrelCommand::CAPTURE_PERCENTS, 2, 3, "X Y [FRAME]: capture at (X, Y) in percent of the frame"},
        {"RESET", OstrelCommand::RESET, 0, 0, "stop tracking"},
        {"SET_INERTIAL_MODE", OstrelCommand::SET_INERTIAL_MODE, 0, 0, "coast on the estimated velocity"},
        {"SET_LOST_MODE", OstrelCommand::SET_LOST_MODE, 0, 0, "treat the object as lost"},
        {"SET_STATIC_MODE", OstrelCommand::SET_STATIC_MODE, 0, 0, "hold the rectangle still"},
        {"ADJUST_RECT_SIZE", OstrelCommand::ADJUST_RECT_SIZE, 0, 0, "fit the rectangle size to the object once"},
        {"ADJUST_RECT_POSITION", OstrelCommand::ADJUST_RECT_POSITION, 0, 0, "centre the rectangle on the object once"},
        {"MOVE_RECT", OstrelCommand::MOVE_RECT, 2, 2, "DX DY: move the rectangle by (DX, DY) pixels"},
        {"SET_RECT_POSITION", OstrelCommand::SET_RECT_POSITION, 2, 2, "X Y: put the rectangle at (X, Y) (FREE mode)"},
        {"SET_RECT_POSITION_PERCENTS", OstrelCommand::SET_RECT_POSITION_PERCENTS, 2, 2, "X Y: the same in percent (FREE mode)"},
        {"MOVE_SEARCH_WINDOW", OstrelCommand::MOVE_SEARCH_WINDOW, 2, 2, "DX DY: move the search window by (DX, DY) pixels"},
        {"SET_SEARCH_WINDOW_POSITION", OstrelCommand::SET_SEARCH_WINDOW_POSITION, 2, 2, "X Y: centre the search window at (X, Y)"},
        {"SET_SEARCH_WINDOW_POSITION_PERCENTS", OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS, 2, 2,
         "X Y: the same in percent"},
        {"CHANGE_RECT_SIZE", OstrelCommand::CHANGE_RECT_SIZE, 2, 2, "DW DH: grow the rectangle by (DW, DH) pixels"},
    };
    return names;
}

const std::vector<ParamName>& paramNames() {
    // The accepted values come from the configuration table, so that a changed range shows here too.
    const auto range = [](OstrelParam id) {
        // The pointer is used at once, so an identifier passed to range must have an entry in the
        // configuration table. LOST_MODE_OPTION and RESERVED_PARAM carry fixed texts and do not go
        // through it.
        const config::ConfigParameter* p = config::configParameter(id);
        return p->isFlag() ? std::string("0 or 1") : config::rangeText(*p->range);
    };
    // Initialised once, at the first call, so the range texts are put together a single time and
    // then reused.
    static const std::vector<ParamName> names = {
        {"SEARCH_WINDOW_WIDTH", OstrelParam::SEARCH_WINDOW_WIDTH, range(OstrelParam::SEARCH_WINDOW_WIDTH)},
        {"SEARCH_WINDOW_HEIGHT", OstrelParam::SEARCH_WINDOW_HEIGHT, range(OstrelParam::SEARCH_WINDOW_HEIGHT)},
        {"RECT_WIDTH", OstrelParam::RECT_WIDTH, range(OstrelParam::RECT_WIDTH)},
        {"RECT_HEIGHT", OstrelParam::RECT_HEIGHT, range(OstrelParam::RECT_HEIGHT)},
        {"LOST_MODE_OPTION", OstrelParam::LOST_MODE_OPTION, "0 stay, 1 coast inside the frame, 2 coast"},
        {"FRAME_BUFFER_SIZE", OstrelParam::FRAME_BUFFER_SIZE, range(OstrelParam::FRAME_BUFFER_SIZE) + " frames in the ring"},
        {"MAX_FRAMES_IN_LOST_MODE", OstrelParam::MAX_FRAMES_IN_LOST_MODE,
         range(OstrelParam::MAX_FRAMES_IN_LOST_MODE) + " LOST frames before the track is dropped"},
        {"RECT_AUTO_SIZE", OstrelParam::RECT_AUTO_SIZE, range(OstrelParam::RECT_AUTO_SIZE)},
        {"RECT_AUTO_POSITION", OstrelParam::RECT_AUTO_POSITION, range(OstrelParam::RECT_AUTO_POSITION)},
        {"MULTIPLE_THREADS", OstrelParam::MULTIPLE_THREADS, range(OstrelParam::MULTIPLE_THREADS)},
        {"NUM_CHANNELS", OstrelParam::NUM_CHANNELS, range(OstrelParam::NUM_CHANNELS)},
        {"RESERVED_PARAM", OstrelParam::RESERVED_PARAM, "not interpreted"},
    };
    return names;
}

const CommandName* findCommand(const std::string& name) {
    const std::string key = canonical(name);
    for (const CommandName& c : commandNames()) {
        // Compares the text, not the pointers, and the whole of it: "capture" finds CAPTURE and
        // never CAPTURE_PERCENTS.
        if (key == c.name) return &c;
    }
    return nullptr;
}

// Returns a pointer that the table owns and the caller must not delete; null means the name is
// unknown, as an empty one is.
const ParamName* findParam(const std::string& name) {
    const std::string key = canonical(name);
    // Has to be a reference: the address of a loop copy would be dead once the function returns.
    for (const ParamName& p : paramNames()) {
        if (key == p.name) return &p;
    }
    return nullptr;
}

}  // namespace remote
}  // namespace mq
