// orvalis_track --select for real: on a virtual X display (Xvfb), xdotool drags a box over the
// start frame and presses Enter or Esc, as a user would; the CSV shows what was captured.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/BoxSelection.h"
#include "tools/LivePreview.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TrackToolScenes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using trackscenes::readFile;

constexpr int kWidth = 192;
constexpr int kHeight = 144;
constexpr int kFrames = 12;
constexpr int kSide = 32;
constexpr int kStart = 2;

cv::Point squareCentre(int t) { return {56 + 3 * t, 49 + 2 * t}; }


bool onPath(const char* program) { return std::system((std::string("command -v ") + program + " > /dev/null").c_str()) == 0; }

/// Waits up to `timeout` for the child; its exit status, or -1 (then it is killed).
int waitFor(pid_t child, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class TrackSelectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(::testing::TempDir()) / ("track_select_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        video_ = dir_ / "square.avi";
        ASSERT_TRUE(trackscenes::writeVideo(
            video_, trackscenes::squareFrames(cv::Size(kWidth, kHeight), kSide, kFrames, squareCentre, 5), 25.0));
        suppressions_ = dir_ / "gui-leaks.supp";
        std::ofstream(suppressions_) << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
        startDisplay();
    }

    static void TearDownTestSuite() {
        stopServer();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    /// Xvfb picks a free display and writes its number to the pipe given with -displayfd. A
    /// display that a client cannot reach (another server took its socket as both started) is
    /// given up and a new server started, a few times at most.
    static void startDisplay() {
        if (!onPath("Xvfb")) {
            why_ = "Xvfb is not installed (bash scripts/setup.sh installs xvfb)";
            return;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string display = launchServer();
            if (display.empty()) continue;
            const auto probe = mq::ostrel::fixture::runCommand("DISPLAY=" + display + " xdotool getdisplaygeometry 2>&1");
            if (probe.status == 0) {
                display_ = display;
                return;
            }
            why_ = "Xvfb said " + display + " but a client could not connect: " + probe.output;
            stopServer();
        }
    }

    /// One Xvfb; its display (":N"), or empty with `why_` set.
    static std::string launchServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "no pipe for Xvfb";
            return {};
        }
        const std::string log = (dir_ / "xvfb.log").string();
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (logFd >= 0) {
                dup2(logFd, STDOUT_FILENO);
                dup2(logFd, STDERR_FILENO);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&readable, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            why_ = "Xvfb did not start: " + readFile(log);
            stopServer();
            return {};
        }
        return ":" + number;
    }

    static void stopServer() {
        if (server_ <= 0) return;
        kill(server_, SIGTERM);
        waitFor(server_, std::chrono::seconds(10));
        server_ = -1;
    }

    /// Starts the tool on the display with `arguments` and waits for its window named `title`
    /// (the selection window unless told); the window's id, or empty.
    static std::string startTool(const std::string& arguments, pid_t& tool,
                                 const char* title = mq::tools::kSelectionWindow) {
        const std::string command = std::string("exec ") + ORVALIS_TRACK_PATH + " " + arguments + " > " +
                                    (dir_ / "stdout.txt").string() + " 2> " + (dir_ / "stderr.txt").string();
        tool = fork();
        if (tool == 0) {
            setenv("DISPLAY", display_.c_str(), 1);
            // The session bus and font libraries under the GUI keep some allocations to the end
            // of the process by design; LeakSanitizer still looks at everything else.
            const char* lsan = std::getenv("LSAN_OPTIONS");
            setenv("LSAN_OPTIONS", (std::string(lsan ? lsan : "") + ":suppressions=" + suppressions_.string()).c_str(),
                   1);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return awaitWindow(title, tool);
    }

    /// The id of the window named `title` once it is shown, or empty when `tool` ends first or
    /// 30 seconds pass.
    static std::string awaitWindow(const char* title, pid_t& tool) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            std::istringstream ids(xdotool(std::string("search --onlyvisible --name '") + title + "'"));
            std::string id;
            if (ids >> id) return id;
            int status = 0;
            if (waitpid(tool, &status, WNOHANG) == tool) {
                tool = -1;
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    static std::string xdotool(const std::string& arguments) {
        return mq::ostrel::fixture::runCommand("DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null").output;
    }

    /// Presses the left button at `from`, moves in steps to `to` and releases it there.
    static void drag(const std::string& window, cv::Point from, cv::Point to) {
        const auto at = [&](cv::Point p) {
            return "mousemove --window " + window + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " ";
        };
        const cv::Point middle((from.x + to.x) / 2, (from.y + to.y) / 2);
        xdotool(at(from) + "sleep 0.1 mousedown 1 sleep 0.1 " + at(middle) + "sleep 0.1 " + at(to) +
                "sleep 0.1 mouseup 1 sleep 0.2");
    }

    void SetUp() override {
        if (display_.empty()) GTEST_SKIP() << "no display server could be started: " << why_;
        ASSERT_TRUE(onPath("xdotool")) << "xdotool is not installed (bash scripts/setup.sh installs it)";
    }

    static fs::path dir_;
    static fs::path video_;
    static fs::path suppressions_;
    static pid_t server_;
    static std::string display_;
    static std::string why_;
};

fs::path TrackSelectTest::dir_;
fs::path TrackSelectTest::video_;
fs::path TrackSelectTest::suppressions_;
pid_t TrackSelectTest::server_ = -1;
std::string TrackSelectTest::display_;
std::string TrackSelectTest::why_;

// The box dragged over the square on the start frame is the capture: the rectangle of that
// frame is the box, and the square is followed from there.
TEST_F(TrackSelectTest, DraggedBoxStartsTheTrackOnEnter) {
    const fs::path csv = dir_ / "select.csv";
    pid_t tool = -1;
    const std::string window = startTool(video_.string() + " --select --start " + std::to_string(kStart) +
                                             " --search-window 128 --quiet --csv " + csv.string(),
                                         tool);
    ASSERT_FALSE(window.empty()) << "no selection window appeared: " << readFile(dir_ / "stderr.txt");
    const cv::Point c = squareCentre(kStart);
    const cv::Point topLeft(c.x - kSide / 2, c.y - kSide / 2);
    drag(window, topLeft, topLeft + cv::Point(kSide, kSide));
    xdotool("windowfocus " + window + " sleep 0.1 key Return");
    ASSERT_EQ(waitFor(tool, std::chrono::seconds(60)), 0) << readFile(dir_ / "stderr.txt");

    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames)) << "the input is read again from its first frame";
    for (int t = 0; t < kFrames; ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        ASSERT_GE(rows[t].size(), 6u);
        if (t < kStart) {
            EXPECT_EQ(rows[t][1], "FREE");
            continue;
        }
        ASSERT_EQ(rows[t][1], "TRACKING");
        const cv::Point truth = squareCentre(t);
        if (t == kStart) {
            // The capture itself: exactly the dragged box.
            EXPECT_EQ(rows[t][2], std::to_string(truth.x));
            EXPECT_EQ(rows[t][3], std::to_string(truth.y));
            EXPECT_EQ(rows[t][4], std::to_string(kSide));
            EXPECT_EQ(rows[t][5], std::to_string(kSide));
        }
        EXPECT_LE(std::abs(std::stoi(rows[t][2]) - truth.x), 2);
        EXPECT_LE(std::abs(std::stoi(rows[t][3]) - truth.y), 2);
    }
}

