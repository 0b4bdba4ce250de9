// Why a capture fails: the reason derived from the published record, and the tracker that keeps
// it for after the frame, checked against what the engine actually does.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "facade/CaptureRefusal.h"
#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace {

using mq::ostrel::captureRefusalReason;
using mq::ostrel::ExplainingOrvalis;
using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;

/// What a capture meets on a 640 x 480 frame with a 72 x 72 rectangle at (20, 200) and a
/// ring of 4.
OstrelParams record640() {
    // A side of 72 has a half of 36; with the margin of 2 the lowest allowed centre is 38 on both
    // axes. The highest is 640 - 38 - 1 = 601 for x and 480 - 38 - 1 = 441 for y.
    OstrelParams record;
    record.frameWidth = 640;
    record.frameHeight = 480;
    record.rectWidth = 72;
    record.rectHeight = 72;
    record.frameBufferSize = 4;
    // Left of the limit 38 on purpose: a capture that falls back to the rectangle's own centre is
    // then refused by 38 - 20 = 18 pixels, which shows that the fallback was taken.
    record.rectX = 20;
    record.rectY = 200;
    return record;
}

struct ReasonCase {
    const char* name;
    float x, y;
    bool percents;
    float slot;
    const char* expected;  ///< "" when the capture fits; else a part of the reason
};

class CaptureRefusalReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(CaptureRefusalReason, NamesTheEdgeTheMarginAndTheAllowedCentres) {
    const ReasonCase& c = GetParam();
    const std::string reason = captureRefusalReason(record640(), c.x, c.y, c.percents, c.slot);
    // Every string contains the empty string, so a search would pass for any reason; a fitting
    // capture needs the exact comparison.
    if (std::string(c.expected).empty()) {
        EXPECT_EQ(reason, "");
    } else {
        EXPECT_NE(reason.find(c.expected), std::string::npos) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureRefusalReason,
    ::testing::Values(
        ReasonCase{"LeftLimit", 38, 240, false, -1, ""}, ReasonCase{"RightLimit", 601.9f, 441.9f, false, -1, ""},
        ReasonCase{"Left", 37, 240, false, -1, "lies 1 pixel too far left: it must stay 2 pixels inside every edge of "
                                             "the 640 x 480 frame, so its centre may lie at x 38 to 601 and y 38 to 441"},
        ReasonCase{"Right", 612, 240, false, -1, "72 x 72 rectangle centred at (612, 240) lies 11 pixels too far right"},
        ReasonCase{"Top", 320, 37.9f, false, -1, "1 pixel too far up"},
        ReasonCase{"Bottom", 320, 442, false, -1, "1 pixel too far down"},
        ReasonCase{"TwoSides", 700, 10, false, -1, "99 pixels too far right and 28 pixels too far up"},
        ReasonCase{"PercentsConverted", 99, 50, true, -1, "(633, 240) lies 32 pixels too far right"},
        ReasonCase{"PercentsFit", 50, 50, true, -1, ""},
        ReasonCase{"NegativeMeansTheRectangleCentre", -1, 5, false, -1, "(20, 200) lies 18 pixels too far left"},
        ReasonCase{"NegativePercentsMeanTheCentreToo", -1, 50, true, -1, "(20, 200)"},
        ReasonCase{"SlotBeyondTheRing", 320, 240, false, 4, "frame slot 4 is not in the ring of 4 frames: give 0 to 3"},
        ReasonCase{"SlotTruncated", 320, 240, false, 3.9f, ""},
        ReasonCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 5, false, -1, "not a number"},
        ReasonCase{"HugeIsRight", 3e9f, 240, false, -1, "too far right"}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// The smallest side is 72 + 2 * 2 + 1 = 77. At width 77 the lowest and highest allowed x are both
// 38, so exactly one centre fits; at 76 none does. A width of 0 gets its own message instead of a
// size comparison.
TEST(CaptureRefusalReasonTest, SaysWhenTheRectangleCannotFitAtAll) {
    OstrelParams record = record640();
    record.frameWidth = 76;
    EXPECT_NE(captureRefusalReason(record, 38, 240).find("needs a frame of at least 77 x 77"), std::string::npos);
    record.frameWidth = 77;
    EXPECT_EQ(captureRefusalReason(record, 38, 240), "");
    record.frameWidth = 0;
    EXPECT_NE(captureRefusalReason(record, 38, 240).find("no frame"), std::string::npos);
}

/// A grey frame of 640 x 480 with a textured patch, so that a capture has something to hold.
Frame greyFrame(uint32_t width = 640, uint32_t height = 480) {
    Frame frame(width, height, Fourcc::GRAY);
    // The unsigned product wraps modulo 2^32 and its top byte is kept, so neighbouring pixels
    // differ strongly (the first three are 0, 158 and 60) and every call yields the same picture.
    for (uint32_t i = 0; i < frame.size; ++i) frame.data[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    return frame;
}

// Each test gets a new tracker that has already accepted one 640 x 480 frame and holds no capture
// yet.
class ExplainingOrvalisTest : public ::testing::Test {
protected:
    void SetUp() override {
        OstrelParams params;
        // The current parameters are read first, so that only the two fields set below change and
        // the others keep the tracker's own values.
        tracker.getParams(params);
        params.frameBufferSize = 2;
        params.numChannels = 1;
        tracker.initOstrel(params);
        ASSERT_TRUE(tracker.processFrame(frame));
    }

    // Reads the mode afresh, because getParams fills a separate record that does not follow later
    // frames.
    uint32_t mode() {
        OstrelParams params;
        tracker.getParams(params);
        return params.mode;
    }

    ExplainingOrvalis tracker;
    Frame frame = greyFrame();
};

// The reason is empty exactly when the engine starts a track, on both sides of every limit.
TEST_F(ExplainingOrvalisTest, AgreesWithTheEngineAtEveryLimit) {
    // Neighbouring points straddle each limit of the 72 x 72 rectangle, 37 and 38 or 601 and 602
    // for x, 37 and 38 or 441 and 442 for y; the last two lie in the frame's corners. No outcome
    // is written down here: the engine's mode decides what the reason must agree with.
    const float points[][2] = {{37, 240}, {38, 240}, {601, 240}, {602, 240}, {320, 37},
                               {320, 38}, {320, 441}, {320, 442}, {0, 0},    {639, 479}};
    for (const auto& p : points) {
        SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1]);
        ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, p[0], p[1], -1.0f));
        ASSERT_TRUE(tracker.processFrame(frame));
        const bool started = mode() == static_cast<uint32_t>(OstrelMode::TRACKING);
        // Tests both directions: a refused capture without a reason fails, and so does a reason
        // for a capture that started.
        EXPECT_EQ(tracker.lastRefusal().has_value(), !started);
        // Keeps a track started at this point from being carried into the check of the next one.
        tracker.executeCommand(OstrelCommand::RESET);
    }
}

