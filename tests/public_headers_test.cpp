// Built against the library target alone, as a project that adds this tree with add_subdirectory
// would: the public headers are reachable and complete on their own, the internal ones are not.

#include <gtest/gtest.h>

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

}  // namespace
