// The table of configuration fields against the two places that describe it to callers: the
// engine's initial record and the record-field descriptions the Python binding shows.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/LumoCore.h"
#include "engine/support/ConfigFields.h"
#include "facade/Orvalis.h"
#include "ostrel/ParamsFields.h"
#include "tests/support/EngineState.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;

// The joining word tells the two kinds of field apart: an endsOnly field with low 128 and high 256
// reads "128 or 256", while any other field with those ends reads "128 to 256".
std::string describedRange(const detail::ConfigField& field) {
    const char* between = field.endsOnly ? " or " : " to ";
    return std::to_string(field.low) + between + std::to_string(field.high);
}

std::string descriptionOf(const char* name) {
// The field list expands this into one comparison per field. #field turns the identifier itself
// into the text compared, so a name passed in must spell the record member exactly.
#define ORVALIS_DESCRIPTION(field, doc) \
    if (std::strcmp(name, #field) == 0) return doc;
    ORVALIS_PARAMS_FIELDS(ORVALIS_DESCRIPTION)
#undef ORVALIS_DESCRIPTION
    return "";
}

// The member pointer lets one loop read the matching value out of any record. It fits int32_t
// members only, so a bool field cannot be listed here.
struct FieldCase {
    const char* name;
    detail::ConfigField field;
    int32_t OstrelParams::*member;
    bool describedAsRange;  // otherwise the description names each value
};

// Width and height share one ConfigField, so each pair must keep the same range and fallback.
// lostModeOption is marked false, which leaves it out of the description test but not out of the
// fallback test.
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
        EXPECT_EQ(EngineState::record(core).*fc.member, fc.field.fallback);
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
    // 192 lies between the two accepted sides, so a plain low-to-high comparison would wrongly let
    // it through.
    EXPECT_FALSE(detail::kSearchWindowSide.accepts(192));
    EXPECT_TRUE(detail::kRectSide.accepts(100));
    // The low 32 bits of this value are 128, so narrowing it to int32_t before the check would
    // hide the overflow. The comparison has to be made in 64 bits.
    EXPECT_FALSE(detail::kRectSide.accepts(int64_t{128} + (int64_t{1} << 32)));
    // 15 is refused, so the replacement 72 comes back instead of the nearest accepted value.
    EXPECT_EQ(detail::kRectSide.acceptedOr(15), 72);
}

// A value the parameter takes that a new tracker does not hold.
int32_t otherAcceptedValue(const detail::ConfigParameter& field) {
    // Flags are answered before the range pointer is dereferenced, and the loops below keep the
    // same order. 1 is a changed value only for a flag that starts at 0.
    if (field.isFlag()) return 1;
    const detail::ConfigField& range = *field.range;
    // Only two values are accepted here, so low + 1 would be refused. With ends 128 and 256 and a
    // fallback of 256, the result is 128.
    if (range.endsOnly) return range.fallback == range.low ? range.high : range.low;
    return range.fallback == range.low ? range.low + 1 : range.low;
}

// Every entry's identifier, member and range agree: a value set through its identifier is read
// back through getParam and the record's member, and one outside the range is dropped.
TEST(ConfigFields, EachParameterReachesItsOwnMember) {
    for (const detail::ConfigParameter& field : detail::kConfigParameters) {
        SCOPED_TRACE(field.name);
        // A fresh tracker for each entry keeps a value set for one parameter from affecting the
        // check of the next.
        Orvalis tracker;
        ASSERT_TRUE(tracker.initOstrel(frontEndParams()));
        const int32_t value = otherAcceptedValue(field);
        ASSERT_TRUE(tracker.setParam(field.id, static_cast<float>(value)));
        // The value is read back only after a frame has been processed, so the check holds whether
        // setParam applies it at once or leaves it for the next frame.
        video::Frame frame(320, 240, video::Fourcc::GRAY);
        ASSERT_TRUE(tracker.processFrame(frame));
        EXPECT_EQ(tracker.getParam(field.id), static_cast<float>(value));
        OstrelParams record;
        tracker.getParams(record);
        EXPECT_EQ(field.read(record), value);
        if (field.isFlag()) continue;
        // setParam still returns true for a value just above the range, so its result does not
        // show that the value was taken. The earlier value is not the fallback, so the read below
        // tells a dropped value from one reset to the fallback.
        ASSERT_TRUE(tracker.setParam(field.id, static_cast<float>(field.range->high + 1)));
        ASSERT_TRUE(tracker.processFrame(frame));
        EXPECT_EQ(tracker.getParam(field.id), static_cast<float>(value));
    }
}

// initOstrel takes each accepted value and replaces each other one by the fallback.
TEST(ConfigFields, InitTakesAcceptedValuesAndFallsBackOnOthers) {
    for (const detail::ConfigParameter& field : detail::kConfigParameters) {
        if (field.isFlag()) continue;
        SCOPED_TRACE(field.name);
        Orvalis tracker;
        OstrelParams given = frontEndParams();
        field.write(given, otherAcceptedValue(field));
        tracker.initOstrel(given);
        EXPECT_EQ(tracker.getParam(field.id), static_cast<float>(otherAcceptedValue(field)));
        // The second initOstrel runs on the same tracker, which now holds a value other than the
        // fallback. Reading the fallback afterwards therefore cannot be a leftover from the first
        // call.
        field.write(given, field.range->low - 1);
        tracker.initOstrel(given);
        EXPECT_EQ(tracker.getParam(field.id), static_cast<float>(field.fallback()));
    }
}

// The front ends start from the record defaults with a new tracker's ring and lost-frame count.
TEST(ConfigFields, FrontEndParamsAreTheRecordWithANewTrackersConfiguration) {
    OstrelParams expected;
    expected.frameBufferSize = 2;
    expected.maxFramesInLostMode = 256;
    uint8_t want[kRecordMessageSize];
    uint8_t got[kRecordMessageSize];
    int wantSize = 0;
    int gotSize = 0;
    ASSERT_TRUE(expected.encode(want, kRecordMessageSize, wantSize));
    ASSERT_TRUE(frontEndParams().encode(got, kRecordMessageSize, gotSize));
    // The sizes must match before memcmp, which reads wantSize bytes from both buffers and would
    // otherwise compare bytes that encode never wrote.
    ASSERT_EQ(gotSize, wantSize);
    EXPECT_EQ(std::memcmp(got, want, static_cast<std::size_t>(wantSize)), 0);
    LumoCore core;
    for (const detail::ConfigParameter& field : detail::kConfigParameters) {
        EXPECT_EQ(field.read(EngineState::record(core)), field.read(frontEndParams())) << field.name;
    }
}

std::string documentText(const char* name) {
    // A file that cannot be opened raises no error here and yields empty text, so callers must
    // notice that themselves.
    std::ifstream file(std::string(ORVALIS_SOURCE_DIR) + "/docs/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The row of the element's property table that names `property`.
std::string propertyRow(const std::string& document, const std::string& property) {
    std::istringstream lines(document);
    std::string line;
    while (std::getline(lines, line)) {
        // The search for " | " skips the bar that opens the row, because no space precedes it: "|
        // `a` | integer |" gives "| `a`". The backticks around the property keep a name from
        // matching a longer one that contains it.
        const std::string firstCell = line.substr(0, line.find(" | "));
        if (line.rfind("| ", 0) == 0 && firstCell.find("`" + property + "`") != std::string::npos) return line;
    }
    return "";
}

// docs/gstreamer.md states each configuration property's range and default as the table has them.
TEST(ConfigFields, TheElementsDocumentStatesTheTable) {
    const std::string document = documentText("gstreamer.md");
    ASSERT_FALSE(document.empty());
    const OstrelParams defaults = frontEndParams();
    for (const detail::ConfigParameter& field : detail::kConfigParameters) {
        SCOPED_TRACE(field.property);
        const std::string row = propertyRow(document, field.property);
        ASSERT_FALSE(row.empty());
        if (field.isFlag()) {
            EXPECT_NE(row.find(std::string("| boolean | ") + (field.read(defaults) != 0 ? "true" : "false") + " |"),
                      std::string::npos)
                << row;
        } else if (field.id == OstrelParam::LOST_MODE_OPTION) {
            // For this option only the range text is looked for, anywhere in the row; its default
            // is not compared.
            EXPECT_NE(row.find(detail::rangeText(*field.range)), std::string::npos) << row;
        } else {
            // The bars on both sides make each cell match whole, so a default of 2 is not found
            // inside 256.
            EXPECT_NE(row.find("| " + detail::rangeText(*field.range) + " | " + std::to_string(field.read(defaults)) + " |"),
                      std::string::npos)
                << row;
        }
    }
}

// docs/python.md lists the ranges Python checks, grouped as the binding's own text groups them.
TEST(ConfigFields, ThePythonDocumentStatesTheRanges) {
    std::string groups;
    std::string names;
    const detail::ConfigParameter* previous = nullptr;
    // Ends the current group by appending its names and their shared range to groups. It reads the
    // range from previous, so it must run before previous moves on to the next field.
    const auto close = [&] {
        if (previous == nullptr) return;
        groups += (groups.empty() ? "" : "; ") + names + " " + detail::rangeText(*previous->range);
        names.clear();
    };
    for (const detail::ConfigParameter& field : detail::kConfigParameters) {
        if (field.isFlag()) continue;
        // Only neighbours in the table are merged. Fields A and B with range R followed by C with
        // range S give "`A`, `B` R; `C` S", so reordering the table changes the expected text. A
        // skipped flag does not split a group.
        if (previous != nullptr && detail::rangeText(*previous->range) != detail::rangeText(*field.range)) close();
        names += (names.empty() ? "`" : ", `") + std::string(field.name) + "`";
        previous = &field;
    }
    // The loop closes a group only when the range changes, so the last one is still open here.
    close();
    std::istringstream words(documentText("python.md"));
    std::string flowing;
    // Joining the words with single spaces removes line breaks and indentation, so the document
    // may wrap the list anywhere between words.
    for (std::string word; words >> word;) flowing += (flowing.empty() ? "" : " ") + word;
    EXPECT_NE(flowing.find(groups), std::string::npos) << groups;
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