TEST_F(ExplainingOrvalisTest, KeepsTheRefusedCommandUntilALaterCaptureStarts) {
    EXPECT_FALSE(tracker.lastRefusal().has_value());
    // 760 lies outside the frame altogether, 760 - 601 = 159 pixels past the last allowed centre,
    // while 303 is a valid y.
    tracker.executeCommand(OstrelCommand::CAPTURE, 760.0f, 303.0f, -1.0f);
    EXPECT_FALSE(tracker.lastRefusal().has_value()) << "judged before the frame that applies it";
    ASSERT_TRUE(tracker.processFrame(frame));
    ASSERT_TRUE(tracker.lastRefusal().has_value());
    // A copy, so the checks below do not depend on what the tracker holds later.
    const auto refusal = *tracker.lastRefusal();
    EXPECT_EQ(refusal.command, OstrelCommand::CAPTURE);
    EXPECT_EQ(refusal.arg1, 760.0f);
    EXPECT_EQ(refusal.arg2, 303.0f);
    EXPECT_NE(refusal.reason.find("159 pixels too far right"), std::string::npos) << refusal.reason;

    // Frames without a capture leave the explanation in place.
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_TRUE(tracker.lastRefusal().has_value());

    // Half of 640 x 480 is (320, 240), which fits, so the track starts and the old explanation is
    // cleared.
    tracker.executeCommand(OstrelCommand::CAPTURE_PERCENTS, 50.0f, 50.0f, -1.0f);
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_EQ(mode(), static_cast<uint32_t>(OstrelMode::TRACKING));
    EXPECT_FALSE(tracker.lastRefusal().has_value());
}

TEST_F(ExplainingOrvalisTest, JudgesTheLastCaptureOfAFrame) {
    // This capture alone would start a track; the second one, with y 470 beyond the limit of 441,
    // is the one that counts, for the mode as well as for the reason.
    tracker.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f);
    tracker.executeCommand(OstrelCommand::CAPTURE, 320.0f, 470.0f, -1.0f);
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_EQ(mode(), static_cast<uint32_t>(OstrelMode::FREE));
    ASSERT_TRUE(tracker.lastRefusal().has_value());
    EXPECT_NE(tracker.lastRefusal()->reason.find("too far down"), std::string::npos);
}

// A message decoded by the facade reaches the capture bookkeeping through the virtual call.
TEST_F(ExplainingOrvalisTest, ExplainsCapturesSentAsMessages) {
    uint8_t message[32];
    int size = 0;
    // The encoder sets size to the bytes it wrote, and that value, not the buffer's 32, goes to
    // the decoder. The refusal then follows from 38 - 10 = 28.
    Ostrel::encodeCommand(message, size, OstrelCommand::CAPTURE, 10.0f, 240.0f, -1.0f);
    ASSERT_TRUE(tracker.decodeAndExecuteCommand(message, size));
    ASSERT_TRUE(tracker.processFrame(frame));
    ASSERT_TRUE(tracker.lastRefusal().has_value());
    EXPECT_NE(tracker.lastRefusal()->reason.find("28 pixels too far left"), std::string::npos);
}

// A rejected frame applies no command, so the capture waits, and is judged, with the next frame;
// the frame it meets decides (here a smaller one).
TEST_F(ExplainingOrvalisTest, WaitsForTheFrameThatAppliesTheCapture) {
    // Fits a 640 x 480 frame, so a verdict reached now, from the last frame's size, would be
    // wrong.
    tracker.executeCommand(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f);
    Frame empty;
    EXPECT_FALSE(tracker.processFrame(empty));
    EXPECT_FALSE(tracker.lastRefusal().has_value());
    // On 320 x 240 the highest allowed centre is (281, 201), so the waiting capture at (320, 240)
    // is out on both axes.
    Frame small = greyFrame(320, 240);
    ASSERT_TRUE(tracker.processFrame(small));
    EXPECT_EQ(mode(), static_cast<uint32_t>(OstrelMode::FREE));
    ASSERT_TRUE(tracker.lastRefusal().has_value());
    EXPECT_NE(tracker.lastRefusal()->reason.find("of the 320 x 240 frame"), std::string::npos)
        << tracker.lastRefusal()->reason;
}

}  // namespace
