// orvalis_track run as a program: on short lossless videos and image sequences of moving
// textured squares that the test writes itself, and on command lines it must refuse.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "facade/Orvalis.h"
#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"
#include "tools/AnnotatedVideo.h"
#include "tools/Annotation.h"
#include "tools/CapturePlan.h"
#include "tools/CsvWriter.h"
#include "tools/PortCaptures.h"
#include "tools/PortObjects.h"
#include "tools/RunReport.h"
#include "tools/TrackOptions.h"
#include "tools/VideoSource.h"
#include "tests/support/CommandRun.h"
#include "tests/support/CsvCells.h"
#include "tests/support/TrackToolScenes.h"

namespace {

namespace fs = std::filesystem;
using mq::ostrel::OstrelParams;
using trackscenes::readFile;
using trackscenes::squareFrames;
using trackscenes::writeVideo;

// Writes small videos and image sequences whose object position is known for each frame, runs the
// track tool on them through the shell, and compares its CSV, videos, images and messages with
// that known motion. The fixture makes one folder and one video for its whole suite; runTool sends
// the tool's output to two files there, which the next run overwrites, so a test reads them before
// it runs the tool again. Further tests call the tool's own parts directly: input classification,
// CSV writer, report, option parser, side check and codec choice.
constexpr int kWidth = 192;
constexpr int kHeight = 144;
// In frame 23 the centre is (119, 91), so the 32-pixel square ends at x 135 and y 107, still well
// inside the frame. A longer run or a faster square has to keep that.
constexpr int kFrames = 24;
constexpr int kSide = 32;
// Above zero, so that there are rows from before the capture to check.
constexpr int kCaptureFrame = 3;
// Differs from the 25 frames per second that image sequences get, so a video written at that rate
// instead of the input's would show.
constexpr double kVideoFps = 10.0;

/// Centre of the square in frame `t`: a diagonal run of 3 and 2 pixels per frame.
cv::Point squareCentre(int t) { return {50 + 3 * t, 45 + 2 * t}; }

// One line of the tool's CSV. The number fields stay zero on a FREE row, whose cells for them are
// empty, so look at `mode` before using them.
struct CsvRow {
    long long frame{0};
    std::string mode;
    int rectX{0};
    int rectY{0};
    int rectWidth{0};
    // The cells as text in column order, for the columns without a field: 13 is processingMks, 14
    // file, 15 confidence and 16 guard.
    std::vector<std::string> cells;
};

std::vector<CsvRow> readCsv(const fs::path& path, std::string& header) {
    std::ifstream in(path);
    std::getline(in, header);
    std::vector<CsvRow> rows;
    for (std::string line; std::getline(in, line);) {
        CsvRow row;
        row.cells = mq::fixture::csvCells(line);
        if (row.cells.size() >= 5) {
            row.frame = std::stoll(row.cells[0]);
            row.mode = row.cells[1];
            if (row.mode != "FREE") {
                row.rectX = std::stoi(row.cells[2]);
                row.rectY = std::stoi(row.cells[3]);
                row.rectWidth = std::stoi(row.cells[4]);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Counts frames by decoding them, which does not depend on the count a container claims. `size`
// ends as that of the last frame; a file that cannot be opened gives 0 and leaves `size` as it
// was.
int decodedFrameCount(const fs::path& path, cv::Size& size, double* fps = nullptr) {
    cv::VideoCapture capture(path.string());
    if (fps) *fps = capture.get(cv::CAP_PROP_FPS);
    int count = 0;
    for (cv::Mat image; capture.read(image) && !image.empty(); ++count) size = image.size();
    return count;
}


class TrackToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(::testing::TempDir()) / ("track_tool_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        video_ = dir_ / "square.avi";
        frames_ = squareFrames(cv::Size(kWidth, kHeight), kSide, kFrames, squareCentre, 7);
        ASSERT_TRUE(writeVideo(video_, frames_, kVideoFps)) << "FFmpeg cannot write FFV1 into " << video_;
        suppressions_ = dir_ / "gstreamer-leaks.supp";
        std::ofstream(suppressions_) << "leak:libglib-2.0.so\n";
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        // With an error code remove_all does not throw, so a failed clean-up does not end the test
        // program.
        fs::remove_all(dir_, ignored);
    }

    /// Runs the tool with `arguments` (already quoted as needed) and returns its exit status;
    /// standard output and error go to files of the test's directory.
    static int runTool(const std::string& arguments) {
        // GStreamer's plugins (libav's among them), loaded when OpenCV tries its GStreamer back
        // end, leave a block of GLib's to the end of the process; the tool itself uses no GLib,
        // and LeakSanitizer still looks at everything else.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        const std::string command = "LSAN_OPTIONS='" + std::string(lsan ? lsan : "") +
                                    ":suppressions=" + suppressions_.string() + "' " + ORVALIS_TRACK_PATH + " " +
                                    arguments + " > " +
                                    (dir_ / "stdout.txt").string() + " 2> " + (dir_ / "stderr.txt").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The square's centre on the capture frame in the form --at takes: for frame 3 it is "59,51".
    static std::string capturePoint() {
        const cv::Point c = squareCentre(kCaptureFrame);
        return std::to_string(c.x) + "," + std::to_string(c.y);
    }

    static std::string stderrText() { return readFile(dir_ / "stderr.txt"); }

    static fs::path dir_;
    static fs::path video_;
    static fs::path suppressions_;
    // The frames as drawn, before encoding; the tests compare images written by the tool with
    // them.
    static std::vector<cv::Mat> frames_;
};

fs::path TrackToolTest::suppressions_;
fs::path TrackToolTest::dir_;
fs::path TrackToolTest::video_;
std::vector<cv::Mat> TrackToolTest::frames_;

// One run exercises the whole output: the CSV, the annotated video of each codec family and
// the diagnostic images (into a folder named with and without a trailing slash). Frames before the capture are FREE with empty cells, the capture lands
// on frame K itself, and the rectangle stays on the square from there on.
class TrackToolOutputTest : public TrackToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrackToolOutputTest, TracksTheSquareAndWritesEveryOutput) {
    // The parameter is part of each output name, since the runs for both codecs share one folder.
    const fs::path csv = dir_ / (std::string("track_") + GetParam() + ".csv");
    const fs::path out = dir_ / (std::string("annotated.") + GetParam());
    const fs::path diagnostics = dir_ / (std::string("diagnostics_") + GetParam());
    const int status = runTool(video_.string() + " --at " + capturePoint() + " --rect " + std::to_string(kSide) + "," +
                               std::to_string(kSide) + " --start " + std::to_string(kCaptureFrame) +
                               " --search-window 128 --csv " + csv.string() + " --out " + out.string() +
                               " --diagnostics " + diagnostics.string() + (std::string(GetParam()) == "mp4" ? "/" : "") +
                               " --diagnostics-every 10");
    ASSERT_EQ(status, 0) << stderrText();

    std::string header;
    const std::vector<CsvRow> rows = readCsv(csv, header);
    EXPECT_EQ(header,
              "frame,mode,rectX,rectY,rectWidth,rectHeight,objectX,objectY,objectWidth,objectHeight,velX,velY,"
              "correlation,processingMks,file,confidence,guard");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames));
    for (int t = 0; t < kFrames; ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        // Checked with ASSERT because the lines below index cells up to 16.
        ASSERT_EQ(rows[t].cells.size(), 17u);
        EXPECT_EQ(rows[t].frame, t);
        // The time is filled in on FREE rows too, unlike the cells of the track.
        EXPECT_FALSE(rows[t].cells[13].empty()) << "processingMks";
        EXPECT_TRUE(rows[t].cells[14].empty()) << "a video has no files";
        if (t < kCaptureFrame) {
            EXPECT_EQ(rows[t].mode, "FREE");
            // Cells 2 to 12 run from rectX to correlation, that is, everything the tracker says
            // about the object.
            for (int cell = 2; cell <= 12; ++cell) EXPECT_EQ(rows[t].cells[cell], "") << "cell " << cell;
            EXPECT_EQ(rows[t].cells[15], "");
            EXPECT_EQ(rows[t].cells[16], "no-track");
            continue;
        }
        EXPECT_EQ(rows[t].mode, "TRACKING");
        EXPECT_EQ(rows[t].cells[16], "tracking");
        EXPECT_GE(std::stod(rows[t].cells[15]), 0.5);
        EXPECT_LE(std::stod(rows[t].cells[15]), 1.0);
        const cv::Point truth = squareCentre(t);
        // From the capture on, the rectangle may be 2 pixels off in each direction, while the
        // square itself moves 3 and 2 pixels per frame; a rectangle left standing would fail after
        // one frame.
        EXPECT_LE(std::abs(rows[t].rectX - truth.x), 2);
        EXPECT_LE(std::abs(rows[t].rectY - truth.y), 2);
        EXPECT_EQ(rows[t].rectWidth, kSide);
    }

    // The annotated video keeps the input's frame rate.
    cv::Size decodedSize;
    double fps = 0.0;
    EXPECT_EQ(decodedFrameCount(out, decodedSize, &fps), kFrames);
    EXPECT_EQ(decodedSize, cv::Size(kWidth, kHeight));
    EXPECT_NEAR(fps, kVideoFps, 0.01);

    // Frames 3, 13 and 23: four 256 x 256 images each. The window is the 128 x 128 region of
    // the frame around the searched centre, in colour; the engine's images are grey.
    for (int t = kCaptureFrame; t < kFrames; t += 10) {
        SCOPED_TRACE("frame " + std::to_string(t));
        for (const char* kind : {"window", "model", "mask", "surface"}) {
            char name[64];
            std::snprintf(name, sizeof name, "frame%06d_%s.png", t, kind);
            // Read unchanged so that the channel count is the one in the file; a colour read would
            // turn grey images into three channels.
            const cv::Mat image = cv::imread((diagnostics / name).string(), cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(image.empty()) << name;
            EXPECT_EQ(image.size(), cv::Size(256, 256));
            EXPECT_EQ(image.channels(), std::string(kind) == "window" ? 3 : 1) << name;
        }
        char name[64];
        std::snprintf(name, sizeof name, "frame%06d_window.png", t);
        const cv::Mat window = cv::imread((diagnostics / name).string(), cv::IMREAD_COLOR);
        // The searched centre is the capture point on the capture frame, and later where the
        // previous frame left the search window, close to its rectangle.
        const cv::Point near = t == kCaptureFrame ? squareCentre(t) : cv::Point(rows[t - 1].rectX, rows[t - 1].rectY);
        // The searched centre is known only to within a few pixels, so the 9 x 9 positions around
        // `near` are tried until one fits exactly.
        bool found = false;
        for (int dy = -4; dy <= 4 && !found; ++dy) {
            for (int dx = -4; dx <= 4 && !found; ++dx) {
                // The region may reach over the frame's edge. Around (59, 51) it starts at (-5,
                // -13); the part inside the frame is then 123 x 115 pixels from (0, 0), and it
                // lies at (5, 13) in the window image.
                const cv::Rect area(near.x + dx - 64, near.y + dy - 64, 128, 128);
                const cv::Rect inside = area & cv::Rect(0, 0, kWidth, kHeight);
                const cv::Rect inWindow(inside.x - area.x, inside.y - area.y, inside.width, inside.height);
                // Blanks the part that shows the frame in a copy, so that what is left is the part
                // beyond the frame's edge, which must be black. The copy keeps `window` whole for
                // the next position.
                cv::Mat outside = window(cv::Rect(0, 0, 128, 128)).clone();
                outside(inWindow).setTo(cv::Scalar::all(0));
                // The largest difference of a single pixel must be 0, so a region one pixel off
                // does not pass on textured content. countNonZero takes one channel, hence the
                // reshape.
                found = cv::norm(window(inWindow), frames_[t](inside), cv::NORM_INF) == 0.0 &&
                        cv::countNonZero(outside.reshape(1)) == 0;
            }
        }
        EXPECT_TRUE(found) << "no 128 x 128 region of the frame near " << near << " matches " << name;
        // The 128 x 128 window sits in the top left corner of the 256 x 256 image; the right half
        // has to stay black.
        EXPECT_EQ(cv::countNonZero(window(cv::Rect(128, 0, 128, 256)).reshape(1)), 0);
    }
    // Three frames with four images each; a further file in the folder would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(diagnostics), fs::directory_iterator()), 12);
}

// The values serve as file extensions, and the extension is what chooses the codec of the
// annotated video.
INSTANTIATE_TEST_SUITE_P(Codecs, TrackToolOutputTest, ::testing::Values("avi", "mp4"));

// A square sliding behind a textured post: the guard reports it hidden (mode LOST, reason
// "hidden", confidence below one half) while it is covered and found again ("refound", then
// TRACKING on it) when it is back; the summary counts those decisions. With --guard off the
// engine alone stays on the post, TRACKING, with the guard's columns "off" and empty.
TEST_F(TrackToolTest, GuardColumnsReportTheHiddenSquareAndItsReturn) {
    // The post covers x 80 to 143, twice the width of the square, so the square is hidden
    // completely in frames 36 to 52. By frame 69 its centre is at x 162 and it is clear of the
    // post again, with its right edge at 178 of 192.
    constexpr int kPostLeft = 80;
    constexpr int kPostWidth = 64;
    constexpr int kRun = 70;
    const auto centre = [](int t) { return cv::Point(24 + 2 * t, 72); };
    // Textures of 4 x 4 pixel blocks, as a photographed object has structure at more than the
    // pixel: the guard compares reduced views of it.
    const auto blocks = [](int rows, int cols, uint64_t seed) {
        // Random colours at a quarter of the size, then enlarged without interpolation, so that
        // each small pixel becomes a 4 x 4 block. The fixed seeds give the same textures in each
        // run.
        cv::Mat small(rows / 4, cols / 4, CV_8UC3);
        cv::RNG(seed).fill(small, cv::RNG::UNIFORM, 0, 256);
        cv::Mat image;
        cv::resize(small, image, cv::Size(cols, rows), 0, 0, cv::INTER_NEAREST);
        return image;
    };
    const cv::Mat square = blocks(kSide, kSide, 11);
    const cv::Mat post = blocks(kHeight, kPostWidth, 12);
    std::vector<cv::Mat> frames = squareFrames(cv::Size(kWidth, kHeight), kSide, kRun, centre, 13);
    for (int t = 0; t < kRun; ++t) {
        // The square goes in before the post; the other order would show it passing in front, and
        // it would never be hidden.
        square.copyTo(frames[t](cv::Rect(centre(t).x - kSide / 2, centre(t).y - kSide / 2, kSide, kSide)));
        post.copyTo(frames[t](cv::Rect(kPostLeft, 0, kPostWidth, kHeight)));
    }
    const fs::path video = dir_ / "post.avi";
    ASSERT_TRUE(writeVideo(video, frames, kVideoFps));
    // Columns of the square behind the post: the overlap of its 32 columns with the post's, or 0
    // when they do not meet. In frame 31 the square spans x 70 to 101, so 22 columns are covered.
    const auto covered = [&](int t) {
        const int left = centre(t).x - kSide / 2;
        return std::max(0, std::min(left + kSide, kPostLeft + kPostWidth) - std::max(left, kPostLeft));
    };
    // The point is centre(0), with the whole square in view to the left of the post.
    const std::string common = video.string() + " --at 24,72 --rect 32,32 --search-window 128 --channels 1 --csv ";

    const fs::path guardedCsv = dir_ / "post_guarded.csv";
    ASSERT_EQ(runTool(common + guardedCsv.string()), 0) << stderrText();
    EXPECT_NE(stderrText().find("times found again"), std::string::npos) << stderrText();
    std::string header;
    const std::vector<CsvRow> rows = readCsv(guardedCsv, header);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRun));
    int hidden = 0;
    int refound = -1;
    for (int t = 0; t < kRun; ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        ASSERT_EQ(rows[t].cells.size(), 17u);
        const std::string& guard = rows[t].cells[16];
        // Asks for more than 20 of the 32 columns to be covered, which holds for frames 31 to 57.
        // Around half cover the guard may decide either way, so those frames are not judged.
        if (2 * covered(t) > kSide + 8) {
            EXPECT_EQ(rows[t].mode, "LOST");
            // Both reasons are accepted, since either one says that the rectangle no longer shows
            // the object.
            EXPECT_TRUE(guard == "hidden" || guard == "mismatch") << guard;
            EXPECT_LT(std::stod(rows[t].cells[15]), 0.5);
            ++hidden;
        }
        // Keeps the first such frame; from there on the track has to hold to the end.
        if (refound < 0 && guard == "refound") refound = t;
    }
    // Makes sure that the checks inside the loop did run; the motion gives 27 such frames.
    EXPECT_GT(hidden, 10);
    ASSERT_GT(refound, 0) << "never found again";
    // A second loss, or a rectangle that settled on something else after the return, would fail
    // here.
    for (int t = refound; t < kRun; ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        EXPECT_EQ(rows[t].mode, "TRACKING");
        EXPECT_LE(std::abs(rows[t].rectX - centre(t).x), 4);
    }

    const fs::path aloneCsv = dir_ / "post_alone.csv";
    // The same video and placement with the guard off, for comparison: it shows that the losses
    // and the return above come from the guard.
    ASSERT_EQ(runTool(common + aloneCsv.string() + " --guard off"), 0) << stderrText();
    EXPECT_NE(stderrText().find("guard: off"), std::string::npos) << stderrText();
    const std::vector<CsvRow> alone = readCsv(aloneCsv, header);
    ASSERT_EQ(alone.size(), static_cast<std::size_t>(kRun));
    for (const CsvRow& row : alone) {
        ASSERT_EQ(row.cells.size(), 17u);
        EXPECT_EQ(row.cells[15], "");
        EXPECT_EQ(row.cells[16], "off");
    }
    EXPECT_EQ(alone.back().mode, "TRACKING");
    // The engine still says TRACKING, yet its rectangle is more than a whole side away from the
    // square, whose last centre is at x 162.
    EXPECT_GT(std::abs(alone.back().rectX - centre(kRun - 1).x), kSide);
}

TEST_F(TrackToolTest, WritesTheCsvToStandardOutputWithoutCsvFile) {
    ASSERT_EQ(runTool(video_.string() + " --at-percent 50,50 --quiet --frames 5"), 0) << stderrText();
    std::string header;
    const std::vector<CsvRow> rows = readCsv(dir_ / "stdout.txt", header);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // A message printed ahead of the CSV would fail it.
    EXPECT_EQ(header.rfind("frame,mode,", 0), 0u);
    EXPECT_EQ(rows.size(), 5u);
    // With --quiet nothing may reach standard error, not even the summary.
    EXPECT_EQ(readFile(dir_ / "stderr.txt"), "");
}

// An image sequence numbered from 0001: the annotated video plays at 25 frames per second
// unless --fps says otherwise, and the CSV names the file of each frame, frame 0 being 0001.
TEST_F(TrackToolTest, ImageSequenceGetsTwentyFiveFramesPerSecondAndItsFileNames) {
    const fs::path folder = dir_ / "sequence";
    fs::create_directories(folder);
    for (int t = 0; t < 8; ++t) {
        char name[32];
        // Files count from 1 while the tool's frames count from 0, which is the shift that the
        // file column is checked for below.
        std::snprintf(name, sizeof name, "%04d.png", t + 1);
        ASSERT_TRUE(cv::imwrite((folder / name).string(), frames_[t]));
    }
    const std::string pattern = (folder / "%04d.png").string();
    const fs::path csv = dir_ / "sequence.csv";
    // Both runs write the same two files, so each video is checked inside the loop, and the CSV
    // read after it comes from the second run.
    for (const auto& [fpsFlag, expectedFps] : {std::pair<std::string, double>{"", 25.0}, {" --fps 12", 12.0}}) {
        SCOPED_TRACE(fpsFlag);
        const fs::path out = dir_ / "sequence.avi";
        ASSERT_EQ(runTool(pattern + " --at " + capturePoint() + " --rect 32,32 --quiet --csv " + csv.string() +
                          " --out " + out.string() + fpsFlag),
                  0)
            << stderrText();
        cv::Size size;
        double fps = 0.0;
        EXPECT_EQ(decodedFrameCount(out, size, &fps), 8);
        EXPECT_NEAR(fps, expectedFps, 0.01);
    }
    std::string header;
    const std::vector<CsvRow> rows = readCsv(csv, header);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].frame, 0);
    // Row 0 names the file numbered 1 and row 7 the one numbered 8; a name taken straight from the
    // frame index would be one too low.
    EXPECT_EQ(rows[0].cells[14], "0001.png");
    EXPECT_EQ(rows[7].cells[14], "0008.png");
    EXPECT_NE(mq::tools::trackUsage().find("frame 0 of an image sequence is its\nfirst file"), std::string::npos);
}