// Two boxes: `a` keeps the first and lets the second be dragged, Enter starts with both (a box
// kept and dropped with Backspace before them is not tracked); each square is captured with the
// box dragged around it and followed, a row per object and frame.
TEST_F(TrackSelectTest, DraggedBoxesKeptWithAStartTwoObjects) {
    const auto secondCentre = [](int t) { return cv::Point(160, 28 + 3 * t); };
    const fs::path video = dir_ / "two.avi";
    std::vector<cv::Mat> frames = trackscenes::squareFrames(cv::Size(kWidth, kHeight), kSide, kFrames, squareCentre, 5);
    trackscenes::addSquare(frames, kSide, secondCentre, 9);
    ASSERT_TRUE(trackscenes::writeVideo(video, frames, 25.0));
    const fs::path csv = dir_ / "select_two.csv";
    pid_t tool = -1;
    const std::string window = startTool(video.string() + " --select --start " + std::to_string(kStart) +
                                             " --search-window 128 --csv " + csv.string(),
                                         tool);
    ASSERT_FALSE(window.empty()) << "no selection window appeared: " << readFile(dir_ / "stderr.txt");
    // A box kept by mistake, dropped again with Backspace.
    drag(window, {100, 100}, {130, 130});
    xdotool("windowfocus " + window + " sleep 0.1 key a sleep 0.1 key BackSpace");
    const cv::Point centres[] = {squareCentre(kStart), secondCentre(kStart)};
    for (const cv::Point& c : centres) {
        const cv::Point topLeft(c.x - kSide / 2, c.y - kSide / 2);
        drag(window, topLeft, topLeft + cv::Point(kSide, kSide));
        xdotool("windowfocus " + window + " sleep 0.1 key " + (&c == &centres[0] ? "a" : "Return"));
    }
    ASSERT_EQ(waitFor(tool, std::chrono::seconds(60)), 0) << readFile(dir_ / "stderr.txt");
    const std::string errors = readFile(dir_ / "stderr.txt");
    std::string selected = "selected";
    for (const cv::Point& c : centres)
        selected += " --box " + std::to_string(c.x - kSide / 2) + "," + std::to_string(c.y - kSide / 2) + "," +
                    std::to_string(kSide) + "," + std::to_string(kSide);
    EXPECT_NE(errors.find(selected + " on frame " + std::to_string(kStart)), std::string::npos) << errors;

    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("frame,object,mode,", 0), 0u) << line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * kFrames));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int t = static_cast<int>(i / 2);
        const int object = static_cast<int>(i % 2);
        SCOPED_TRACE("frame " + std::to_string(t) + ", object " + std::to_string(object + 1));
        ASSERT_GE(rows[i].size(), 7u);
        EXPECT_EQ(rows[i][1], std::to_string(object + 1));
        if (t < kStart) {
            EXPECT_EQ(rows[i][2], "FREE");
            continue;
        }
        ASSERT_EQ(rows[i][2], "TRACKING");
        const cv::Point truth = object == 0 ? squareCentre(t) : secondCentre(t);
        EXPECT_LE(std::abs(std::stoi(rows[i][3]) - truth.x), 2);
        EXPECT_LE(std::abs(std::stoi(rows[i][4]) - truth.y), 2);
        if (t == kStart) {
            EXPECT_EQ(rows[i][5], std::to_string(kSide));
        }
    }
}

