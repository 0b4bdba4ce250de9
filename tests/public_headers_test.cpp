// Built against the library target alone, as a project that adds this tree with add_subdirectory
// would: the public headers are reachable and complete on their own, the internal ones are not.

#include <gtest/gtest.h>

#include "engine/CaptureFit.h"
#include "engine/LumoTracker.h"
#include "facade/Orvalis.h"
#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

#if __has_include("engine/LumoCore.h") || __has_include("engine/support/FloatToInt.h") || \
    __has_include("engine/fourier/FourierTransform.h") || __has_include("video/FrameFormat.h") || \
    __has_include("ostrel/MessageVersion.h")
#error "an internal header is reachable through the library's include path"
#endif

namespace {

TEST(PublicHeaders, TrackAFrameThroughTheFacadeAlone) {
    mq::ostrel::Orvalis tracker;
    mq::ostrel::OstrelParams params;
    EXPECT_TRUE(tracker.initOstrel(params));
    mq::video::Frame frame(320, 240, mq::video::Fourcc::GRAY);
    EXPECT_TRUE(tracker.processFrame(frame));
    EXPECT_EQ(mq::ostrel::LumoTracker::getVersion(), ORVALIS_PROJECT_VERSION);
}

TEST(PublicHeaders, ATrackerSetThroughItsHeaderAlone) {
    mq::ostrel::TrackerSet objects;
    const mq::ostrel::AddResult added = objects.add({100, 80, 40, 40});
    ASSERT_TRUE(added) << added.error;
    mq::video::Frame frame(320, 240, mq::video::Fourcc::GRAY);
    EXPECT_TRUE(objects.process(frame));
    mq::ostrel::OstrelParams record;
    EXPECT_TRUE(objects.params(added.id, record));
    EXPECT_EQ(record.frameWidth, 320);
}

// The mode's name, from the enum or from a record's value, as applications print it.
TEST(PublicHeaders, NamesEveryModeAndNoOther) {
    using mq::ostrel::OstrelMode;
    const std::pair<uint32_t, const char*> names[] = {{0, "FREE"},     {1, "TRACKING"}, {2, "LOST"},
                                                      {3, "INERTIAL"}, {4, "STATIC"},   {5, "UNKNOWN"},
                                                      {0xFFFFFFFFu, "UNKNOWN"}};
    for (const auto& [value, name] : names) EXPECT_STREQ(mq::ostrel::modeName(static_cast<OstrelMode>(value)), name);
    EXPECT_STREQ(mq::ostrel::modeName(OstrelMode::LOST), "LOST");
}

// The sizes beside the codecs are the lengths the codecs write.
TEST(PublicHeaders, MessageSizesAreWhatTheCodecsWrite) {
    using namespace mq::ostrel;
    uint8_t buffer[kRecordMessageSize] = {};
    int size = 0;
    Ostrel::encodeSetParamCommand(buffer, size, OstrelParam::RECT_WIDTH, 40.0f);
    EXPECT_EQ(size, kSetParamMessageSize);
    Ostrel::encodeCommand(buffer, size, OstrelCommand::CAPTURE, 10.0f, 20.0f);
    EXPECT_EQ(size, kCommandMessageSize);
    const OstrelParams record;
    EXPECT_TRUE(record.encode(buffer, kRecordMessageSize, size));
    EXPECT_EQ(size, kRecordMessageSize);
    EXPECT_FALSE(record.encode(buffer, kRecordMessageSize - 1, size));
}

// captureFits says what the engine does: a capture starts a track exactly at the centres it allows.
TEST(PublicHeaders, CaptureFitsWhereTheEngineStartsATrack) {
    using namespace mq::ostrel;
    OstrelParams params;
    params.rectWidth = 40;
    params.rectHeight = 30;
    params.frameWidth = 320;
    params.frameHeight = 240;
    const CaptureCentres centres = captureCentres(40, 30, 320, 240);
    EXPECT_EQ(centres.firstX, 20 + kCaptureMargin);
    EXPECT_EQ(centres.lastY, 239 - kCaptureMargin - 15);
    // The narrowest frame that takes the rectangle has one centre; a pixel less, none.
    const CaptureCentres narrowest = captureCentres(40, 30, 2 * (20 + kCaptureMargin) + 1, 240);
    EXPECT_EQ(narrowest.firstX, narrowest.lastX);
    EXPECT_TRUE(captureCentres(40, 30, 2 * (20 + kCaptureMargin), 240).none());
    const struct {
        int64_t x, y;
    } points[] = {{centres.firstX, 120},     {centres.firstX - 1, 120}, {centres.lastX, 120},
                  {centres.lastX + 1, 120},  {160, centres.firstY},     {160, centres.firstY - 1},
                  {160, centres.lastY},      {160, centres.lastY + 1}};
    for (const auto& point : points) {
        Orvalis tracker;
        tracker.initOstrel(params);
        mq::video::Frame frame(320, 240, mq::video::Fourcc::GRAY);
        tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(point.x), static_cast<float>(point.y));
        ASSERT_TRUE(tracker.processFrame(frame));
        OstrelParams record;
        tracker.getParams(record);
        EXPECT_EQ(record.mode == static_cast<uint32_t>(OstrelMode::TRACKING), captureFits(params, point.x, point.y))
            << point.x << ", " << point.y;
    }
}

}  // namespace
