// Choosing, applying and undoing the scale at which a large or a small box is tracked.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bridge/BoxScale.h"

namespace {

using mq::bridge::BoxFit;
using mq::bridge::BoxScale;
using mq::bridge::fitBox;

TEST(BoxScaleTest, ChoosesTheLargestFactorThatFitsTheLongerSide) {
    struct Case {
        cv::Size2d box;
        double factor;
    };
    const Case cases[] = {{{128, 40}, 1.0}, {{16, 16}, 1.0}, {{200, 100}, 0.64}, {{100, 256}, 0.5}, {{720, 528}, 128.0 / 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.box);
        EXPECT_DOUBLE_EQ(BoxScale::factorFor(c.box), c.factor);
        EXPECT_LE(c.box.width * BoxScale::factorFor(c.box), 128.0 + 1e-9);
    }
    EXPECT_DOUBLE_EQ(BoxScale::factorFor({300, 90}, 100), 1.0 / 3.0);
}

// The factor a box is tracked at: large boxes scaled down as factorFor says, boxes whose part
// inside the margin is below 16 scaled up to 16 within the limits, the rest left at 1.
TEST(BoxScaleTest, ScalesSmallBoxesUpUntilThePartInsideIsSixteen) {
    struct Case {
        const char* why;
        cv::Size frame;
        cv::Rect2d box;
        double factor;
        cv::Rect rect;     ///< fitBox's rectangle at that factor
        bool holdsObject;  ///< the rectangle holds nothing but the object (not widened)
    };
    const Case cases[] = {
        {"fits", {320, 240}, {100, 100, 40, 80}, 1.0, {100, 100, 40, 80}, true},
        {"16 at the edge", {320, 240}, {0, 100, 18, 16}, 1.0, {2, 100, 16, 16}, true},
        {"above 128", {768, 576}, {400, 0, 300, 200}, 128.0 / 300, {171, 2, 128, 83}, true},
        {"below 16", {320, 240}, {150, 100, 10, 10}, 1.6, {240, 160, 16, 16}, true},
        {"below 16 in the corner", {320, 240}, {0, 0, 10, 12}, 1.8, {2, 2, 16, 20}, true},
        {"at the bottom right", {320, 240}, {312, 230, 8, 10}, 19.0 / 8, {741, 546, 16, 21}, true},
        // At 18 / 9.25 the frame's 177 columns round down to 344 and the part to 15: asked for 17.
        {"rounded short", {177, 120}, {0.25, 50, 9, 20}, 19.0 / 9.25, {2, 102, 18, 41}, true},
        {"one pixel", {320, 240}, {100, 100, 1, 1}, 6.4, {635, 635, 16, 16}, false},
        // The longer side may not pass 128: the shorter one is widened the rest of the way.
        {"long and thin", {320, 240}, {100, 50, 10, 120}, 128.0 / 120, {105, 53, 16, 128}, false},
        // The frame may not pass 2048 a side: the box is widened the rest of the way.
        {"tiny in a large frame", {1920, 1080}, {998, 498, 4, 4}, 2048.0 / 1920, {1059, 525, 16, 16}, false},
        {"tiny in a frame of 2048", {2048, 1080}, {998, 498, 4, 4}, 1.0, {992, 492, 16, 16}, false},
        // Refused unscaled, refused scaled: a sliver in the margin is not brought inside.
        {"only in the margin", {192, 144}, {190, 10, 40, 40}, 1.0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const double factor = BoxScale::fitFactor(c.box, c.frame);
        EXPECT_DOUBLE_EQ(factor, c.factor);
        const BoxScale scale(c.frame, factor);
        BoxFit fit;
        std::string why;
        EXPECT_EQ(fitBox(scale, c.box, fit, why), !c.rect.empty()) << why;
        if (c.rect.empty()) continue;
        EXPECT_EQ(fit.rect, c.rect);
        EXPECT_LE(scale.trackedSize().width, std::max(c.frame.width, mq::bridge::kMaxUpscaledSide));
        EXPECT_LE(scale.trackedSize().height, std::max(c.frame.height, mq::bridge::kMaxUpscaledSide));
        if (c.holdsObject) {
            // Within the whole pixels the object covers on the tracked frame.
            const cv::Rect2d object = scale.toTracked(c.box);
            const cv::Point first(static_cast<int>(std::floor(object.x)), static_cast<int>(std::floor(object.y)));
            const cv::Point end(static_cast<int>(std::ceil(object.br().x)), static_cast<int>(std::ceil(object.br().y)));
            EXPECT_EQ(fit.rect & cv::Rect(first, end), fit.rect);
        }
        EXPECT_GE(std::min(fit.rect.width, fit.rect.height), mq::bridge::kMinTrackedSide);
    }
}

TEST(BoxScaleTest, MapsPixelCentresAndRectangleEdges) {
    const BoxScale half({640, 480}, 0.5);
    EXPECT_EQ(half.trackedSize(), cv::Size(320, 240));
    // Input pixels 0 and 1 average into tracked pixel 0, whose centre lies between them.
    EXPECT_EQ(half.toTracked(cv::Point2d(0.5, 1.5)), cv::Point2d(0.0, 0.5));
    EXPECT_EQ(half.toInput(cv::Point2d(0.0, 0.5)), cv::Point2d(0.5, 1.5));
    EXPECT_EQ(half.toTracked(cv::Rect2d(10, 20, 200, 100)), cv::Rect2d(5, 10, 100, 50));
    EXPECT_EQ(half.toInput(cv::Rect2d(5, 10, 100, 50)), cv::Rect2d(10, 20, 200, 100));
    EXPECT_EQ(half.toInput(cv::Size2d(64, 32)), cv::Size2d(128, 64));

    const BoxScale identity;
    EXPECT_EQ(identity.toTracked(cv::Point2d(7.25, 3.5)), cv::Point2d(7.25, 3.5));
    EXPECT_EQ(identity.toInput(cv::Rect2d(1, 2, 3, 4)), cv::Rect2d(1, 2, 3, 4));
}

// With a factor that does not divide the frame, each axis uses the ratio of the rounded sizes,
// so that the frame's far corner maps to the tracked frame's far corner.
TEST(BoxScaleTest, UsesTheRatioOfTheWholePixelSizes) {
    const BoxScale scale({768, 576}, 0.64);
    EXPECT_EQ(scale.trackedSize(), cv::Size(492, 369));
    const cv::Rect2d whole = scale.toTracked(cv::Rect2d(0, 0, 768, 576));
    EXPECT_DOUBLE_EQ(whole.width, 492.0);
    EXPECT_DOUBLE_EQ(whole.height, 369.0);
    for (const cv::Point2d p : {cv::Point2d(0, 0), cv::Point2d(767, 575), cv::Point2d(333.3, 17.8)}) {
        const cv::Point2d back = scale.toInput(scale.toTracked(p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
}

TEST(BoxScaleTest, ResizesIntoOneBufferAndPassesUnscaledFramesThrough) {
    cv::Mat input(400, 600, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(input, cv::Rect(200, 100, 120, 80), cv::Scalar(255, 255, 255), cv::FILLED);
    BoxScale scale(input.size(), 0.25);
    const cv::Mat& first = scale.resize(input);
    ASSERT_EQ(first.size(), cv::Size(150, 100));
    const uchar* buffer = first.data;
    const cv::Mat& second = scale.resize(input);
    EXPECT_EQ(second.data, buffer);

    // The white block lands where the rectangle mapping puts it.
    cv::Mat grey;
    cv::cvtColor(second, grey, cv::COLOR_BGR2GRAY);
    const cv::Rect expected = scale.toTracked(cv::Rect2d(200, 100, 120, 80));
    EXPECT_EQ(expected, cv::Rect(50, 25, 30, 20));
    EXPECT_EQ(cv::countNonZero(grey(expected) == 255), expected.area());
    EXPECT_EQ(cv::countNonZero(grey), expected.area());

    BoxScale identity(input.size(), 1.0);
    EXPECT_EQ(identity.resize(input).data, input.data);
}

TEST(BoxScaleTest, FollowsAFrameOfAnotherSize) {
    BoxScale scale({640, 480}, 0.5);
    const cv::Mat larger(600, 800, CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(scale.resize(larger).size(), cv::Size(400, 300));
    EXPECT_EQ(scale.inputSize(), cv::Size(800, 600));
    EXPECT_EQ(scale.toInput(cv::Rect2d(0, 0, 400, 300)), cv::Rect2d(0, 0, 800, 600));
}

// The rectangle each box is tracked with at a factor, and the offset that reports the box as
// given; below 16 at factor 1 (a frame too large to scale up) the rectangle is widened.
TEST(BoxFitTest, CutsBoxesToTheFrameMarginAndWidensSmallOnes) {
    struct Case {
        const char* why;
        cv::Size frame;
        double factor;
        cv::Rect2d box;
        cv::Rect rect;
        cv::Point2d offset;
    };
    const Case cases[] = {
        {"inside", {768, 576}, 1.0, {100, 100, 40, 80}, {100, 100, 40, 80}, {0, 0}},
        {"left edge", {768, 576}, 1.0, {0, 100, 40, 80}, {2, 100, 38, 80}, {-1, 0}},
        // The last rows and columns the rectangle may take are frame - 4.
        {"bottom right corner", {768, 576}, 1.0, {728, 496, 40, 80}, {728, 496, 37, 77}, {1.5, 1.5}},
        {"top edge, scaled", {768, 576}, 128.0 / 300, {400, 0, 300, 200}, {171, 2, 128, 83},
         // Tracked on 328 x 246: the rectangle's centre (235, 43.5) lies at its input position.
         {550 - 235 * 768 / 328.0, 100 - 43.5 * 576 / 246.0}},
        {"below 16", {320, 240}, 1.0, {150, 100, 10, 10}, {147, 97, 16, 16}, {0, 0}},
        {"below 16 in the corner", {320, 240}, 1.0, {0, 0, 10, 12}, {2, 2, 16, 16}, {-5, -4}},
        // Scaled up to 576 x 432: the rectangle from (2, 2) to (18, 22) is the box less the margin.
        {"below 16 in the corner, scaled up", {320, 240}, 1.8, {0, 0, 10, 12}, {2, 2, 16, 20}, {5 - 10 / 1.8, 6 - 12 / 1.8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const BoxScale scale(c.frame, c.factor);
        BoxFit fit;
        std::string why;
        ASSERT_TRUE(fitBox(scale, c.box, fit, why)) << why;
        EXPECT_EQ(fit.rect, c.rect);
        EXPECT_NEAR(fit.offset.x, c.offset.x, 1e-9);
        EXPECT_NEAR(fit.offset.y, c.offset.y, 1e-9);
        // Captured where fit.rect is, the tracker's record gives back the caller's box.
        const cv::Point2f centre = fit.capturePoint();
        const cv::Rect2d reported =
            fit.report(scale, static_cast<int>(centre.x), static_cast<int>(centre.y), fit.rect.size());
        EXPECT_NEAR(reported.x, c.box.x, 1e-9);
        EXPECT_NEAR(reported.y, c.box.y, 1e-9);
        EXPECT_NEAR(reported.width, c.box.width, 1e-9);
        EXPECT_NEAR(reported.height, c.box.height, 1e-9);
        // A rectangle grown by the tracker grows the box in proportion about the same offset.
        const cv::Rect2d grown = fit.report(scale, static_cast<int>(centre.x), static_cast<int>(centre.y),
                                            fit.rect.size() * 2);
        EXPECT_NEAR(grown.width, 2 * c.box.width, 1e-9);
        EXPECT_NEAR(grown.x + grown.width / 2, reported.x + reported.width / 2, 1.0 / c.factor);
    }
}

TEST(BoxFitTest, RefusesWhatNoRectangleCanTake) {
    struct Case {
        const char* why;
        cv::Size frame;
        double factor;
        cv::Rect2d box;
        const char* reason;
    };
    const Case cases[] = {
        {"no pixels", {320, 240}, 1.0, {10, 10, 0, 20}, "the box has no pixels"},
        {"outside", {320, 240}, 1.0, {330, 10, 20, 20}, "the box lies outside the frame"},
        {"only in the margin", {320, 240}, 1.0, {-20, 10, 22, 20}, "the box lies outside the frame"},
        {"above 128", {320, 240}, 1.0, {10, 10, 130, 20}, "a side of 130 tracked pixels is above 128"},
        {"frame too small", {20, 240}, 1.0, {0, 10, 20, 20}, "the tracked frame is 20 pixels across"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BoxFit fit;
        std::string why;
        EXPECT_FALSE(fitBox(BoxScale(c.frame, c.factor), c.box, fit, why));
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
}

}  // namespace