// A box the tracker cannot take (wider than 128 at --scale 1) is not accepted: Enter says why and
// the window stays; Esc then cancels, and nothing is written.
TEST_F(TrackSelectTest, RefusesABoxTooLargeAndEscCancelsWithoutWritingAnything) {
    const fs::path csv = dir_ / "cancelled.csv";
    pid_t tool = -1;
    const std::string window = startTool(video_.string() + " --select --scale 1 --quiet --csv " + csv.string(), tool);
    ASSERT_FALSE(window.empty()) << "no selection window appeared: " << readFile(dir_ / "stderr.txt");
    drag(window, {10, 30}, {150, 70});
    xdotool("windowfocus " + window + " sleep 0.1 key Return sleep 0.5");
    int status = 0;
    EXPECT_EQ(waitpid(tool, &status, WNOHANG), 0) << "Enter took a box the tracker cannot take";
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("--box: a side of 140 pixels, above 128"), std::string::npos)
        << readFile(dir_ / "stderr.txt");
    drag(window, {40, 30}, {80, 70});
    xdotool("windowfocus " + window + " sleep 0.1 key Escape");
    EXPECT_EQ(waitFor(tool, std::chrono::seconds(60)), 1);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("orvalis_track: --select: cancelled, nothing tracked"),
              std::string::npos)
        << readFile(dir_ / "stderr.txt");
    EXPECT_FALSE(fs::exists(csv));
}

// --show: the preview window of a run read at 4 frames a second. Space pauses it (the run, 3
// seconds long, is still there after 3.5), s lets the user drag a new box, which is tracked from
// the next frame and reported as dragged, and q stops the run early with its files complete.
TEST_F(TrackSelectTest, PreviewPausesReselectsAndQuits) {
    const fs::path csv = dir_ / "preview.csv";
    pid_t tool = -1;
    const cv::Point c = squareCentre(0);
    const std::string preview =
        startTool(video_.string() + " --at " + std::to_string(c.x) + "," + std::to_string(c.y) +
                      " --rect 32,32 --show --realtime --fps 4 --search-window 128 --csv " + csv.string(),
                  tool, mq::tools::kPreviewWindow);
    ASSERT_FALSE(preview.empty()) << "no preview window appeared: " << readFile(dir_ / "stderr.txt");
    xdotool("windowfocus " + preview + " sleep 0.1 key space");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, WNOHANG), 0) << "the run did not pause: " << readFile(dir_ / "stderr.txt");

    xdotool("windowfocus " + preview + " sleep 0.1 key s");
    const std::string selection = awaitWindow(mq::tools::kSelectionWindow, tool);
    ASSERT_FALSE(selection.empty()) << "s opened no selection window: " << readFile(dir_ / "stderr.txt");
    // A patch of the still background, away from the square's path.
    drag(selection, {130, 90}, {170, 130});
    xdotool("windowfocus " + selection + " sleep 0.1 key Return");
    const std::string again = awaitWindow(mq::tools::kPreviewWindow, tool);
    ASSERT_FALSE(again.empty()) << readFile(dir_ / "stderr.txt");
    xdotool("windowfocus " + again + " sleep 0.1 key q");
    ASSERT_EQ(waitFor(tool, std::chrono::seconds(60)), 0) << readFile(dir_ / "stderr.txt");

    const std::string errors = readFile(dir_ / "stderr.txt");
    const std::string marker = "selected --box 130,90,40,40 on frame ";
    const std::size_t at = errors.find(marker);
    ASSERT_NE(at, std::string::npos) << errors;
    const int reselected = std::atoi(errors.c_str() + at + marker.size());
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    ASSERT_LT(rows.size(), static_cast<std::size_t>(kFrames)) << "q did not stop the run";
    ASSERT_GT(rows.size(), static_cast<std::size_t>(reselected + 1)) << "no frame after the new box";
    for (std::size_t t = 0; t < rows.size(); ++t) {
        SCOPED_TRACE("frame " + std::to_string(t));
        ASSERT_GE(rows[t].size(), 6u);
        ASSERT_EQ(rows[t][1], "TRACKING");
        if (static_cast<int>(t) <= reselected) {
            EXPECT_EQ(rows[t][4], "32");
            continue;
        }
        EXPECT_EQ(rows[t][4], "40");
        EXPECT_LE(std::abs(std::stoi(rows[t][2]) - 150), 2);
        EXPECT_LE(std::abs(std::stoi(rows[t][3]) - 110), 2);
    }
}

}  // namespace
