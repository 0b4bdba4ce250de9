// orvalis_track run as a program: on a short lossless video of a moving textured square that
// the test writes itself, and on command lines it must refuse.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "tools/AnnotatedVideo.h"
#include "tools/TrackOptions.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 192;
constexpr int kHeight = 144;
constexpr int kFrames = 24;
constexpr int kSide = 32;
constexpr int kCaptureFrame = 3;

/// Centre of the square in frame `t`: a diagonal run of 3 and 2 pixels per frame.
cv::Point squareCentre(int t) { return {50 + 3 * t, 45 + 2 * t}; }

struct CsvRow {
    long long frame{0};
    std::string mode;
    int rectX{0};
    int rectY{0};
    std::size_t fields{0};
};

std::vector<CsvRow> readCsv(const fs::path& path, std::string& header) {
    std::ifstream in(path);
    std::getline(in, header);
    std::vector<CsvRow> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        CsvRow row;
        row.fields = fields.size();
        if (fields.size() >= 4) {
            row.frame = std::stoll(fields[0]);
            row.mode = fields[1];
            row.rectX = std::stoi(fields[2]);
            row.rectY = std::stoi(fields[3]);
        }
        rows.push_back(row);
    }
    return rows;
}

int decodedFrameCount(const fs::path& path, cv::Size& size) {
    cv::VideoCapture capture(path.string());
    int count = 0;
    for (cv::Mat image; capture.read(image) && !image.empty(); ++count) size = image.size();
    return count;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TrackToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(::testing::TempDir()) / ("track_tool_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        video_ = dir_ / "square.avi";
        // A fixed random texture on a mildly textured background, stored losslessly so the
        // tool sees exactly these pixels.
        cv::RNG rng(7);
        cv::Mat texture(kSide, kSide, CV_8UC3);
        rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
        cv::Mat background(kHeight, kWidth, CV_8UC3);
        rng.fill(background, cv::RNG::UNIFORM, 100, 140);
        cv::VideoWriter writer(video_.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 25.0,
                               cv::Size(kWidth, kHeight), true);
        ASSERT_TRUE(writer.isOpened()) << "FFmpeg cannot write FFV1 into " << video_;
        for (int t = 0; t < kFrames; ++t) {
            cv::Mat frame = background.clone();
            const cv::Point c = squareCentre(t);
            texture.copyTo(frame(cv::Rect(c.x - kSide / 2, c.y - kSide / 2, kSide, kSide)));
            writer.write(frame);
        }
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    /// Runs the tool with `arguments` (already quoted as needed) and returns its exit status;
    /// standard output and error go to files of the test's directory.
    static int runTool(const std::string& arguments) {
        const std::string command = std::string(ORVALIS_TRACK_PATH) + " " + arguments + " > " +
                                    (dir_ / "stdout.txt").string() + " 2> " + (dir_ / "stderr.txt").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string capturePoint() {
        const cv::Point c = squareCentre(kCaptureFrame);
        return std::to_string(c.x) + "," + std::to_string(c.y);
    }

    static fs::path dir_;
    static fs::path video_;
};

fs::path TrackToolTest::dir_;
fs::path TrackToolTest::video_;

// One run exercises the whole output: the CSV, the annotated video of each codec family and
// the diagnostic images. Frames before the capture are FREE, the capture lands on frame K
// itself, and the rectangle stays on the square from there on.
class TrackToolOutputTest : public TrackToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrackToolOutputTest, TracksTheSquareAndWritesEveryOutput) {
    const fs::path csv = dir_ / (std::string("track_") + GetParam() + ".csv");
    const fs::path out = dir_ / (std::string("annotated.") + GetParam());
    const fs::path diagnostics = dir_ / (std::string("diagnostics_") + GetParam());
    const int status = runTool(video_.string() + " --at " + capturePoint() + " --rect " + std::to_string(kSide) + "," +
                               std::to_string(kSide) + " --start " + std::to_string(kCaptureFrame) +
                               " --search-window 128 --csv " + csv.string() + " --out " + out.string() +
                               " --diagnostics " + diagnostics.string() + " --diagnostics-every 10");
    ASSERT_EQ(status, 0) << readFile(dir_ / "stderr.txt");

    std::string header;
    const std::vector<CsvRow> rows = readCsv(csv, header);
    EXPECT_EQ(header,
              "frame,mode,rectX,rectY,rectWidth,rectHeight,objectX,objectY,objectWidth,objectHeight,velX,velY,"
              "correlation,processingMks");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames));
    for (int t = 0; t < kFrames; ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        EXPECT_EQ(rows[t].fields, 14u);
        EXPECT_EQ(rows[t].frame, t);
        if (t < kCaptureFrame) {
            EXPECT_EQ(rows[t].mode, "FREE");
            continue;
        }
        EXPECT_EQ(rows[t].mode, "TRACKING");
        const cv::Point truth = squareCentre(t);
        EXPECT_LE(std::abs(rows[t].rectX - truth.x), 2);
        EXPECT_LE(std::abs(rows[t].rectY - truth.y), 2);
    }

    cv::Size decodedSize;
    EXPECT_EQ(decodedFrameCount(out, decodedSize), kFrames);
    EXPECT_EQ(decodedSize, cv::Size(kWidth, kHeight));

    // Frames 3 and 13 and 23: three images each, 256 x 256 grey.
    for (int t = kCaptureFrame; t < kFrames; t += 10) {
        for (const char* kind : {"window", "mask", "surface"}) {
            char name[64];
            std::snprintf(name, sizeof name, "frame%06d_%s.png", t, kind);
            const cv::Mat image = cv::imread((diagnostics / name).string(), cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(image.empty()) << name;
            EXPECT_EQ(image.size(), cv::Size(256, 256));
            EXPECT_EQ(image.channels(), 1);
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(diagnostics), fs::directory_iterator()), 9);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TrackToolOutputTest, ::testing::Values("avi", "mp4"));

