#include "ParamsChecks.h"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/support/FloatToInt.h"
#include "engine/support/ParameterRanges.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::ostrel::detail::ValueRange;
namespace ranges = mq::ostrel::detail;

namespace {

struct CheckedField {
    const char* name;
    OstrelParam id;
    int32_t OstrelParams::*field;
    bool windowSide;  // 128 or 256 instead of a range
    ValueRange range;
};

constexpr ValueRange kNoRange{0, 0};

const CheckedField kCheckedFields[] = {
    {"searchWindowWidth", OstrelParam::SEARCH_WINDOW_WIDTH, &OstrelParams::searchWindowWidth, true, kNoRange},
    {"searchWindowHeight", OstrelParam::SEARCH_WINDOW_HEIGHT, &OstrelParams::searchWindowHeight, true, kNoRange},
    {"rectWidth", OstrelParam::RECT_WIDTH, &OstrelParams::rectWidth, false, ranges::kRectSideRange},
    {"rectHeight", OstrelParam::RECT_HEIGHT, &OstrelParams::rectHeight, false, ranges::kRectSideRange},
    {"lostModeOption", OstrelParam::LOST_MODE_OPTION, &OstrelParams::lostModeOption, false,
     ranges::kLostModeOptionRange},
    {"frameBufferSize", OstrelParam::FRAME_BUFFER_SIZE, &OstrelParams::frameBufferSize, false,
     ranges::kFrameBufferSizeRange},
    {"maxFramesInLostMode", OstrelParam::MAX_FRAMES_IN_LOST_MODE, &OstrelParams::maxFramesInLostMode, false,
     ranges::kMaxFramesInLostModeRange},
    {"numChannels", OstrelParam::NUM_CHANNELS, &OstrelParams::numChannels, false, ranges::kNumChannelsRange},
};

bool holds(const CheckedField& field, long long value) {
    if (field.windowSide) return value >= INT32_MIN && value <= INT32_MAX && ranges::isWindowSide(static_cast<int32_t>(value));
    return field.range.holds(value);
}

std::string allowed(const CheckedField& field) {
    if (field.windowSide) return "128 or 256";
    return std::to_string(field.range.low) + " to " + std::to_string(field.range.high);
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
        if (std::strcmp(field.name, name) == 0 && !holds(field, value)) refuse("Params: ", field, std::to_string(value));
    }
}

void checkParamValue(OstrelParam id, float value) {
    for (const CheckedField& field : kCheckedFields) {
        if (field.id != id || holds(field, ranges::saturateToInt(value))) continue;
        std::ostringstream text;
        text << value;
        refuse("set_param: ", field, text.str());
    }
}

}  // namespace orvalis_python
