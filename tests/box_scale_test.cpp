// Choosing, applying and undoing the scale at which a large box is tracked.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bridge/BoxScale.h"

namespace {

using mq::bridge::BoxScale;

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

}  // namespace
