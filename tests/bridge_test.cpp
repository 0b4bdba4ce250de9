// The OpenCV bridge on a generated sequence: a textured object gliding over a textured
// background, tracked through cv::Mat frames and cv::Rect boxes, with boxes that fit the
// tracker's rectangle and boxes that need scaled frames.

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bridge/CvTracker.h"
#include "bridge/MatFrame.h"

namespace {

using mq::ostrel::CvTracker;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;

// The seed fixes the noise, so the same size, seed and blur give the same image on each call.
// Blurring averages neighbours and pulls the values towards the middle, so the result is stretched
// back to 0 .. 255 to keep strong contrast.
cv::Mat texture(cv::Size size, int seed, double blur) {
    cv::Mat noise(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    // With a zero kernel size OpenCV derives the kernel from the sigma, here `blur`.
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    return noise;
}

// Frames of `frameSize` with an object of `objectSize` whose top-left corner moves from `start`
// by `step` pixels per frame.
struct Sequence {
    // Different seeds keep the object from repeating the background, and its smaller blur gives it
    // finer detail.
    Sequence(cv::Size frameSize, cv::Size objectSize, cv::Point2d start, cv::Point2d step)
        : background(texture(frameSize, 1, 3.0)), object(texture(objectSize, 2, 1.5)), start(start), step(step) {}

    // The position is computed from `start` each time, so rounding does not add up over the
    // frames. With start (60, 50) and step (3, 2), index 39 gives (177, 128).
    cv::Rect box(int index) const {
        return cv::Rect(static_cast<int>(std::lround(start.x + step.x * index)),
                        static_cast<int>(std::lround(start.y + step.y * index)), object.cols, object.rows);
    }
    cv::Mat frame(int index) const {
        // Copying a cv::Mat shares its pixels. Without the clone each object would be stamped into
        // `background` and leave a trail in later frames.
        cv::Mat frame = background.clone();
        // Here `frame` is the local matrix, not this method: the call makes a view, and copyTo
        // writes through it because size and type match. The box must lie wholly inside the frame,
        // or OpenCV throws.
        object.copyTo(frame(box(index)));
        return frame;
    }

    cv::Mat background;
    cv::Mat object;
    cv::Point2d start;
    cv::Point2d step;
};

// Dividing by 2.0 keeps the half pixel of odd sides: a width of 5 at x = 0 has its centre at 2.5.
double centreError(cv::Rect a, cv::Rect b) {
    return std::hypot((a.x + a.width / 2.0) - (b.x + b.width / 2.0), (a.y + a.height / 2.0) - (b.y + b.height / 2.0));
}

struct TrackCase {
    const char* name;
    cv::Size objectSize;
    // 128 over the longer side when that side exceeds 128, otherwise 1: 128 / 200 = 0.64 and 128 /
    // 256 = 0.5.
    double expectedScale;
    double allowedError;  // input pixels: two and a half pixels of the (scaled) tracked frame
};

class BridgeTracking : public ::testing::TestWithParam<TrackCase> {};

// The sequence itself is the ground truth: each reported box is compared with the place where the
// object was pasted.
TEST_P(BridgeTracking, FollowsTheObjectInInputPixels) {
    const TrackCase& c = GetParam();
    // The largest object, 256 x 256, ends at (177, 128) in frame 39 and reaches (433, 384), so no
    // case leaves the 640 x 480 frame.
    const Sequence sequence(cv::Size(640, 480), c.objectSize, cv::Point2d(60, 50), cv::Point2d(3.0, 2.0));
    CvTracker tracker;
    ASSERT_TRUE(tracker.init(sequence.frame(0), sequence.box(0)));
    EXPECT_NEAR(tracker.scale(), c.expectedScale, 0.01);
    EXPECT_TRUE(tracker.refusal().empty());
    // These fields are in pixels of the tracked, possibly scaled frame, unlike the boxes that
    // update reports.
    OstrelParams state;
    tracker.tracker().getParams(state);
    EXPECT_LE(std::max(state.rectWidth, state.rectHeight), 128);

    for (int i = 1; i < 40; ++i) {
        cv::Rect box;
        ASSERT_TRUE(tracker.update(sequence.frame(i), box)) << "frame " << i;
        EXPECT_LE(centreError(box, sequence.box(i)), c.allowedError) << "frame " << i;
        // One tracked pixel is 1 / 0.64 = 1.56 input pixels, or 2 at scale 0.5, so the sizes may
        // differ by about one tracked pixel.
        EXPECT_NEAR(box.width, c.objectSize.width, 2) << "frame " << i;
        EXPECT_NEAR(box.height, c.objectSize.height, 2) << "frame " << i;
    }
}

// The last argument turns `name` into the test's suffix. GoogleTest wants these unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Boxes, BridgeTracking,
                         ::testing::Values(TrackCase{"fits", cv::Size(64, 48), 1.0, 2.5},
                                           TrackCase{"wide_200", cv::Size(200, 120), 0.64, 2.5 / 0.64},
                                           TrackCase{"tall_200", cv::Size(100, 200), 0.64, 2.5 / 0.64},
                                           TrackCase{"square_256", cv::Size(256, 256), 0.5, 2.5 / 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Boxes OpenCV's trackers take that the tracker's rectangle cannot be put on as they are: at the
// frame's edge (an object entering) and below the smallest rectangle, which is tracked on frames
// scaled up until the part inside the margin is 16 a side. Each is reported as the caller's box,
// at its size, on the object.
struct EdgeCase {
    const char* name;
    cv::Size frameSize;
    cv::Rect box;
    cv::Point2d step;
    double factor;  ///< the scale the frames are tracked at
};

class BridgeEdgeTracking : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BridgeEdgeTracking, TracksTheBoxAndReportsItAsGiven) {
    const EdgeCase& c = GetParam();
    // Starting at the box's own corner makes sequence.box(0) equal to the box given to init.
    const Sequence sequence(c.frameSize, c.box.size(), cv::Point2d(c.box.tl()), c.step);
    CvTracker tracker;
    ASSERT_TRUE(tracker.init(sequence.frame(0), c.box)) << tracker.refusal();
    EXPECT_DOUBLE_EQ(tracker.scale(), c.factor);
    // Each step leads away from the edge the box touches, and over 29 steps the object stays
    // inside: left_edge ends at x = 58, bottom_right_corner at (670, 467).
    for (int i = 1; i < 30; ++i) {
        cv::Rect box;
        ASSERT_TRUE(tracker.update(sequence.frame(i), box)) << "frame " << i;
        // 2.5 tracked pixels in input pixels: about 5.9 at 128 / 300, but only 1.4 at 1.8.
        EXPECT_LE(centreError(box, sequence.box(i)), 2.5 / tracker.scale()) << "frame " << i << ": " << box;
        EXPECT_NEAR(box.width, c.box.width, 1) << "frame " << i;
        EXPECT_NEAR(box.height, c.box.height, 1) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, BridgeEdgeTracking,
                         ::testing::Values(EdgeCase{"left_edge", {768, 576}, {0, 100, 40, 80}, {2.0, 0.0}, 1.0},
                                           EdgeCase{"bottom_right_corner", {768, 576}, {728, 496, 40, 80}, {-2.0, -1.0}, 1.0},
                                           EdgeCase{"top_edge_scaled", {768, 576}, {400, 0, 300, 200}, {-3.0, 2.0}, 128.0 / 300},
                                           // 10 pixels become 16.
                                           EdgeCase{"small_10", {320, 240}, {150, 100, 10, 10}, {1.0, 1.0}, 1.6},
                                           // The 10 columns, less the 2 of the margin, become 16.
                                           EdgeCase{"small_in_corner", {320, 240}, {0, 0, 10, 12}, {1.0, 1.0}, 1.8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bridge, GreyAndCroppedFramesAreTrackedAlike) {
    const Sequence sequence(cv::Size(640, 480), cv::Size(200, 160), cv::Point2d(60, 50), cv::Point2d(2.0, 1.0));
    CvTracker grey;
    CvTracker cropped;
    cv::Mat frame;
    cv::cvtColor(sequence.frame(0), frame, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(grey.init(frame, sequence.box(0)));
    // A view of a larger image: rows are not continuous, so the bridge copies them.
    cv::Mat larger(600, 800, CV_8UC3, cv::Scalar::all(0));
    // Rows of the view hold 640 * 3 = 1920 bytes but lie 800 * 3 = 2400 bytes apart.
    const cv::Rect region(100, 50, 640, 480);
    sequence.frame(0).copyTo(larger(region));
    // Guards the premise: with continuous rows the cropped tracker would not exercise the copying
    // path.
    ASSERT_FALSE(larger(region).isContinuous());
    ASSERT_TRUE(cropped.init(larger(region), sequence.box(0)));
    for (int i = 1; i < 20; ++i) {
        cv::cvtColor(sequence.frame(i), frame, cv::COLOR_BGR2GRAY);
        cv::Rect box;
        ASSERT_TRUE(grey.update(frame, box));
        EXPECT_LE(centreError(box, sequence.box(i)), 3.0) << "grey, frame " << i;
        sequence.frame(i).copyTo(larger(region));
        ASSERT_TRUE(cropped.update(larger(region), box));
        EXPECT_LE(centreError(box, sequence.box(i)), 3.0) << "cropped, frame " << i;
    }
}

TEST(Bridge, RefusesWhatItCannotTrack) {
    const Sequence sequence(cv::Size(320, 240), cv::Size(40, 40), cv::Point2d(100, 100), cv::Point2d(0, 0));
    const cv::Mat frame = sequence.frame(0);
    // Each case is refused for its own reason. The box at x = 318 still has two columns on the
    // 320-wide frame, while the one at y = 240 starts just below the last row, 239.
    struct Refused {
        const char* why;
        cv::Mat frame;
        cv::Rect box;
        const char* reason;  // the start of refusal()
    };
    const std::vector<Refused> cases = {
        {"empty box", frame, cv::Rect(100, 100, 0, 40), "the box has no pixels"},
        {"box right of the frame", frame, cv::Rect(318, 100, 40, 40),
         "the box does not fit the 320 x 240 frame: the box lies outside the frame"},
        {"large box below the frame", frame, cv::Rect(20, 240, 200, 160),
         "the box does not fit the 320 x 240 frame (tracked scaled by 0.64"},
        {"frame narrower than a rectangle", cv::Mat(240, 20, CV_8UC3, cv::Scalar::all(0)), cv::Rect(0, 100, 20, 20),
         "the box does not fit the 20 x 240 frame: the tracked frame is 20 pixels across"},
        {"empty frame", cv::Mat(), cv::Rect(100, 100, 40, 40), "the frame is empty or not an 8-bit"},
        {"16-bit frame", cv::Mat(240, 320, CV_16UC1, cv::Scalar(0)), cv::Rect(100, 100, 40, 40),
         "the frame is empty or not an 8-bit"},
    };
    for (const Refused& c : cases) {
        CvTracker tracker;
        // A valid track comes first, so that the refused init has something to end.
        ASSERT_TRUE(tracker.init(frame, sequence.box(0))) << c.why;
        EXPECT_FALSE(tracker.init(c.frame, c.box)) << c.why;
        // rfind with position 0 can match only at the start, so a result of 0 means that the text
        // begins with `reason`.
        EXPECT_EQ(tracker.refusal().rfind(c.reason, 0), 0u) << c.why << ": " << tracker.refusal();
        // The refused init ended the earlier track: update reports nothing and keeps the box.
        cv::Rect box(1, 2, 3, 4);
        EXPECT_FALSE(tracker.update(frame, box)) << c.why;
        EXPECT_EQ(box, cv::Rect(1, 2, 3, 4)) << c.why;
        OstrelParams state;
        tracker.tracker().getParams(state);
        EXPECT_EQ(state.mode, static_cast<uint32_t>(OstrelMode::FREE)) << c.why;
    }
}

// The odd box values act as a marker: any write by update would show.
TEST(Bridge, UpdateBeforeInitFindsNothing) {
    CvTracker tracker;
    cv::Rect box(5, 6, 7, 8);
    EXPECT_FALSE(tracker.update(texture(cv::Size(160, 120), 3, 2.0), box));
    EXPECT_EQ(box, cv::Rect(5, 6, 7, 8));
}

// A borrowed frame points into memory it does not own, so the source or `scratch` must outlive its
// use.
TEST(MatFrame, BorrowsContinuousPixelsAndCopiesTheRest) {
    cv::Mat scratch;
    mq::video::Frame frame;
    const cv::Mat bgr = texture(cv::Size(32, 24), 4, 1.0);
    ASSERT_TRUE(mq::video::borrowMat(bgr, scratch, frame));
    // Equal pointers prove that no pixel was copied.
    EXPECT_EQ(frame.data, bgr.data);
    EXPECT_EQ(frame.fourcc, mq::video::Fourcc::BGR3);
    EXPECT_EQ(frame.size, 32u * 24u * 3u);
    EXPECT_FALSE(frame.ownsData);

    const cv::Mat region = bgr(cv::Rect(4, 2, 10, 8));
    ASSERT_TRUE(mq::video::borrowMat(region, scratch, frame));
    EXPECT_EQ(frame.data, scratch.data);
    EXPECT_EQ(frame.width, 10u);
    EXPECT_EQ(frame.height, 8u);
    // Row 1 starts 30 bytes into the packed copy, while region.ptr(1) steps by the parent's row of
    // 96 bytes. Equality shows that the gaps between rows were dropped.
    EXPECT_EQ(0, std::memcmp(frame.data + 3 * 10, region.ptr(1), 3 * 10));

    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    // Four channels become three: the alpha bytes are removed, leaving the bytes of the original
    // BGR image.
    ASSERT_TRUE(mq::video::borrowMat(bgra, scratch, frame));
    EXPECT_EQ(frame.fourcc, mq::video::Fourcc::BGR3);
    EXPECT_EQ(0, std::memcmp(frame.data, bgr.data, bgr.total() * 3));

    const cv::Mat twoChannels(4, 4, CV_8UC2, cv::Scalar::all(0));
    EXPECT_FALSE(mq::video::borrowMat(twoChannels, scratch, frame));
}

}  // namespace
