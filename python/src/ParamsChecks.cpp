/*
 * Checks configuration values against the engine's ranges and raises a ValueError that names the
 * field, the range and the value. One table drives everything: a whole record is checked through
 * member pointers, a single attribute by its name and a set_param call by its identifier. The same
 * table produces the ranges text for docstrings, so messages and documentation agree.
 */
#include "ParamsChecks.h"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/support/FloatToInt.h"
#include "engine/support/ConfigFields.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::ostrel::detail::ConfigField;
namespace config = mq::ostrel::detail;

namespace {

// One row serves three lookups: `name` for keywords and messages, `id` for set_param and `field`
// for reading the value out of a record.
struct CheckedField {
    const char* name;
    OstrelParam id;
    int32_t OstrelParams::*field;
    ConfigField accepted;
};

// Row order matters: `checkConfiguration` reports the first bad field in this order, and
// `rangesText` merges only neighbouring rows with equal ranges, so fields sharing a range should
// stay adjacent.
const CheckedField kCheckedFields[] = {
    {"searchWindowWidth", OstrelParam::SEARCH_WINDOW_WIDTH, &OstrelParams::searchWindowWidth, config::kSearchWindowSide},
    {"searchWindowHeight", OstrelParam::SEARCH_WINDOW_HEIGHT, &OstrelParams::searchWindowHeight, config::kSearchWindowSide},
    {"rectWidth", OstrelParam::RECT_WIDTH, &OstrelParams::rectWidth, config::kRectSide},
    {"rectHeight", OstrelParam::RECT_HEIGHT, &OstrelParams::rectHeight, config::kRectSide},
    {"lostModeOption", OstrelParam::LOST_MODE_OPTION, &OstrelParams::lostModeOption, config::kLostModeOption},
    {"frameBufferSize", OstrelParam::FRAME_BUFFER_SIZE, &OstrelParams::frameBufferSize,
     config::kFrameBufferSize},
    {"maxFramesInLostMode", OstrelParam::MAX_FRAMES_IN_LOST_MODE, &OstrelParams::maxFramesInLostMode,
     config::kMaxFramesInLostMode},
    {"numChannels", OstrelParam::NUM_CHANNELS, &OstrelParams::numChannels, config::kNumChannels},
};

bool holds(const CheckedField& field, long long value) {
    return field.accepted.accepts(static_cast<int64_t>(value));
}

// With `endsOnly` just the two ends are valid: 128 and 256 would read "128 or 256", while a
// continuous range reads "128 to 256".
std::string allowed(const CheckedField& field) {
    const char* between = field.accepted.endsOnly ? " or " : " to ";
    return std::to_string(field.accepted.low) + between + std::to_string(field.accepted.high);
}

[[noreturn]] void refuse(const std::string& context, const CheckedField& field, const std::string& value) {
    throw py::value_error(context + field.name + " must be " + allowed(field) + ", got " + value);
}

}  // namespace

std::string rangesText() {
    std::string text;
    std::string names;
    for (std::size_t i = 0; i < std::size(kCheckedFields); ++i) {
        const CheckedField& field = kCheckedFields[i];
        names += (names.empty() ? "" : ", ") + std::string(field.name);
        const bool last = i + 1 == std::size(kCheckedFields);
        // Names pile up until the next row has a different range; then the group is written and
        // cleared. `last` is tested first, which keeps the look at row i + 1 inside the table and
        // flushes the final group.
        if (last || allowed(kCheckedFields[i + 1]) != allowed(field)) {
            text += (text.empty() ? "" : "; ") + names + " " + allowed(field);
            names.clear();
        }
    }
    return text;
}

void checkConfiguration(const OstrelParams& params, const char* context) {
    for (const CheckedField& field : kCheckedFields) {
        const int32_t value = params.*field.field;
        if (!holds(field, value)) refuse(std::string(context) + ": ", field, std::to_string(value));
    }
}

void checkField(const char* name, long long value) {
    for (const CheckedField& field : kCheckedFields) {
        // A name that is not in the table matches no row and is accepted silently, so callers may
        // pass any integer field.
        if (std::strcmp(field.name, name) == 0 && !holds(field, value)) refuse("Params: ", field, std::to_string(value));
    }
}

void checkParamValue(OstrelParam id, float value) {
    for (const CheckedField& field : kCheckedFields) {
        // The range is tested on the integer the tracker would use, so 64.9 is judged as 64. A row
        // for another identifier is skipped, and an identifier without a row is accepted.
        if (field.id != id || holds(field, config::saturateToInt(value))) continue;
        std::ostringstream text;
        // The message shows the value as the caller gave it, before truncation; the stream prints
        // 64.9 where `std::to_string` would print 64.900000.
        text << value;
        refuse("set_param: ", field, text.str());
    }
}

}  // namespace orvalis_python