TEST_F(TrackToolTest, WritesTheCsvToStandardOutputWithoutCsvFile) {
    ASSERT_EQ(runTool(video_.string() + " --at-percent 50,50 --quiet --frames 5"), 0)
        << readFile(dir_ / "stderr.txt");
    std::string header;
    const std::vector<CsvRow> rows = readCsv(dir_ / "stdout.txt", header);
    EXPECT_EQ(header.rfind("frame,mode,", 0), 0u);
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(readFile(dir_ / "stderr.txt"), "");
}

struct Refusal {
    const char* arguments;  ///< after the input; "@" stands for the test video
    int status;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << "'" << r.arguments << "' -> " << r.status; }

class TrackToolRefusalTest : public TrackToolTest, public ::testing::WithParamInterface<Refusal> {};

// Every refusal names the program in a message on standard error and writes no CSV row.
TEST_P(TrackToolRefusalTest, RefusesWithMessageAndStatus) {
    std::string arguments = GetParam().arguments;
    for (auto at = arguments.find('@'); at != std::string::npos; at = arguments.find('@'))
        arguments.replace(at, 1, video_.string());
    for (auto at = arguments.find('~'); at != std::string::npos; at = arguments.find('~'))
        arguments.replace(at, 1, dir_.string());
    EXPECT_EQ(runTool(arguments), GetParam().status);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("orvalis_track: "), std::string::npos);
    EXPECT_EQ(readFile(dir_ / "stdout.txt").find("TRACKING"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, TrackToolRefusalTest,
    ::testing::Values(Refusal{"@ --at 60,50 --bogus 1", 2}, Refusal{"@ --at 60,50 --channels 4", 2},
                      Refusal{"@ --at 60,50 --out ~/annotated.xyz", 2},
                      // Checked against the input once it is open.
                      Refusal{"@ --at 500,50", 2}, Refusal{"@ --at 60,50 --start 24", 2},
                      // Inputs and outputs that cannot be opened.
                      Refusal{"~/missing.avi --at 60,50", 1}, Refusal{"~/missing_%03d.png --at 60,50", 1},
                      Refusal{"~/stdout.txt --at 60,50", 1}, Refusal{"~ --at 60,50", 1},
                      Refusal{"@ --at 60,50 --csv ~/no/such/dir/track.csv", 1},
                      Refusal{"@ --at 60,50 --diagnostics ~/stdout.txt", 1}));

/// Parses a command line given as one string of words separated by single spaces.
mq::tools::ParseResult parseWords(const std::string& line) {
    std::vector<std::string> words{"orvalis_track"};
    std::stringstream split(line);
    for (std::string word; std::getline(split, word, ' ');) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return mq::tools::parseTrackOptions(static_cast<int>(argv.size()), argv.data());
}

class TrackOptionsRefusalTest : public ::testing::TestWithParam<const char*> {};

// The parser alone, without a process per case: each line is refused with a message.
TEST_P(TrackOptionsRefusalTest, RefusesWithMessage) {
    const mq::tools::ParseResult result = parseWords(GetParam());
    EXPECT_FALSE(result.options.has_value());
    EXPECT_FALSE(result.error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, TrackOptionsRefusalTest,
    ::testing::Values("v.avi --at", "v.avi", "--at 60,50", "v.avi w.avi --at 60,50", "v.avi --at 60",
                      "v.avi --at 60,50,1", "v.avi --at 60x,50", "v.avi --at -1,50", "v.avi --at nan,50",
                      "v.avi --at inf,50", "v.avi --at 60,50 --at-percent 5,5", "v.avi --at-percent 101,50",
                      "v.avi --at 60,50 --rect 8,32", "v.avi --at 60,50 --rect 32,129", "v.avi --at 60,50 --rect 32",
                      "v.avi --at 60,50 --channels 0", "v.avi --at 60,50 --channels 2.5", "v.avi --at 60,50 --channels=",
                      "v.avi --at 60,50 --channels 3 --channels 1x", "v.avi --at 60,50 --search-window 200",
                      "v.avi --at 60,50 --search-window 256,64", "v.avi --at 60,50 --threads maybe",
                      "v.avi --at 60,50 --lost-mode-option 3", "v.avi --at 60,50 --max-lost 0",
                      "v.avi --at 60,50 --max-lost 2049", "v.avi --at 60,50 --buffer 1",
                      "v.avi --at 60,50 --buffer 99999999999999999999", "v.avi --at 60,50 --start -1",
                      "v.avi --at 60,50 --frames 0", "v.avi --at 60,50 --diagnostics-every 0",
                      "v.avi --at 60,50 --auto-size 2", "v.avi --at 60,50 --csv=", "v.avi --at 60,50 -x"));

TEST(TrackOptionsTest, ReadsEveryFlagInBothSpellings) {
    const mq::tools::ParseResult result = parseWords(
        "--at-percent=12.5,99 clip.mp4 --rect 16,128 --start=7 --frames 40 --search-window 128,256 --channels 1 "
        "--threads on --lost-mode-option 2 --max-lost 2048 --auto-size yes --auto-position 1 --buffer 1024 "
        "--csv t.csv --out a.mkv --diagnostics d --diagnostics-every 5 --quiet");
    ASSERT_TRUE(result.options.has_value()) << result.error;
    const mq::tools::TrackOptions& o = *result.options;
    EXPECT_EQ(o.input, "clip.mp4");
    EXPECT_FALSE(o.inputIsCamera);
    EXPECT_TRUE(o.pointInPercent);
    EXPECT_DOUBLE_EQ(o.pointX, 12.5);
    EXPECT_DOUBLE_EQ(o.pointY, 99.0);
    EXPECT_EQ(o.rectWidth, 16);
    EXPECT_EQ(o.rectHeight, 128);
    EXPECT_EQ(o.startFrame, 7);
    EXPECT_EQ(o.maxFrames, 40);
    EXPECT_EQ(o.searchWindowWidth, 128);
    EXPECT_EQ(o.searchWindowHeight, 256);
    EXPECT_EQ(o.numChannels, 1);
    EXPECT_TRUE(o.multipleThreads);
    EXPECT_EQ(o.lostModeOption, 2);
    EXPECT_EQ(o.maxFramesInLostMode, 2048);
    EXPECT_TRUE(o.rectAutoSize);
    EXPECT_TRUE(o.rectAutoPosition);
    EXPECT_EQ(o.frameBufferSize, 1024);
    EXPECT_EQ(o.csvPath, "t.csv");
    EXPECT_EQ(o.outPath, "a.mkv");
    EXPECT_EQ(o.diagnosticsDir, "d");
    EXPECT_EQ(o.diagnosticsEvery, 5);
    EXPECT_TRUE(o.quiet);
}

TEST(TrackOptionsTest, TakesADigitInputAsCameraIndex) {
    const mq::tools::ParseResult result = parseWords("2 --at 10,10 --search-window 128");
    ASSERT_TRUE(result.options.has_value()) << result.error;
    EXPECT_TRUE(result.options->inputIsCamera);
    EXPECT_EQ(result.options->cameraIndex, 2);
    EXPECT_EQ(result.options->searchWindowWidth, 128);
    EXPECT_EQ(result.options->searchWindowHeight, 128);
    EXPECT_FALSE(result.options->pointInPercent);
}

TEST(TrackOptionsTest, ChoosesTheCodecByExtension) {
    const int ffv1 = cv::VideoWriter::fourcc('F', 'F', 'V', '1');
    const int mp4v = cv::VideoWriter::fourcc('m', 'p', '4', 'v');
    EXPECT_EQ(mq::tools::codecForPath("out.avi"), ffv1);
    EXPECT_EQ(mq::tools::codecForPath("dir/OUT.MKV"), ffv1);
    EXPECT_EQ(mq::tools::codecForPath("out.mp4"), mp4v);
    EXPECT_EQ(mq::tools::codecForPath("out.mov"), mp4v);
    EXPECT_EQ(mq::tools::codecForPath("out.gif"), 0);
    EXPECT_EQ(mq::tools::codecForPath("dir.avi/out"), 0);
    EXPECT_EQ(mq::tools::codecForPath("out"), 0);
}

}  // namespace