TEST_F(TrackToolTest, SnapshotWritesTheChosenFrameAndNothingElse) {
    const fs::path png = dir_ / "snapshot.png";
    ASSERT_EQ(runTool(video_.string() + " --snapshot 5 " + png.string()), 0) << stderrText();
    const cv::Mat written = cv::imread(png.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(written.size(), cv::Size(kWidth, kHeight));
    // Equal to frame 5 and different from frame 4, so an index off by one shows. The exact match
    // relies on lossless video and PNG.
    EXPECT_EQ(cv::norm(written, frames_[5], cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(written, frames_[4], cv::NORM_INF), 0.0);
    // Standard output is where the CSV goes when no file is named, so it has to stay empty here.
    EXPECT_EQ(readFile(dir_ / "stdout.txt"), "") << "no CSV";
}

// A 200-pixel object, larger than any rectangle the tracker takes, given with --box: tracked on
// frames scaled to 0.64 and reported in input pixels, box and all.
TEST_F(TrackToolTest, TracksABoxLargerThanTheTrackerTakesOnScaledFrames) {
    // Above the tracker's largest side of 128; 128 / 200 gives the factor 0.64.
    constexpr int kBig = 200;
    // The last frame, 19, has its centre at (256, 227), so the big square ends at x 356 and y 327,
    // inside the 480 x 360 frame.
    const auto centre = [](int t) { return cv::Point(180 + 4 * t, 170 + 3 * t); };
    const std::vector<cv::Mat> frames = squareFrames(cv::Size(480, 360), kBig, 20, centre, 11);
    const fs::path video = dir_ / "big.avi";
    ASSERT_TRUE(writeVideo(video, frames, 25.0));
    const fs::path csv = dir_ / "big.csv";
    const cv::Point c0 = centre(0);
    // --box takes the top left corner and the size, hence half a side off the centre:
    // 80,70,200,200 for frame 0.
    ASSERT_EQ(runTool(video.string() + " --box " + std::to_string(c0.x - kBig / 2) + "," + std::to_string(c0.y - kBig / 2) +
                      ",200,200 --scale auto --quiet --csv " + csv.string()),
              0)
        << stderrText();
    std::string header;
    const std::vector<CsvRow> rows = readCsv(csv, header);
    ASSERT_EQ(rows.size(), frames.size());
    for (std::size_t t = 0; t < rows.size(); ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        ASSERT_EQ(rows[t].mode, "TRACKING");
        EXPECT_LE(std::abs(rows[t].rectX - centre(static_cast<int>(t)).x), 3);
        EXPECT_LE(std::abs(rows[t].rectY - centre(static_cast<int>(t)).y), 3);
        // A width left in the scaled frame's pixels would read about 128 here, and the velocity
        // below about 2.56 where 4 is expected; both lie outside their tolerance.
        EXPECT_NEAR(rows[t].rectWidth, kBig, 1);
    }
    // The velocity is in input pixels per frame too: about 4 to the right.
    EXPECT_NEAR(std::stod(rows.back().cells[10]), 4.0, 1.0);
}

// With OpenCV's GStreamer back end, a pipeline description is an input like any other.
TEST_F(TrackToolTest, ReadsAGStreamerPipeline) {
    if (!cv::videoio_registry::hasBackend(cv::CAP_GSTREAMER)) GTEST_SKIP() << "this OpenCV has no GStreamer back end";
    ASSERT_EQ(runTool("'videotestsrc num-buffers=6 ! video/x-raw,width=160,height=120 ! videoconvert ! appsink' "
                      "--at 80,60 --quiet"),
              0)
        << stderrText();
    std::string header;
    // The source ends by itself after 6 buffers, and each of them has to give a row.
    EXPECT_EQ(readCsv(dir_ / "stdout.txt", header).size(), 6u);
}

TEST(TrackSourceTest, ClassifiesInputsByTheirForm) {
    using mq::tools::SourceKind;
    // Digits alone mean a camera index, as does a device path.
    EXPECT_EQ(mq::tools::classifySource("0"), SourceKind::Camera);
    EXPECT_EQ(mq::tools::classifySource("12"), SourceKind::Camera);
    EXPECT_EQ(mq::tools::classifySource("/dev/video2"), SourceKind::Camera);
    EXPECT_EQ(mq::tools::classifySource("rtsp://camera.local/stream"), SourceKind::Url);
    // The percent sign in the address must not make it a pattern; the scheme decides first.
    EXPECT_EQ(mq::tools::classifySource("http://host:8080/a%20b.mjpg"), SourceKind::Url);
    EXPECT_EQ(mq::tools::classifySource("frames/%04d.png"), SourceKind::Pattern);
    EXPECT_EQ(mq::tools::classifySource("v4l2src ! videoconvert ! appsink"), SourceKind::Pipeline);
    EXPECT_EQ(mq::tools::classifySource("clip.mp4"), SourceKind::File);
    // The folder does not exist, so no file numbered 000 is found and the numbering starts at 1:
    // frame 4 is file 005.
    EXPECT_EQ(mq::tools::PatternFiles("/nowhere/%03d.png").fileOf(4), "005.png") << "numbered from 1 without 000";
    // Formatting a number with %s would read it as a pointer, so such a pattern has to give an
    // empty name.
    EXPECT_EQ(mq::tools::PatternFiles("/nowhere/%s.png").fileOf(4), "") << "never formatted";
    EXPECT_EQ(mq::tools::PatternFiles().fileOf(4), "");
}

// FREE rows leave the tracker's cells empty; an added column lands after the standard ones.
TEST(TrackCsvTest, LeavesFreeCellsEmptyAndTakesFurtherColumns) {
    std::ostringstream out;
    mq::tools::CsvWriter csv(out);
    // With true as the last argument the column is empty on the FREE row below and shows 40 on the
    // TRACKING row. It is added before writeHeader so that its title is in the header.
    csv.addColumn("extra", [](std::ostream& o, const mq::tools::FrameReport& r) { o << r.frame * 10; }, true);
    csv.writeHeader();
    mq::tools::FrameReport row;
    row.frame = 4;
    row.processingMks = 77;
    // The comma inside the name forces quotes around the cell; without them the row would have one
    // column too many.
    row.file = "a,b.png";
    csv.writeRow(row);
    // The same row is written again with a track in it. What is not set here keeps its default,
    // such as the 72 for widths and heights in the expected text.
    row.params.mode = static_cast<uint32_t>(mq::ostrel::OstrelMode::TRACKING);
    row.params.rectX = 50;
    row.params.velX = 1.5f;
    row.params.correlation = 0.25f;
    row.file.clear();
    csv.writeRow(row);
    EXPECT_EQ(out.str(),
              "frame,mode,rectX,rectY,rectWidth,rectHeight,objectX,objectY,objectWidth,objectHeight,velX,velY,"
              "correlation,processingMks,file,extra\n"
              "4,FREE,,,,,,,,,,,,77,\"a,b.png\",\n"
              "4,TRACKING,50,0,72,72,0,0,72,72,1.5000,0.0000,0.25000,77,,40\n");
}

// The progress counts toward the input's frames from the capture on, or --frames when fewer or
// the input does not tell, and toward nothing when neither is known.
TEST(TrackReportTest, CountsTowardTheFramesTheRunWillTrack) {
    const struct {
        long long known, start, max, counted;
    } cases[] = {
        {0, 0, 0, 0},        // a camera, no --frames
        {0, 5, 30, 30},      // a stream with --frames
        {795, 0, 0, 795},    // a whole file
        {795, 20, 0, 775},   // from --start on
        {795, 20, 60, 60},   // --frames fewer than remain
        {795, 790, 60, 5},   // --frames more than remain
        {795, 20, 775, 775}, // --frames exactly what remains
    };
    for (const auto& c : cases)
        EXPECT_EQ(mq::tools::countedFrames(c.known, c.start, c.max), c.counted)
            << c.known << " frames from " << c.start << ", --frames " << c.max;
}

// The progress line is erased before the summary, not left on the terminal.
TEST(TrackReportTest, ErasesTheProgressLineBeforeTheSummary) {
    std::ostringstream out;
    mq::tools::RunReport report(out, 10, true);
    report.addSummarySection([](std::ostream& o) { o << "extra: 1\n"; });
    // The progress line does not appear at once, so the report is given some time before its first
    // frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    report.addFrame(1, 100);
    const std::string progress = out.str();
    ASSERT_EQ(progress.rfind("\rframe 1 of 10, ", 0), 0u) << progress;
    report.writeSummary();
    // Looks only at what writeSummary added after the progress line.
    const std::string text = out.str().substr(progress.size());
    // The progress text begins with a carriage return, which takes up no column, so one space
    // fewer than its length covers it. The second return puts the summary at the start of the
    // line.
    const std::string blank = "\r" + std::string(progress.size() - 1, ' ') + "\r";
    EXPECT_EQ(text.substr(0, blank.size()), blank);
    EXPECT_EQ(text.substr(blank.size(), 10), "frames: 1\n");
    EXPECT_NE(text.find("extra: 1\n"), std::string::npos);
}

// A command line the tool must refuse, with the exit status and message expected of it.
struct Refusal {
    const char* arguments;  ///< after the input; "@" stands for the test video, "~" for the test's folder
    int status;
    const char* message;  ///< part of what standard error says
};

const Refusal kRefusals[] = {
    Refusal{"@ --at 60,50 --bogus 1", 2, "unknown option --bogus"},
    Refusal{"@ --at 60,50 --channels 4", 2, "--channels: 4 is not allowed: channels 1 to 3"},
    Refusal{"@ --at 60,50 --frames 0", 2, "--frames: 0 is not allowed: a count of 1 or more"},
    Refusal{"@ --at 60,50 --out ~/left/annotated.xyz", 2, "has none of the extensions .avi, .mkv, .mp4, .mov"},
    Refusal{"@ --snapshot 2 ~/left/frame.xyz", 2, "has no image extension OpenCV writes"},
    // Checked against the input once it is open, before any output exists.
    Refusal{"@ --at 500,50 --csv ~/left/t.csv", 2,
            "--at 500,50 --rect 72,72: the box lies outside the frame (the frame is 192 x 144)"},
    Refusal{"@ --at 210,50 --rect 32,32 --csv ~/left/t.csv --out ~/left/a.avi", 2,
            "--at 210,50 --rect 32,32: the box lies outside the frame (the frame is 192 x 144)"},
    Refusal{"@ --box 10,142,32,40 --csv ~/left/t.csv", 2,
            "--box 10,142,32,40: the box lies outside the frame (the frame is 192 x 144)"},
    Refusal{"@ --box 200,10,190,60 --csv ~/left/t.csv", 2,
            "--box 200,10,190,60: the box lies outside the frame (the frame is 192 x 144, tracked scaled by "
            "0.673684 to 129 x 97)"},
    // In a run of several objects each box is checked, and named by its number.
    Refusal{"@ --box 30,30,32,32 --box 190,10,40,40 --csv ~/left/t.csv --out ~/left/a.avi", 2,
            "--box #2 190,10,40,40: the box lies outside the frame (the frame is 192 x 144)"},
    Refusal{"@ --at 60,50 --at 500,50 --rect 32,32 --csv ~/left/t.csv", 2,
            "--at #2 500,50 --rect 32,32: the box lies outside the frame (the frame is 192 x 144)"},
    Refusal{"@ --box 10,10,200,60 --scale 1", 2,
            "--box: a side of 200 pixels, above 128, the largest side the tracker takes: use --scale auto, or a "
            "factor of at most 0.64"},
    Refusal{"@ --at 60,50 --start 24 --csv ~/left/t.csv", 2,
            "--start: frame 24 is beyond the end of the input, which has 24 frames (0 to 23)"},
    Refusal{"@ --snapshot 30 ~/left/f.png", 2, "--snapshot: frame 30 is beyond the end of the input"},
    // Inputs and outputs that cannot be opened.
    Refusal{"~/missing.avi --at 60,50", 1, "cannot open '"},
    Refusal{"~/missing_%03d.png --at 60,50", 1, "as an image sequence: neither "},
    Refusal{"~/bad_%s.png --at 60,50", 1, "is no image pattern: it needs one number conversion"},
    Refusal{"~/stdout.txt --at 60,50", 1, "as a video: tried FFMPEG"},
    Refusal{"~ --at 60,50", 1, "': not a regular file"},
    Refusal{"/dev/video97 --at 60,50", 1, "cannot open camera /dev/video97: there is no /dev/video97"},
    Refusal{"97 --at 60,50", 1, "cannot open camera 97: there is no /dev/video97"},
    Refusal{"http://127.0.0.1:9/none.avi --at 60,50", 1, "cannot open the stream 'http://127.0.0.1:9/none.avi': tried FFMPEG"},
    Refusal{"@ --at 60,50 --csv ~/no/such/dir/track.csv", 1, "--csv: the folder '"},
    Refusal{"@ --at 60,50 --csv ~/left", 1, "is a folder; give a file name"},
    Refusal{"@ --at 60,50 --csv ~/left/t.csv --out ~/left/missing/a.mp4", 1,
            "--out: the folder '"},
    Refusal{"@ --at 60,50 --csv ~/left/t.csv --diagnostics ~/left/missing/dir", 1,
            "only the last folder of '"},
    Refusal{"@ --at 60,50 --diagnostics ~/stdout.txt", 1, "exists and is not a folder"}
};

// Every refusal names the program and says what was wrong on standard error, and leaves
// nothing behind: no CSV row, no file and no folder (the cases write into "~/left"). One test
// runs the whole table, so that the test video is written once.
TEST_F(TrackToolTest, RefusesEachBadCommandLineWithMessageAndStatusBeforeWritingAnything) {
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.arguments);
        std::string arguments = refusal.arguments;
        // The search starts over after each replacement, so the path put in must not contain the
        // placeholder itself, or the loop would not end. The same goes for "~" below.
        for (auto at = arguments.find('@'); at != std::string::npos; at = arguments.find('@'))
            arguments.replace(at, 1, video_.string());
        for (auto at = arguments.find('~'); at != std::string::npos; at = arguments.find('~'))
            arguments.replace(at, 1, dir_.string());
        const fs::path left = dir_ / "left";
        // Made anew for each case, so a file left by one case is not counted against the next.
        fs::remove_all(left);
        fs::create_directories(left);
        // The shell creates stdout.txt before the tool starts, so the cases that name
        // "~/stdout.txt" find an empty regular file there: no video as an input, and no folder for
        // --diagnostics.
        EXPECT_EQ(runTool(arguments), refusal.status);
        const std::string errors = stderrText();
        EXPECT_NE(errors.find("orvalis_track: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(refusal.message), std::string::npos) << errors;
        EXPECT_EQ(readFile(dir_ / "stdout.txt"), "");
        // An empty folder shows that the refusal came before the first output was opened, even
        // where an earlier option named a good path.
        EXPECT_EQ(std::distance(fs::directory_iterator(left), fs::directory_iterator()), 0) << "something was created";
    }
}

/// Parses a command line given as one string of words separated by single spaces.
mq::tools::ParseResult parseWords(const std::string& line) {
    // The first word takes the place of the program name, which the parser expects at index 0.
    std::vector<std::string> words{"orvalis_track"};
    std::stringstream split(line);
    for (std::string word; std::getline(split, word, ' ');) words.push_back(word);
    std::vector<const char*> argv;
    // The pointers refer to the strings in `words`, so they are taken once it is complete; a word
    // added later could move the strings and leave them dangling.
    for (const std::string& word : words) argv.push_back(word.c_str());
    return mq::tools::parseTrackOptions(static_cast<int>(argv.size()), argv.data());
}

// A line for the parser alone, without the program name, and the error it must give.
struct OptionsRefusal {
    const char* line;
    const char* message;  ///< the whole message, or its start when it ends in "..."
};

const OptionsRefusal kOptionsRefusals[] = {
    OptionsRefusal{"v.avi --at", "--at needs a value"}, OptionsRefusal{"v.avi", "give the object with --at X,Y, "
                                                                               "--at-percent X,Y, --box X,Y,W,H or --select"},
    OptionsRefusal{"--at 60,50", "no input given"},
    OptionsRefusal{"v.avi w.avi --at 60,50", "more than one input: 'v.avi' and 'w.avi'"},
    OptionsRefusal{"v.avi --at 60", "--at: '60' is not two values X,Y"},
    OptionsRefusal{"v.avi --at 60,50,1", "--at: '60,50,1' is not two values X,Y"},
    OptionsRefusal{"v.avi --at 60x,50", "--at: '60x' is not a number: pixels from 0 to 1.04858e+06"},
    OptionsRefusal{"v.avi --at -1,50", "--at: -1 is not allowed: pixels from 0 to 1.04858e+06"},
    OptionsRefusal{"v.avi --at nan,50", "--at: 'nan' is not a number..."},
    OptionsRefusal{"v.avi --at inf,50", "--at: 'inf' is not a number..."},
    OptionsRefusal{"v.avi --box 1,1,40,40 --select",
                   "--select drags every box itself: leave out --at, --at-percent and --box, or --select"},
    OptionsRefusal{"v.avi --at 60,50 --at 90,90 --at-percent 5,5 --rect 40,40 --rect 30,30",
                   "--rect: given 2 times for 3 centres (--at, --at-percent): give one --rect for all of them, or "
                   "one for each, in their order"},
    OptionsRefusal{"v.avi --box 1,2,40,40 --box 60,2,40,40 --rect 40,40", "--box gives the size already..."},
    OptionsRefusal{"v.avi --box 1,1,40,40 --box 50,1,129,40 --scale 1", "--box #2: a side of 129 pixels, above 128..."},
    OptionsRefusal{"v.avi --at-percent 101,50", "--at-percent: 101 is not allowed: percent from 0 to 100"},
    OptionsRefusal{"v.avi --at 60,50 --rect 32,129 --scale 1", "--rect: a side of 129 pixels, above 128..."},
    OptionsRefusal{"v.avi --at 60,50 --rect 32", "--rect: '32' is not two values W,H"},
    OptionsRefusal{"v.avi --at 60,50 --rect 0,32", "--rect: 0 is not allowed: a side of 1 to 1048576"},
    OptionsRefusal{"v.avi --box 1,2,3", "--box: '1,2,3' is not four values X,Y,W,H"},
    OptionsRefusal{"v.avi --box 1,2,40,40 --rect 40,40", "--box gives the size already: leave out --rect"},
    OptionsRefusal{"v.avi --select --rect 40,40", "--rect sizes the box around --at or --at-percent only"},
    OptionsRefusal{"v.avi --box 1,1,40,40 --scale 2",
                   "--scale: 2 is not allowed: auto, or a factor (frames are only scaled down) from 0.01 to 1"},
    OptionsRefusal{"v.avi --box 1,1,40,40 --scale big", "--scale: 'big' is not a number..."},
    OptionsRefusal{"v.avi --at 60,50 --channels 0", "--channels: 0 is not allowed: channels 1 to 3"},
    OptionsRefusal{"v.avi --at 60,50 --channels 2.5", "--channels: '2.5' is not a whole number: channels 1 to 3"},
    OptionsRefusal{"v.avi --at 60,50 --channels=", "--channels: '' is not a whole number: channels 1 to 3"},
    OptionsRefusal{"v.avi --at 60,50 --channels 3 --channels 1x", "--channels: '1x' is not a whole number..."},
    OptionsRefusal{"v.avi --at 60,50 --search-window 200", "--search-window: 200 is not allowed: 128 or 256"},
    OptionsRefusal{"v.avi --at 60,50 --search-window 256,64",
                   "--search-window: 64 is not allowed: a window side of 128 to 256"},
    OptionsRefusal{"v.avi --at 60,50 --threads maybe",
                   "--threads: 'maybe' is not one of on, off, 1, 0, yes, no, true, false"},
    OptionsRefusal{"v.avi --at 60,50 --lost-mode-option 3", "--lost-mode-option: 3 is not allowed: options 0 to 2"},
    OptionsRefusal{"v.avi --at 60,50 --max-lost 0", "--max-lost: 0 is not allowed: frames 1 to 2048"},
    OptionsRefusal{"v.avi --at 60,50 --max-lost 2049", "--max-lost: 2049 is not allowed: frames 1 to 2048"},
    OptionsRefusal{"v.avi --at 60,50 --buffer 1", "--buffer: 1 is not allowed: frames 2 to 1024"},
    OptionsRefusal{"v.avi --at 60,50 --buffer 99999999999999999999", "--buffer: 99999999999999999999 is not allowed..."},
    OptionsRefusal{"v.avi --at 60,50 --start -1", "--start: -1 is not allowed: a frame index of 0 or more"},
    OptionsRefusal{"v.avi --at 60,50 --frames 0", "--frames: 0 is not allowed: a count of 1 or more"},
    OptionsRefusal{"v.avi --at 60,50 --frames 2000000000000",
                   "--frames: 2000000000000 is not allowed: a count of 1 or more up to 1099511627776"},
    OptionsRefusal{"v.avi --at 60,50 --fps 0", "--fps: 0 is not allowed: frames per second from 0.1 to 1000"},
    OptionsRefusal{"v.avi --at 60,50 --diagnostics-every 0", "--diagnostics-every: 0 is not allowed: every 1 or more"},
    OptionsRefusal{"v.avi --at 60,50 --auto-size 2", "--auto-size: '2' is not one of on, off, 1, 0, yes, no, true, false"},
    OptionsRefusal{"v.avi --at 60,50 --csv=", "--csv: the file name is empty"},
    OptionsRefusal{"v.avi --at 60,50 -x", "unknown option -x"},
    OptionsRefusal{"v.avi --snapshot 3", "--snapshot needs a frame index and a file name: --snapshot K FILE"},
    OptionsRefusal{"v.avi --snapshot x f.png", "--snapshot: 'x' is not a whole number: a frame index of 0 or more"},
    OptionsRefusal{"v.avi --snapshot 3 f.png --at 5,5",
                   "--snapshot only writes a frame: place the object in a run of its own"}
};

// The parser alone, without a process per case: each line is refused with a message that says
// what was wrong and what is allowed.
TEST(TrackOptionsTest, RefusesEachBadCommandLineWithMessage) {
    for (const OptionsRefusal& refusal : kOptionsRefusals) {
        SCOPED_TRACE(refusal.line);
        const mq::tools::ParseResult result = parseWords(refusal.line);
        // No options may come back with an error, so a caller cannot go on with half-read ones.
        EXPECT_FALSE(result.options.has_value());
        std::string expected = refusal.message;
        // An entry ending in three dots is compared only up to them, for messages whose tail is
        // the same range text as in another row; the others must match to the last character.
        if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
            expected.resize(expected.size() - 3);
            EXPECT_EQ(result.error.substr(0, expected.size()), expected);
        } else {
            EXPECT_EQ(result.error, expected);
        }
    }
}

TEST(TrackOptionsTest, ReadsEveryFlagInBothSpellings) {
    // Mixes "--flag value" with "--flag=value" and puts an option ahead of the input, so neither
    // the spelling nor the place of the input may matter. The switches use different words for on
    // and off.
    const mq::tools::ParseResult result = parseWords(
        "--at-percent=12.5,99 clip.mp4 --rect 32,128 --start=7 --frames 40 --search-window 128,256 --channels 1 "
        "--threads on --lost-mode-option 2 --max-lost 2048 --auto-size yes --auto-position 1 --buffer 1024 --guard off "
        "--csv t.csv --out a.mkv --fps 12.5 --scale 0.5 --diagnostics d --diagnostics-every 5 --quiet");
    // Stops the test when parsing failed, since the reference below must not be taken from an
    // empty optional.
    ASSERT_TRUE(result.options.has_value()) << result.error;
    const mq::tools::TrackOptions& o = *result.options;
    EXPECT_EQ(o.input, "clip.mp4");
    EXPECT_FALSE(o.inputIsCamera);
    EXPECT_EQ(o.placement, mq::tools::Placement::Percent);
    EXPECT_DOUBLE_EQ(o.pointX, 12.5);
    EXPECT_DOUBLE_EQ(o.pointY, 99.0);
    EXPECT_EQ(o.rectWidth, 32);
    EXPECT_EQ(o.rectHeight, 128);
    EXPECT_EQ(o.startFrame, 7);
    EXPECT_EQ(o.maxFrames, 40);
    // Two values set width and height separately; a single one sets both, as the camera test below
    // checks.
    EXPECT_EQ(o.searchWindowWidth, 128);
    EXPECT_EQ(o.searchWindowHeight, 256);
    EXPECT_EQ(o.numChannels, 1);
    EXPECT_TRUE(o.multipleThreads);
    EXPECT_EQ(o.lostModeOption, 2);
    EXPECT_EQ(o.maxFramesInLostMode, 2048);
    EXPECT_TRUE(o.rectAutoSize);
    EXPECT_TRUE(o.rectAutoPosition);
    EXPECT_EQ(o.frameBufferSize, 1024);
    EXPECT_FALSE(o.guard);
    // The guard is on unless switched off, so the false above does come from the flag.
    EXPECT_TRUE(parseWords("clip.mp4 --at 1,1").options->guard);
    EXPECT_EQ(parseWords("clip.mp4 --at 1,1 --guard maybe").options, std::nullopt);
    EXPECT_EQ(o.csvPath, "t.csv");
    EXPECT_EQ(o.outPath, "a.mkv");
    EXPECT_EQ(o.diagnosticsDir, "d");
    EXPECT_EQ(o.diagnosticsEvery, 5);
    EXPECT_DOUBLE_EQ(o.framesPerSecond, 12.5);
    // Giving a factor turns off the automatic choice, which is otherwise on, as the box case below
    // shows.
    EXPECT_FALSE(o.scaleAuto);
    EXPECT_DOUBLE_EQ(o.scaleFactor, 0.5);
    EXPECT_TRUE(o.quiet);
}

TEST(TrackOptionsTest, ReadsTheOtherPlacementsAndTheSnapshot) {
    const mq::tools::ParseResult box = parseWords("clip.mp4 --box 10.5,20,300,150");
    ASSERT_TRUE(box.options.has_value()) << box.error;
    EXPECT_EQ(box.options->placement, mq::tools::Placement::Box);
    // For a box the point is its top left corner, not the centre as with --at.
    EXPECT_DOUBLE_EQ(box.options->pointX, 10.5);
    EXPECT_DOUBLE_EQ(box.options->pointY, 20.0);
    EXPECT_EQ(box.options->rectWidth, 300);
    EXPECT_EQ(box.options->rectHeight, 150);
    EXPECT_TRUE(box.options->scaleAuto);
    EXPECT_DOUBLE_EQ(box.options->framesPerSecond, 0.0) << "the input's rate unless given";

    const mq::tools::ParseResult select = parseWords("0 --select --start 4");
    ASSERT_TRUE(select.options.has_value()) << select.error;
    EXPECT_EQ(select.options->placement, mq::tools::Placement::Select);
    EXPECT_EQ(select.options->startFrame, 4);

    const mq::tools::ParseResult snapshot = parseWords("clip.mp4 --snapshot 17 out.png");
    ASSERT_TRUE(snapshot.options.has_value()) << snapshot.error;
    // A snapshot needs no object, so the parser accepts the line without a placement.
    EXPECT_EQ(snapshot.options->placement, mq::tools::Placement::None);
    EXPECT_EQ(snapshot.options->snapshotFrame, 17);
    EXPECT_EQ(snapshot.options->snapshotPath, "out.png");
}

// Placements given more than once: objects in the order given, the first in the options' own
// fields; one --rect sizes every centre, several are matched to the centres in order.
TEST(TrackOptionsTest, ReadsSeveralObjectsInTheirOrder) {
    const mq::tools::ParseResult one = parseWords("clip.mp4 --at 60,50 --rect 40,30 --box 1,2,20,24 --at-percent 50,25");
    ASSERT_TRUE(one.options.has_value()) << one.error;
    const mq::tools::TrackOptions& o = *one.options;
    ASSERT_EQ(o.objectCount(), 3u);
    struct Expected {
        mq::tools::Placement placement;
        double x, y;
        int width, height;
        const char* sizeFlag;
    };
    const Expected expected[] = {{mq::tools::Placement::Point, 60, 50, 40, 30, "--rect #1"},
                                 {mq::tools::Placement::Box, 1, 2, 20, 24, "--box #2"},
                                 {mq::tools::Placement::Percent, 50, 25, 40, 30, "--rect #3"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("object " + std::to_string(i + 1));
        const mq::tools::TrackOptions object = o.forObject(i);
        EXPECT_EQ(object.placement, expected[i].placement);
        EXPECT_DOUBLE_EQ(object.pointX, expected[i].x);
        EXPECT_DOUBLE_EQ(object.pointY, expected[i].y);
        EXPECT_EQ(object.rectWidth, expected[i].width);
        EXPECT_EQ(object.rectHeight, expected[i].height);
        EXPECT_EQ(object.objectNumber, static_cast<int>(i) + 1);
        EXPECT_EQ(object.sizeFlag(), expected[i].sizeFlag);
        EXPECT_EQ(object.objectCount(), 1u);
    }
    EXPECT_EQ(o.placement, mq::tools::Placement::Point) << "the first object is the options' own";
    EXPECT_EQ(o.rectWidth, 40);

    const mq::tools::ParseResult each = parseWords("clip.mp4 --rect 20,20 --at 60,50 --at 90,50 --rect 30,32");
    ASSERT_TRUE(each.options.has_value()) << each.error;
    EXPECT_EQ(each.options->forObject(0).rectWidth, 20);
    EXPECT_EQ(each.options->forObject(1).rectWidth, 30);
    EXPECT_EQ(each.options->forObject(1).rectHeight, 32);

    const mq::tools::ParseResult single = parseWords("clip.mp4 --box 1,2,20,24");
    ASSERT_TRUE(single.options.has_value()) << single.error;
    EXPECT_EQ(single.options->objectCount(), 1u);
    EXPECT_EQ(single.options->forObject(0).objectNumber, 0) << "one object is named as before";
    EXPECT_EQ(single.options->sizeFlag(), "--box");

    std::string many = "clip.mp4";
    for (int i = 0; i <= mq::ostrel::TrackerSet::kMaxObjects; ++i) many += " --box 1,1,20,20";
    const mq::tools::ParseResult tooMany = parseWords(many);
    EXPECT_FALSE(tooMany.options.has_value());
    EXPECT_EQ(tooMany.error, "65 objects placed: a run tracks at most 64");
}

// The tracked side at a factor: at most 128; a side below 16 is left to the box rule, which
// scales the frame up or widens the rectangle to 16.
TEST(TrackOptionsTest, ChecksTheTrackedSideAtTheFactor) {
    std::string why;
    EXPECT_EQ(mq::tools::trackedSide("--box", 200, 0.64, why), 128);
    EXPECT_EQ(why, "");
    EXPECT_EQ(mq::tools::trackedSide("--box", 20, 0.64, why), 13);
    EXPECT_EQ(mq::tools::trackedSide("--box", 1, 0.1, why), 1);
    EXPECT_EQ(mq::tools::trackedSide("--rect", 129, 1.0, why), 0);
    EXPECT_NE(why.find("factor of at most 0.992"), std::string::npos) << why;
    EXPECT_EQ(mq::tools::trackedSide("--box", 300, 0.5, why), 0);
    EXPECT_NE(why.find("becomes 150 at --scale 0.5, above 128"), std::string::npos) << why;
}

TEST(TrackOptionsTest, TakesADigitInputAsCameraIndex) {
    const mq::tools::ParseResult result = parseWords("2 --at 10,10 --search-window 128");
    ASSERT_TRUE(result.options.has_value()) << result.error;
    // A plain number is recorded as a camera together with its index, so the input need not be
    // parsed a second time.
    EXPECT_TRUE(result.options->inputIsCamera);
    EXPECT_EQ(result.options->cameraIndex, 2);
    EXPECT_EQ(result.options->searchWindowWidth, 128);
    EXPECT_EQ(result.options->searchWindowHeight, 128);
    EXPECT_EQ(result.options->placement, mq::tools::Placement::Point);
}

TEST(TrackOptionsTest, ChoosesTheCodecByExtension) {
    const int ffv1 = cv::VideoWriter::fourcc('F', 'F', 'V', '1');
    const int h264 = cv::VideoWriter::fourcc('a', 'v', 'c', '1');
    const int xvid = cv::VideoWriter::fourcc('X', 'V', 'I', 'D');
    EXPECT_EQ(mq::tools::codecForPath("out.avi"), xvid);
    EXPECT_EQ(mq::tools::codecForPath("dir/OUT.MKV"), ffv1);
    EXPECT_EQ(mq::tools::codecForPath("out.mp4"), h264);
    EXPECT_EQ(mq::tools::codecForPath("out.mov"), h264);
    EXPECT_EQ(mq::tools::codecForPath("out.gif"), 0);
    EXPECT_EQ(mq::tools::codecForPath("dir.avi/out"), 0);
    EXPECT_EQ(mq::tools::codecForPath("out"), 0);
}

// The tool's capture by the bridge's box rule: where each placement puts the tracker's
// rectangle, what it refuses, and that the record maps back to the box the user gave.
TEST(TrackCapturePlanTest, PlacesEveryBoxTheBridgeTakesAndReportsItAsGiven) {
    struct Case {
        const char* line;
        cv::Size frame;
        double factor;
        cv::Rect rect;  ///< the tracker's rectangle in tracked pixels
        cv::Rect box;   ///< the box reported back, in input pixels (centre and size as the CSV has them)
    };
    const Case cases[] = {
        {"v.avi --at 685,260 --rect 40,80", {768, 576}, 1.0, {665, 220, 40, 80}, {685, 260, 40, 80}},
        {"v.avi --box 0,100,40,80", {768, 576}, 1.0, {2, 100, 38, 80}, {20, 140, 40, 80}},
        {"v.avi --box 728,496,40,80", {768, 576}, 1.0, {728, 496, 37, 77}, {748, 536, 40, 80}},
        {"v.avi --box 400,0,300,200", {768, 576}, 128.0 / 300, {171, 2, 128, 83}, {550, 100, 300, 200}},
        // Below 16: the frame scaled up until the shorter side is 16.
        {"v.avi --at 60,50 --rect 10,8", {192, 144}, 2.0, {110, 92, 20, 16}, {60, 50, 10, 8}},
        // In the corner: the 10 columns less the margin's 2 become 16.
        {"v.avi --box 0,0,10,12", {320, 240}, 1.8, {2, 2, 16, 20}, {5, 6, 10, 12}},
        // A frame is scaled up to 2048 pixels across at most; the rest is widened to 16.
        {"v.avi --at 1000,500 --rect 4,4", {1920, 1080}, 2048.0 / 1920, {1059, 525, 16, 16}, {1000, 500, 4, 4}},
        {"v.avi --at-percent 50,50 --rect 20,20", {192, 144}, 1.0, {86, 62, 20, 20}, {96, 72, 20, 20}},
        {"v.avi --box 10,10,100,60 --scale 0.2", {192, 144}, 0.2, {2, 2, 20, 16}, {60, 40, 100, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const mq::tools::ParseResult parsed = parseWords(c.line);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        mq::tools::CapturePlan plan;
        std::string why;
        ASSERT_TRUE(mq::tools::planCapture(*parsed.options, c.frame, plan, why)) << why;
        EXPECT_NEAR(plan.factor, c.factor, 1e-12);
        EXPECT_EQ(plan.fit.rect, c.rect);
        // The record of the capture frame: the rectangle centred where the capture put it.
        OstrelParams record;
        const mq::bridge::BoxScale scale(c.frame, plan.factor);
        record.rectX = static_cast<int32_t>(plan.fit.capturePoint().x);
        record.rectY = static_cast<int32_t>(plan.fit.capturePoint().y);
        record.rectWidth = plan.fit.rect.width;
        record.rectHeight = plan.fit.rect.height;
        const OstrelParams reported = mq::tools::inInputPixels(record, scale, &plan.fit);
        EXPECT_NEAR(reported.rectX, c.box.x, 1);
        EXPECT_NEAR(reported.rectY, c.box.y, 1);
        EXPECT_EQ(reported.rectWidth, c.box.width);
        EXPECT_EQ(reported.rectHeight, c.box.height);
        // Without the fit (a capture from the control port holds the rectangle) it is the
        // tracker's own rectangle, in input pixels.
        EXPECT_EQ(mq::tools::inInputPixels(record, scale).rectWidth,
                  static_cast<int32_t>(std::lround(plan.fit.rect.width / scale.toTracked(cv::Size2d(1, 1)).width)));
    }
    mq::tools::CapturePlan plan;
    std::string why;
    const mq::tools::ParseResult outside = parseWords("v.avi --box 190,10,40,40");
    ASSERT_TRUE(outside.options.has_value());
    EXPECT_FALSE(mq::tools::planCapture(*outside.options, {192, 144}, plan, why));
    EXPECT_EQ(why, "--box 190,10,40,40: the box lies outside the frame (the frame is 192 x 144)");
    EXPECT_FALSE(mq::tools::planCapture(*outside.options, {192, 144}, plan, why, true));
    EXPECT_EQ(why, "the box lies outside the frame (the frame is 192 x 144)");
    const mq::tools::ParseResult tiny = parseWords("v.avi --box 10,10,100,60 --scale 0.1");
    ASSERT_TRUE(tiny.options.has_value());
    EXPECT_FALSE(mq::tools::planCapture(*tiny.options, {192, 144}, plan, why));
    EXPECT_EQ(why, "--box 10,10,100,60: the tracked frame is 19 pixels across, and a rectangle of 16 needs 21 "
                   "(the frame is 192 x 144, tracked scaled by 0.1 to 19 x 14)");
}

// The tracker's record takes every tracker setting of the command line, and the plan's rectangle
// once the options place the object; placed by nothing (the control port captures), it keeps its
// own rectangle. What no option sets stays as it was.
TEST(TrackCapturePlanTest, TheRecordTakesTheTrackerSettingsAndThePlacedRectangle) {
    const mq::tools::ParseResult parsed =
        parseWords("v.avi --box 400,0,300,200 --search-window 128,256 --channels 2 --threads on "
                   "--lost-mode-option 2 --max-lost 40 --auto-size on --auto-position on --buffer 7");
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    mq::tools::CapturePlan plan;
    std::string why;
    ASSERT_TRUE(mq::tools::planCapture(*parsed.options, {768, 576}, plan, why)) << why;
    OstrelParams given;
    given.rectWidth = 11;
    given.rectHeight = 13;
    given.frameCounter = 5;
    const OstrelParams placed = mq::tools::withOptions(given, *parsed.options, plan);
    EXPECT_EQ(placed.searchWindowWidth, 128);
    EXPECT_EQ(placed.searchWindowHeight, 256);
    EXPECT_EQ(placed.rectWidth, 128);
    EXPECT_EQ(placed.rectHeight, 83);
    EXPECT_EQ(placed.numChannels, 2);
    EXPECT_TRUE(placed.multipleThreads);
    EXPECT_EQ(placed.lostModeOption, 2);
    EXPECT_EQ(placed.maxFramesInLostMode, 40);
    EXPECT_TRUE(placed.rectAutoSize);
    EXPECT_TRUE(placed.rectAutoPosition);
    EXPECT_EQ(placed.frameBufferSize, 7);
    EXPECT_EQ(placed.frameCounter, 5);

    mq::tools::TrackOptions unplaced = *parsed.options;
    unplaced.placement = mq::tools::Placement::None;
    const OstrelParams own = mq::tools::withOptions(given, unplaced, plan);
    EXPECT_EQ(own.rectWidth, 11);
    EXPECT_EQ(own.rectHeight, 13);
    EXPECT_EQ(own.searchWindowWidth, 128);
    EXPECT_EQ(own.frameBufferSize, 7);
}

// A box at the frame's edge and a box below 16 pixels, run through the tool: the CSV reports
// each as given, its centre on the square's path.
TEST_F(TrackToolTest, TracksBoxesAtTheEdgeAndBelowSixteenAsGiven) {
    struct Case {
        cv::Rect box;
    };
    const cv::Point c = squareCentre(kCaptureFrame);
    const Case cases[] = {
        {{0, 0, 2 * c.x, 2 * c.y}},          // around the square, from the frame's corner
        {{c.x - 5, c.y - 5, 10, 10}},        // the square's middle, below 16
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.box);
        const fs::path csv = dir_ / "edge.csv";
        const std::string box = std::to_string(k.box.x) + "," + std::to_string(k.box.y) + "," +
                                std::to_string(k.box.width) + "," + std::to_string(k.box.height);
        ASSERT_EQ(runTool(video_.string() + " --box " + box + " --start " + std::to_string(kCaptureFrame) +
                          " --search-window 128 --quiet --csv " + csv.string()),
                  0)
            << stderrText();
        std::string header;
        const std::vector<CsvRow> rows = readCsv(csv, header);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames));
        for (int t = kCaptureFrame; t < kFrames; ++t) {
            SCOPED_TRACE("frame " + std::to_string(t));
            ASSERT_EQ(rows[t].mode, "TRACKING") << header << "\n" << ::testing::PrintToString(rows[t].cells);
            EXPECT_EQ(rows[t].rectWidth, k.box.width);
            EXPECT_EQ(std::stoi(rows[t].cells[5]), k.box.height);
            const cv::Point expected = squareCentre(t) - c + cv::Point(k.box.x + k.box.width / 2, k.box.y + k.box.height / 2);
            EXPECT_LE(std::abs(rows[t].rectX - expected.x), 2);
            EXPECT_LE(std::abs(rows[t].rectY - expected.y), 2);
        }
    }
}

// --show without a display is refused before anything is opened or written.
TEST_F(TrackToolTest, ShowWithoutADisplayIsRefusedFirst) {
    const fs::path csv = dir_ / "show.csv";
    fs::remove(csv);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(ORVALIS_TRACK_PATH) + " " +
                                video_.string() + " --at " + capturePoint() + " --show --control 127.0.0.1:0 --csv " +
                                csv.string() + " 2>&1";
    const auto run = mq::ostrel::fixture::runCommand(command);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output.rfind("orvalis_track: --show needs a display for its window", 0), 0u) << run.output;
    EXPECT_FALSE(fs::exists(csv));
}

