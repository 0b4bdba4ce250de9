#include "remote/RecordFields.h"

#include <cstdio>

namespace mq {
namespace remote {

namespace {

using ostrel::OstrelParams;
using ostrel::OstrelParamsMask;

// The record's fields in message order, with the member each name stands for.
#define ORVALIS_RECORD_FIELDS(X)                                                                             \
    X(mode) X(rectX) X(rectY) X(rectWidth) X(rectHeight) X(objectX) X(objectY) X(objectWidth) X(objectHeight) \
    X(lostModeFrameCounter) X(frameCounter) X(frameWidth) X(frameHeight) X(searchWindowWidth)                 \
    X(searchWindowHeight) X(searchWindowX) X(searchWindowY) X(lostModeOption) X(frameBufferSize)              \
    X(maxFramesInLostMode) X(trackingBufferIndex) X(frameBufferIndex) X(velX) X(velY) X(correlation)          \
    X(rectAutoSize) X(rectAutoPosition) X(multipleThreads) X(numChannels) X(reservedParam)                    \
    X(processingTimeMks) X(custom1) X(custom2) X(custom3)

#define ORVALIS_NAME(name) #name,
constexpr const char* kNames[kRecordFieldCount] = {ORVALIS_RECORD_FIELDS(ORVALIS_NAME)};
#undef ORVALIS_NAME

#define ORVALIS_FLAG(name) &OstrelParamsMask::name,
constexpr bool OstrelParamsMask::*kFlags[kRecordFieldCount] = {ORVALIS_RECORD_FIELDS(ORVALIS_FLAG)};
#undef ORVALIS_FLAG

std::string text(bool value) { return value ? "1" : "0"; }
std::string text(uint32_t value) { return std::to_string(value); }
std::string text(int32_t value) { return std::to_string(value); }
std::string text(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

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

bool& maskFlag(OstrelParamsMask& mask, int index) { return mask.*kFlags[index]; }
bool maskFlag(const OstrelParamsMask& mask, int index) { return mask.*kFlags[index]; }

std::string formatRecordField(const OstrelParams& record, int index) {
    if (index == 0) return modeText(record.mode);
    int i = 0;
    std::string out;
#define ORVALIS_FORMAT(name) \
    if (i++ == index) out = text(record.name);
    ORVALIS_RECORD_FIELDS(ORVALIS_FORMAT)
#undef ORVALIS_FORMAT
    return out;
}

#undef ORVALIS_RECORD_FIELDS

}  // namespace remote
}  // namespace mq
