// The drift guard in the OpenCV bridge: a square sliding behind a textured post, where the
// engine alone settles on the post and reports it found. With the guard, update() is false while
// the square is covered and true again once it is back; and frame for frame the bridge reports
// what orvalis_track reports on the same video with its defaults, with the guard and without.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "bridge/CvTracker.h"
#include "tests/support/CsvCells.h"
#include "tests/support/TrackToolScenes.h"

namespace {

namespace fs = std::filesystem;
using mq::ostrel::CvTracker;
using mq::ostrel::GuardReason;
using mq::ostrel::GuardSettings;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;

constexpr int kWidth = 192;
constexpr int kHeight = 144;
constexpr int kSide = 32;
constexpr int kPostLeft = 80;
constexpr int kPostWidth = 64;
constexpr int kRun = 70;

cv::Point squareCentre(int t) { return {24 + 2 * t, 72}; }
cv::Rect squareBox(int t) { return {squareCentre(t).x - kSide / 2, squareCentre(t).y - kSide / 2, kSide, kSide}; }

// Textures of 4 x 4 pixel blocks: structure at more than the pixel, as a filmed object has.
cv::Mat blocks(int rows, int cols, uint64_t seed) {
    cv::Mat small(rows / 4, cols / 4, CV_8UC3);
    cv::RNG(seed).fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    cv::resize(small, image, cv::Size(cols, rows), 0, 0, cv::INTER_NEAREST);
    return image;
}

std::vector<cv::Mat> postFrames() {
    const cv::Mat square = blocks(kSide, kSide, 11);
    const cv::Mat post = blocks(kHeight, kPostWidth, 12);
    std::vector<cv::Mat> frames =
        trackscenes::squareFrames(cv::Size(kWidth, kHeight), kSide, kRun, squareCentre, 13);
    for (int t = 0; t < kRun; ++t) {
        square.copyTo(frames[t](squareBox(t)));
        post.copyTo(frames[t](cv::Rect(kPostLeft, 0, kPostWidth, kHeight)));
    }
    return frames;
}

// Columns of the square the post covers in frame t.
int covered(int t) {
    const int left = squareBox(t).x;
    return std::max(0, std::min(left + kSide, kPostLeft + kPostWidth) - std::max(left, kPostLeft));
}

GuardSettings guardOff() {
    GuardSettings settings;
    settings.enabled = false;
    return settings;
}

TEST(BridgeGuard, UpdateIsFalseWhileTheObjectIsHiddenAndTrueOnceItIsBack) {
    const std::vector<cv::Mat> frames = postFrames();
    CvTracker tracker;
    ASSERT_TRUE(tracker.init(frames[0], squareBox(0))) << tracker.refusal();
    EXPECT_EQ(tracker.guardReport().reason, GuardReason::Tracking);
    int lost = 0;
    int foundAgain = -1;
    bool wasLost = false;
    for (int t = 1; t < kRun; ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        cv::Rect box;
        const bool found = tracker.update(frames[t], box);
        const mq::ostrel::GuardReport report = tracker.guardReport();
        OstrelParams state;
        tracker.guarded().getParams(state);
        EXPECT_EQ(found, state.mode == static_cast<uint32_t>(OstrelMode::TRACKING));
        if (2 * covered(t) > kSide + 8) {
            EXPECT_FALSE(found);
            EXPECT_TRUE(report.reason == GuardReason::ObjectHidden || report.reason == GuardReason::AppearanceMismatch)
                << static_cast<int>(report.reason);
            EXPECT_LT(report.confidence, 0.5f);
            // Where the object is expected: on its path, not held on the post's edge.
            EXPECT_LE(std::abs(box.y + box.height / 2 - squareCentre(t).y), 4);
            ++lost;
        }
        if (!found) wasLost = true;
        if (wasLost && found && foundAgain < 0) foundAgain = t;
    }
    EXPECT_GT(lost, 10);
    ASSERT_GT(foundAgain, 0) << "never found again";
    cv::Rect last;
    ASSERT_TRUE(tracker.update(frames[kRun - 1], last));
    EXPECT_LE(std::abs(last.x - squareBox(kRun - 1).x), 4);
}

TEST(BridgeGuard, WithTheGuardOffTheEngineAloneStaysOnThePost) {
    const std::vector<cv::Mat> frames = postFrames();
    CvTracker tracker(CvTracker::defaultParams(), guardOff());
    ASSERT_TRUE(tracker.init(frames[0], squareBox(0)));
    cv::Rect box;
    bool always = true;
    for (int t = 1; t < kRun; ++t) always = tracker.update(frames[t], box) && always;
    EXPECT_TRUE(always) << "the engine alone reported a loss";
    EXPECT_EQ(tracker.guardReport().reason, GuardReason::Off);
    EXPECT_GT(std::abs(box.x - squareBox(kRun - 1).x), kSide) << "the engine alone followed the square";
}

#ifdef ORVALIS_TRACK_PATH
// A CSV row of orvalis_track: frame, mode, rectX, rectY, ..., confidence (column 15), guard.
struct ToolRow {
    std::string mode;
    int rectX{0};
    int rectY{0};
    std::string confidence;
};

std::vector<ToolRow> readToolCsv(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<ToolRow> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = mq::fixture::csvCells(line);
        if (cells.size() < 17) return {};
        ToolRow row;
        row.mode = cells[1];
        if (row.mode != "FREE") {
            row.rectX = std::stoi(cells[2]);
            row.rectY = std::stoi(cells[3]);
        }
        row.confidence = cells[15];
        rows.push_back(row);
    }
    return rows;
}