// The summary counts the frames from the capture on; those before it are only in the CSV.
TEST_F(TrackToolTest, SummaryCountsFromTheStartFrame) {
    ASSERT_EQ(runTool(video_.string() + " --at " + capturePoint() + " --rect 32,32 --start " +
                      std::to_string(kCaptureFrame) + " --search-window 128 --csv " + (dir_ / "start.csv").string()),
              0);
    const std::string summary = stderrText();
    EXPECT_NE(summary.find("frames: " + std::to_string(kFrames - kCaptureFrame) + "\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("TRACKING  100.0 %"), std::string::npos) << summary;
    EXPECT_NE(summary.find("the 3 frames before it are in the CSV as FREE"), std::string::npos) << summary;
}

/// A second square, down the right side, never meeting the first.
cv::Point secondCentre(int t) { return {160, 28 + 3 * t}; }

std::string boxAround(cv::Point centre) {
    return std::to_string(centre.x - kSide / 2) + "," + std::to_string(centre.y - kSide / 2) + "," +
           std::to_string(kSide) + "," + std::to_string(kSide);
}

/// The cells of every row, split at commas (the rows of these tests quote nothing).
std::vector<std::vector<std::string>> readCells(const fs::path& path, std::string& header) {
    std::ifstream in(path);
    std::getline(in, header);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        rows.push_back(mq::fixture::csvCells(line));
    }
    return rows;
}

std::vector<std::string> cellsWithout(std::vector<std::string> cells, std::initializer_list<std::size_t> dropped) {
    for (auto at = dropped.end(); at != dropped.begin();) cells.erase(cells.begin() + static_cast<long>(*--at));
    return cells;
}

// Two objects in one run: a row per object and frame, in the order the boxes were given, with
// the column `object`; each object's rows are those of a run with that object alone (all but
// processingMks, its share of the frame's time); the summary is per object, the video has every
// frame and each object has its own diagnostic images.
TEST_F(TrackToolTest, TwoObjectsGetRowsOfTheirOwnEqualToThoseOfEachAlone) {
    const fs::path video = dir_ / "two.avi";
    std::vector<cv::Mat> frames = squareFrames(cv::Size(kWidth, kHeight), kSide, kFrames, squareCentre, 7);
    trackscenes::addSquare(frames, kSide, secondCentre, 21);
    ASSERT_TRUE(writeVideo(video, frames, kVideoFps));
    const std::string boxes[] = {boxAround(squareCentre(kCaptureFrame)), boxAround(secondCentre(kCaptureFrame))};
    const std::string common =
        video.string() + " --start " + std::to_string(kCaptureFrame) + " --search-window 128 --csv ";
    const fs::path both = dir_ / "two.csv";
    const fs::path out = dir_ / "two_annotated.avi";
    const fs::path diagnostics = dir_ / "two_diagnostics";
    ASSERT_EQ(runTool(common + both.string() + " --box " + boxes[0] + " --box " + boxes[1] + " --out " + out.string() +
                      " --diagnostics " + diagnostics.string() + " --diagnostics-every 10"),
              0)
        << stderrText();
    const std::string summary = stderrText();
    for (int n = 1; n <= 2; ++n)
        EXPECT_NE(summary.find("object " + std::to_string(n) + " (--box #" + std::to_string(n) + " " + boxes[n - 1] +
                               "):\n    TRACKING  100.0 %"),
                  std::string::npos)
            << summary;
    EXPECT_NE(summary.find("frames: " + std::to_string(kFrames - kCaptureFrame) + ", 2 objects"), std::string::npos)
        << summary;

    std::string header;
    const std::vector<std::vector<std::string>> rows = readCells(both, header);
    EXPECT_EQ(header,
              "frame,object,mode,rectX,rectY,rectWidth,rectHeight,objectX,objectY,objectWidth,objectHeight,velX,velY,"
              "correlation,processingMks,file,confidence,guard");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * kFrames));
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("object " + std::to_string(n));
        const fs::path alone = dir_ / ("alone" + std::to_string(n) + ".csv");
        ASSERT_EQ(runTool(common + alone.string() + " --box " + boxes[n - 1]), 0) << stderrText();
        std::string aloneHeader;
        const std::vector<std::vector<std::string>> aloneRows = readCells(alone, aloneHeader);
        ASSERT_EQ(aloneRows.size(), static_cast<std::size_t>(kFrames));
        for (int t = 0; t < kFrames; ++t) {
            SCOPED_TRACE("frame " + std::to_string(t));
            const std::vector<std::string>& row = rows[static_cast<std::size_t>(2 * t + n - 1)];
            ASSERT_EQ(row.size(), 18u);
            EXPECT_EQ(row[0], std::to_string(t));
            EXPECT_EQ(row[1], std::to_string(n));
            EXPECT_EQ(cellsWithout(row, {1, 14}), cellsWithout(aloneRows[t], {13}));
            EXPECT_EQ(row[2], t < kCaptureFrame ? "FREE" : "TRACKING");
            if (t >= kCaptureFrame) {
                const cv::Point truth = n == 1 ? squareCentre(t) : secondCentre(t);
                EXPECT_LE(std::abs(std::stoi(row[3]) - truth.x), 2);
                EXPECT_LE(std::abs(std::stoi(row[4]) - truth.y), 2);
            }
        }
    }
    cv::Size decodedSize;
    EXPECT_EQ(decodedFrameCount(out, decodedSize), kFrames);
    for (int n = 1; n <= 2; ++n)
        for (const char* kind : {"window", "model", "mask", "surface"})
            EXPECT_TRUE(fs::exists(diagnostics / ("object" + std::to_string(n) + "_frame000013_" + kind + ".png")))
                << n << " " << kind;
    EXPECT_EQ(std::distance(fs::directory_iterator(diagnostics), fs::directory_iterator()), 24);
}

