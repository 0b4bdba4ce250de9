/*
 * Gives access to the tracker's record fields by index: name, mask flag and value as text. The
 * tables and the formatter expand the same field list, so an index means the same field in each.
 */
#include "remote/RecordFields.h"

#include <cstdio>

#include "ostrel/ParamsFields.h"

namespace mq {
namespace remote {

namespace {

using ostrel::OstrelParams;
using ostrel::OstrelParamsMask;

#define ORVALIS_NAME(name, doc) #name,
constexpr const char* kNames[kRecordFieldCount] = {ORVALIS_PARAMS_FIELDS(ORVALIS_NAME)};
#undef ORVALIS_NAME

#define ORVALIS_FLAG(name, doc) &OstrelParamsMask::name,
// Pointers to members let an index select a flag; a listed field without a matching bool in the
// mask does not compile.
constexpr bool OstrelParamsMask::*kFlags[kRecordFieldCount] = {ORVALIS_PARAMS_FIELDS(ORVALIS_FLAG)};
#undef ORVALIS_FLAG

std::string text(bool value) { return value ? "1" : "0"; }
std::string text(uint32_t value) { return std::to_string(value); }
std::string text(int32_t value) { return std::to_string(value); }
// %g keeps six significant digits, so 0.123456789 becomes "0.123457".
std::string text(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

// Modes from 5 up are printed as numbers.
std::string modeText(uint32_t mode) {
    static const char* const kModes[] = {"FREE", "TRACKING", "LOST", "INERTIAL", "STATIC"};
    return mode < 5 ? kModes[mode] : std::to_string(mode);
}

}  // namespace

const char* recordFieldName(int index) { return index >= 0 && index < kRecordFieldCount ? kNames[index] : ""; }

int recordFieldIndex(const std::string& name) {
    for (int i = 0; i < kRecordFieldCount; ++i) {
        if (name == kNames[i]) return i;
    }
    return -1;
}

// The index is not checked here; it must lie from 0 to kRecordFieldCount - 1.
bool& maskFlag(OstrelParamsMask& mask, int index) { return mask.*kFlags[index]; }
bool maskFlag(const OstrelParamsMask& mask, int index) { return mask.*kFlags[index]; }

// Index 0 must be mode, which is shown by name. For others, each expanded line advances i and the
// field's type picks the text overload; an index out of range gives an empty string.
std::string formatRecordField(const OstrelParams& record, int index) {
    if (index == 0) return modeText(record.mode);
    int i = 0;
    std::string out;
#define ORVALIS_FORMAT(name, doc) \
    if (i++ == index) out = text(record.name);
    ORVALIS_PARAMS_FIELDS(ORVALIS_FORMAT)
#undef ORVALIS_FORMAT
    return out;
}

}  // namespace remote
}  // namespace mq
