// orvalis_compare's long-term scores on a track of nine frames whose overlaps were worked out
// by hand, and on the edge cases: no frame to score, a perfect track, a tracker that never
// reports the object.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "compare/Scores.h"

namespace {

using mq::compare::FrameOutcome;
using mq::compare::frameOutcome;
using mq::compare::longTermScores;

// The true box is (0, 0, 10, 10), area 100, in every frame.
std::vector<FrameOutcome> handWorkedTrack() {
    const cv::Rect2d truth(0, 0, 10, 10);
    return {
        frameOutcome({0, 0, 10, 10}, true, truth, true),    // IoU 1, centre error 0
        frameOutcome({5, 0, 10, 10}, true, truth, true),    // 50 / 150 = 1/3, error 5
        frameOutcome({2, 0, 10, 10}, true, truth, true),    // 80 / 120 = 2/3, error 2
        frameOutcome({0, 0, 10, 10}, false, truth, true),   // visible, not reported: 0 in the recall
        frameOutcome({0, 0, 10, 10}, true, truth, false),   // hidden, reported: 0 in the precision
        frameOutcome({0, 0, 10, 10}, false, truth, false),  // hidden, not reported: in neither
        frameOutcome({20, 20, 10, 10}, true, truth, true),  // IoU 0, error sqrt(800) = 28.3
        frameOutcome({0, 0, 10, 20}, true, truth, true),    // 100 / 200 = 1/2, error 5
        frameOutcome({3, 4, 10, 10}, true, truth, false),   // hidden, reported: 0 in the precision
    };
}

TEST(CompareScores, OverlapsAndErrorsOfSingleFrames) {
    const std::vector<FrameOutcome> frames = handWorkedTrack();
    const double overlaps[] = {1.0, 1.0 / 3.0, 2.0 / 3.0, 1.0, 0.0, 0.0, 0.0, 0.5, 0.0};
    const double errors[] = {0.0, 5.0, 2.0, 0.0, 0.0, 0.0, std::sqrt(800.0), 5.0, 0.0};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_NEAR(frames[i].overlap, overlaps[i], 1e-12) << "frame " << i;
        EXPECT_NEAR(frames[i].centreError, errors[i], 1e-12) << "frame " << i;
    }
}

TEST(CompareScores, LongTermScoresOfAHandWorkedTrack) {
    const mq::compare::LongTermScores s = longTermScores(handWorkedTrack());
    // Reported in 7 frames: 1 + 1/3 + 2/3 + 0 + 0 + 1/2 + 0 = 5/2; visible in 6: the same 5/2.
    EXPECT_NEAR(s.precision, 2.5 / 7.0, 1e-12);
    EXPECT_NEAR(s.recall, 2.5 / 6.0, 1e-12);
    // 2 (5/14) (5/12) / (5/14 + 5/12) = 5/13.
    EXPECT_NEAR(s.fScore, 5.0 / 13.0, 1e-12);
    // Visible and reported with IoU 1, 2/3, 1/2, 1/3, 0 (and one visible frame not reported):
    // above the thresholds 0 to 0.30 four of six, 0.35 to 0.45 three, 0.50 to 0.65 two,
    // 0.70 to 0.95 one, 1 none: (4 + 6 x 4 + 3 x 3 + 4 x 2 + 6 x 1) / (6 x 21) = 51 / 126.
    EXPECT_NEAR(s.successAuc, 51.0 / 126.0, 1e-12);
}

TEST(CompareScores, CurvesOfAHandWorkedTrack) {
    const std::vector<double> success = mq::compare::successCurve(handWorkedTrack());
    ASSERT_EQ(success.size(), 21u);
    const double expected[21] = {4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0};
    for (int i = 0; i < 21; ++i) EXPECT_NEAR(success[i], expected[i] / 6.0, 1e-12) << "threshold " << i * 0.05;

    const std::vector<double> precision = mq::compare::precisionCurve(handWorkedTrack());
    ASSERT_EQ(precision.size(), 51u);
    // Errors of the reported visible frames: 0, 2, 5, 5, 28.3.
    struct Point {
        int pixels;
        double share;
    };
    for (const Point& p : {Point{0, 1.0 / 6}, Point{1, 1.0 / 6}, Point{2, 2.0 / 6}, Point{4, 2.0 / 6},
                           Point{5, 4.0 / 6}, Point{20, 4.0 / 6}, Point{28, 4.0 / 6}, Point{29, 5.0 / 6},
                           Point{50, 5.0 / 6}})
        EXPECT_NEAR(precision[p.pixels], p.share, 1e-12) << p.pixels << " px";
}

TEST(CompareScores, EdgeCases) {
    const cv::Rect2d truth(4, 4, 8, 8);
    struct Case {
        const char* name;
        std::vector<FrameOutcome> frames;
        double precision, recall, fScore, auc;
    };
    const Case cases[] = {
        {"no frames", {}, 0, 0, 0, 0},
        // Nothing lies above an IoU of 1, so a perfect track has an AUC of 20/21.
        {"perfect", {frameOutcome(truth, true, truth, true), frameOutcome(truth, true, truth, true)}, 1, 1, 1, 20.0 / 21},
        {"never reported", {frameOutcome(truth, false, truth, true)}, 0, 0, 0, 0},
        {"reported on a hidden object only", {frameOutcome(truth, true, truth, false)}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const mq::compare::LongTermScores s = longTermScores(c.frames);
        EXPECT_NEAR(s.precision, c.precision, 1e-12) << c.name;
        EXPECT_NEAR(s.recall, c.recall, 1e-12) << c.name;
        EXPECT_NEAR(s.fScore, c.fScore, 1e-12) << c.name;
        EXPECT_NEAR(s.successAuc, c.auc, 1e-12) << c.name;
    }
}

TEST(CompareScores, MeanCurveAveragesPointByPoint) {
    EXPECT_TRUE(mq::compare::meanCurve({}).empty());
    const std::vector<double> mean = mq::compare::meanCurve({{1.0, 0.5, 0.0}, {0.0, 0.5, 1.0}, {0.5, 0.2, 0.2}});
    ASSERT_EQ(mean.size(), 3u);
    EXPECT_NEAR(mean[0], 0.5, 1e-12);
    EXPECT_NEAR(mean[1], 0.4, 1e-12);
    EXPECT_NEAR(mean[2], 0.4, 1e-12);
}

}  // namespace