// Messages in the tool's windows break into lines that fit the frame.
TEST(TrackAnnotationTest, WrapsTextToTheWindowWidth) {
    const std::string text = "--box 0,104,32,40: the box lies outside the frame (the frame is 192 x 144)";
    for (const int width : {176, 300, 1000}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = mq::tools::wrappedLines(text, width);
        std::string joined;
        for (const std::string& line : lines) {
            int baseline = 0;
            EXPECT_LE(cv::getTextSize(line, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, &baseline).width, width) << line;
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, text);
        EXPECT_EQ(lines.size() == 1, width == 1000);
    }
}

// In a run of several objects each rectangle is drawn in its mode's colour with its number and
// mode above it (inside it at the frame's top), and nothing for an object that is FREE.
TEST(TrackAnnotationTest, DrawsEachObjectWithItsNumberAndMode) {
    struct Case {
        const char* name;
        mq::ostrel::OstrelMode mode;
        int centreY;
        bool labelAbove;
    };
    const Case cases[] = {{"tracking", mq::ostrel::OstrelMode::TRACKING, 80, true},
                          {"lost", mq::ostrel::OstrelMode::LOST, 80, true},
                          {"at the top", mq::ostrel::OstrelMode::TRACKING, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat canvas(144, 192, CV_8UC3, cv::Scalar::all(0));
        OstrelParams p;
        p.mode = static_cast<uint32_t>(c.mode);
        p.rectX = 90;
        p.rectY = c.centreY;
        p.rectWidth = 40;
        p.rectHeight = 32;
        const cv::Point below = mq::tools::annotateObject(canvas, 2, p);
        const cv::Vec3b colour = canvas.at<cv::Vec3b>(c.centreY + 12, 70);  // the left edge, below any label
        const cv::Scalar expected = mq::tools::modeColour(p.mode);
        EXPECT_EQ(colour, cv::Vec3b(static_cast<uint8_t>(expected[0]), static_cast<uint8_t>(expected[1]),
                                    static_cast<uint8_t>(expected[2])));
        const int top = c.centreY - 16;
        const cv::Rect label = c.labelAbove ? cv::Rect(70, top - 20, 60, 18) : cv::Rect(72, top + 3, 60, 16);
        EXPECT_GT(cv::countNonZero(canvas(label).reshape(1)), 20) << "no label";
        EXPECT_GT(below.y, c.labelAbove ? c.centreY + 16 : top) << "the next line overlaps the label";
    }
    cv::Mat canvas(144, 192, CV_8UC3, cv::Scalar::all(0));
    OstrelParams free;
    free.mode = static_cast<uint32_t>(mq::ostrel::OstrelMode::FREE);
    EXPECT_EQ(mq::tools::annotateObject(canvas, 1, free), cv::Point(-1, -1));
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

// What the control port hands on is counted as a capture only when it is one and the tracker
// took it; a thread waiting for one wakes when another thread hands it on.
TEST(TrackPortCapturesTest, CountsTheCapturesTheTrackerTakesAndWakesTheWaiter) {
    mq::ostrel::Orvalis tracker;
    mq::tools::PortCaptures port(tracker);
    using mq::ostrel::Ostrel;
    using mq::ostrel::OstrelCommand;
    EXPECT_TRUE(port.executeCommand(OstrelCommand::RESET, -1.0f, -1.0f, -1.0f));
    EXPECT_TRUE(port.setParam(mq::ostrel::OstrelParam::RECT_WIDTH, 40.0f));
    EXPECT_FALSE(port.executeCommand(static_cast<OstrelCommand>(99), -1.0f, -1.0f, -1.0f));
    EXPECT_EQ(port.count(), 0u);
    EXPECT_FALSE(port.waitBeyond(0, std::chrono::milliseconds(1)));
    EXPECT_TRUE(port.executeCommand(OstrelCommand::CAPTURE_PERCENTS, 50.0f, 50.0f, -1.0f));
    EXPECT_EQ(port.count(), 1u);
    uint8_t message[19];
    int size = 0;
    Ostrel::encodeCommand(message, size, OstrelCommand::MOVE_RECT, 1.0f, 1.0f);
    EXPECT_TRUE(port.decodeAndExecuteCommand(message, size));
    EXPECT_EQ(port.count(), 1u);
    EXPECT_FALSE(port.decodeAndExecuteCommand(message, 5));
    EXPECT_EQ(port.count(), 1u);

    Ostrel::encodeCommand(message, size, OstrelCommand::CAPTURE, 100.0f, 80.0f);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port.decodeAndExecuteCommand(message, size);
    });
    EXPECT_TRUE(port.waitBeyond(1, std::chrono::seconds(30)));
    sender.join();
    EXPECT_EQ(port.count(), 2u);
}

