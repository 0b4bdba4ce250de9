// The table of configuration fields against the two places that describe it to callers: the
// engine's initial record and the record-field descriptions the Python binding shows.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/LumoCore.h"
#include "engine/support/ConfigFields.h"
#include "ostrel/ParamsFields.h"
#include "tests/support/EngineState.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::record;

std::string describedRange(const detail::ConfigField& field) {
    const char* between = field.endsOnly ? " or " : " to ";
    return std::to_string(field.low) + between + std::to_string(field.high);
}

std::string descriptionOf(const char* name) {
#define ORVALIS_DESCRIPTION(field, doc) \
    if (std::strcmp(name, #field) == 0) return doc;
    ORVALIS_PARAMS_FIELDS(ORVALIS_DESCRIPTION)
#undef ORVALIS_DESCRIPTION
    return "";
}

struct FieldCase {
    const char* name;
    detail::ConfigField field;
    int32_t OstrelParams::*member;
    bool describedAsRange;  // otherwise the description names each value
};

const FieldCase kFieldCases[] = {
    {"searchWindowWidth", detail::kSearchWindowSide, &OstrelParams::searchWindowWidth, true},
    {"searchWindowHeight", detail::kSearchWindowSide, &OstrelParams::searchWindowHeight, true},
    {"rectWidth", detail::kRectSide, &OstrelParams::rectWidth, true},
    {"rectHeight", detail::kRectSide, &OstrelParams::rectHeight, true},
    {"lostModeOption", detail::kLostModeOption, &OstrelParams::lostModeOption, false},
    {"frameBufferSize", detail::kFrameBufferSize, &OstrelParams::frameBufferSize, true},
    {"maxFramesInLostMode", detail::kMaxFramesInLostMode, &OstrelParams::maxFramesInLostMode, true},
    {"numChannels", detail::kNumChannels, &OstrelParams::numChannels, true},
};

TEST(ConfigFields, EachFallbackIsAcceptedAndIsTheNewEnginesValue) {
    LumoCore core;
    for (const FieldCase& fc : kFieldCases) {
        SCOPED_TRACE(fc.name);
        EXPECT_TRUE(fc.field.accepts(fc.field.fallback));
        EXPECT_EQ(record(core).*fc.member, fc.field.fallback);
    }
}

TEST(ConfigFields, DescriptionsStateTheAcceptedValues) {
    for (const FieldCase& fc : kFieldCases) {
        SCOPED_TRACE(fc.name);
        if (!fc.describedAsRange) continue;
        EXPECT_NE(descriptionOf(fc.name).find(describedRange(fc.field)), std::string::npos)
            << descriptionOf(fc.name);
    }
}

TEST(ConfigFields, OnlyTheEndsOfAWindowSideAreAccepted) {
    EXPECT_TRUE(detail::kSearchWindowSide.accepts(128));
    EXPECT_TRUE(detail::kSearchWindowSide.accepts(256));
    EXPECT_FALSE(detail::kSearchWindowSide.accepts(192));
    EXPECT_TRUE(detail::kRectSide.accepts(100));
    EXPECT_FALSE(detail::kRectSide.accepts(int64_t{128} + (int64_t{1} << 32)));
    EXPECT_EQ(detail::kRectSide.acceptedOr(15), 72);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