const char* modeName(uint32_t mode) {
    static const char* const names[] = {"FREE", "TRACKING", "LOST", "INERTIAL", "STATIC"};
    return mode < 5 ? names[mode] : "?";
}

class BridgeAgainstTool : public ::testing::TestWithParam<bool> {};

TEST_P(BridgeAgainstTool, ReportsWhatOrvalisTrackReportsOnTheSameFrames) {
    const bool guard = GetParam();
    const fs::path dir = fs::path(::testing::TempDir()) / ("bridge_guard_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path video = dir / "post.avi";
    ASSERT_TRUE(trackscenes::writeVideo(video, postFrames(), 10.0));
    const fs::path csv = dir / "post.csv";
    const cv::Rect start = squareBox(0);
    const std::string command = std::string(ORVALIS_TRACK_PATH) + " " + video.string() + " --quiet --box " +
                                std::to_string(start.x) + "," + std::to_string(start.y) + "," +
                                std::to_string(start.width) + "," + std::to_string(start.height) +
                                (guard ? "" : " --guard off") + " --csv " + csv.string() + " 2> " +
                                (dir / "stderr.txt").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << trackscenes::readFile(dir / "stderr.txt");
    const std::vector<ToolRow> rows = readToolCsv(csv);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRun));

    // The frames as the tool decoded them.
    cv::VideoCapture capture(video.string());
    std::vector<cv::Mat> frames;
    for (cv::Mat image; capture.read(image) && !image.empty();) frames.push_back(image.clone());
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kRun));

    CvTracker tracker(CvTracker::defaultParams(), guard ? GuardSettings() : guardOff());
    ASSERT_TRUE(tracker.init(frames[0], start));
    int lostFrames = 0;
    for (int t = 0; t < kRun; ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        cv::Rect box;
        if (t > 0) tracker.update(frames[t], box);
        OstrelParams state;
        tracker.guarded().getParams(state);
        EXPECT_EQ(modeName(state.mode), rows[t].mode);
        EXPECT_EQ(state.rectX, rows[t].rectX);
        EXPECT_EQ(state.rectY, rows[t].rectY);
        // The tool leaves the confidence empty where the guard judged nothing.
        const mq::ostrel::GuardReport report = tracker.guardReport();
        char confidence[16] = "";
        if (report.reason != GuardReason::Off && report.reason != GuardReason::NoTrack)
            std::snprintf(confidence, sizeof confidence, "%.3f", static_cast<double>(report.confidence));
        EXPECT_EQ(confidence, rows[t].confidence);
        if (rows[t].mode == "LOST") ++lostFrames;
    }
    // The comparison covers the drift: the tool reports the loss with the guard, not without.
    EXPECT_EQ(lostFrames > 0, guard);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

INSTANTIATE_TEST_SUITE_P(Guard, BridgeAgainstTool, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "on" : "off"); });
#endif

}  // namespace