// A run's objects as the port sees them: a capture is counted for the object it names, only when
// it is one and the set took it.
TEST(TrackPortObjectsTest, CountsEachObjectsCapturesThatTheSetTakes) {
    mq::ostrel::TrackerSetOptions options;
    options.numChannels = 1;
    options.multipleThreads = false;
    mq::ostrel::TrackerSet set(options);
    const mq::ostrel::ObjectId first = set.add({10, 10, 32, 32}).id;
    const mq::ostrel::ObjectId second = set.add({80, 10, 32, 32}).id;
    ASSERT_EQ(first, 1u);
    ASSERT_EQ(second, 2u);
    mq::tools::PortObjects port(set);
    using mq::ostrel::OstrelCommand;
    EXPECT_TRUE(port.contains(second));
    EXPECT_FALSE(port.contains(3));
    struct Case {
        const char* what;
        uint32_t id;
        OstrelCommand command;
        bool accepted;
        uint64_t firstCaptures;
        uint64_t secondCaptures;
    };
    const Case cases[] = {
        {"a capture of object 2", second, OstrelCommand::CAPTURE, true, 0, 1},
        {"a move of object 1", first, OstrelCommand::MOVE_RECT, true, 0, 1},
        {"a capture of an object the set lacks", 3, OstrelCommand::CAPTURE, false, 0, 1},
        {"a capture of object 1", first, OstrelCommand::CAPTURE, true, 1, 1},
        {"another capture of object 2", second, OstrelCommand::CAPTURE_PERCENTS, true, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(port.executeCommand(c.id, c.command, 50.0f, 40.0f, -1.0f), c.accepted) << c.what;
        EXPECT_EQ(port.captures(first), c.firstCaptures) << c.what;
        EXPECT_EQ(port.captures(second), c.secondCaptures) << c.what;
    }
    // A parameter change reaches its object; the ring length is the set's own and is refused.
    EXPECT_TRUE(port.setParam(second, mq::ostrel::OstrelParam::MAX_FRAMES_IN_LOST_MODE, 5.0f));
    EXPECT_FALSE(port.setParam(second, mq::ostrel::OstrelParam::FRAME_BUFFER_SIZE, 4.0f));
    EXPECT_FALSE(port.setParam(3, mq::ostrel::OstrelParam::MAX_FRAMES_IN_LOST_MODE, 5.0f));
    EXPECT_EQ(port.captures(3), 0u);
    EXPECT_EQ(port.captures(0xFFFFFFFFu), 0u);
    mq::ostrel::OstrelParams record;
    EXPECT_TRUE(port.record(second, record));
    EXPECT_FALSE(port.record(3, record));
}

}  // namespace
