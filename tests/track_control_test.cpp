// orvalis_track --control run as a program on a live test source paced at 100 frames a second:
// a client on the loopback changes a parameter and captures through the control port, gets
// records that show both, and garbage on the port does not stop the run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <asio.hpp>

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/Endpoint.h"
#include "remote/RemoteClient.h"
#include "remote/RequestOutcome.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TrackToolScenes.h"

namespace {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::remote::ReceiveStatus;
using mq::remote::RemoteClient;
using mq::ostrel::fixture::CommandRun;
using mq::ostrel::fixture::runCommand;
using Clock = std::chrono::steady_clock;

// Starts the track tool in a shell with popen and talks to it as an outside client. The tool picks
// its own port, so its first output line has to be read before the client can open; from then on
// each request is followed by awaitRecord, which reads the records sent back until one shows the
// effect. The pipe is read to its end before pclose, and the exit status then tells whether the
// run survived. The second test gives control addresses that must be refused and looks at status,
// message and output file.
constexpr int kCaptureX = 80;
constexpr int kCaptureY = 70;

// Reads records until one satisfies `wanted`, for at most `patience`.
/// The port the tool names first thing ("orvalis_track: control port 127.0.0.1:PORT ..."), 0
/// when its first line names none; that line in `announced`.
int announcedPort(FILE* tool, std::string& announced) {
    char line[512] = {};
    announced = std::fgets(line, sizeof line, tool) != nullptr ? line : "";
    const std::string marker = "control port 127.0.0.1:";
    const std::size_t at = announced.find(marker);
    return at == std::string::npos ? 0 : std::atoi(announced.c_str() + at + marker.size());
}

/// What the tool writes after the lines already read, up to its end.
std::string restOf(FILE* tool) {
    std::string rest;
    char line[512] = {};
    while (std::fgets(line, sizeof line, tool) != nullptr) rest += line;
    return rest;
}

// Reads records until one satisfies `wanted`, for at most `patience`.
bool awaitRecord(RemoteClient& client, const std::function<bool(const OstrelParams&)>& wanted, OstrelParams& record,
                 std::chrono::seconds patience) {
    // The deadline is tested between receives, so a wait can outlast `patience` by about one 200
    // ms receive.
    const auto deadline = Clock::now() + patience;
    std::string error;
    while (Clock::now() < deadline) {
        // Timeouts and records that do not match yet are both passed over. On true, `record` holds
        // the very record that satisfied `wanted`, which the callers go on to check.
        if (client.receiveRecord(record, std::chrono::milliseconds(200), error) == ReceiveStatus::RECORD && wanted(record))
            return true;
    }
    return false;
}

TEST(TrackControl, AClientCapturesAndChangesParametersOfARunningTrackTool) {
    if (!cv::videoio_registry::hasBackend(cv::CAP_GSTREAMER)) GTEST_SKIP() << "this OpenCV has no GStreamer back end";
    // Live, so that the run lasts its 300 frames at 100 a second whatever the machine's speed.
    const std::string source =
        "videotestsrc is-live=true num-buffers=300 pattern=smpte ! "
        "video/x-raw,format=BGR,width=160,height=120,framerate=100/1 ! appsink";
    const std::string command = std::string("'") + ORVALIS_TRACK_PATH + "' '" + source +
                                "' --control 127.0.0.1:0 --search-window 128 --channels 1 --csv /dev/null "
                                "--quiet 2>&1";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);

    std::string announced;
    const int port = announcedPort(tool, announced);
    ASSERT_GT(port, 0) << announced;

    RemoteClient client;
    std::string error;
    ASSERT_TRUE(client.open({"127.0.0.1", static_cast<uint16_t>(port)}, error)) << error;
    ASSERT_TRUE(client.sendParam(OstrelParam::RECT_WIDTH, 40.0f, error)) << error;
    OstrelParams record;
    EXPECT_TRUE(awaitRecord(client, [](const OstrelParams& r) { return r.rectWidth == 40; }, record,
                            std::chrono::seconds(3)));
    EXPECT_EQ(record.frameWidth, 160);

    ASSERT_TRUE(client.sendCommand(OstrelCommand::CAPTURE, kCaptureX, kCaptureY, -1.0f, error)) << error;
    EXPECT_TRUE(awaitRecord(
        client,
        [](const OstrelParams& r) { return r.mode == static_cast<uint32_t>(OstrelMode::TRACKING) && r.frameCounter >= 5; },
        record, std::chrono::seconds(3)));
    EXPECT_NEAR(record.rectX, kCaptureX, 3);
    EXPECT_NEAR(record.rectY, kCaptureY, 3);
    EXPECT_EQ(record.rectWidth, 40);

    // Garbage of every sort, then the run goes on tracking.
    std::vector<uint8_t> junk(1500, 0xA5);
    for (int i = 0; i < 300; ++i) {
        const int length = (i * 37) % 40;
        ASSERT_TRUE(client.send(junk.data(), i % 10 == 0 ? 1500 : length, error)) << error;
    }
    const int counterBefore = record.frameCounter;
    ASSERT_TRUE(client.sendCommand(OstrelCommand::MOVE_SEARCH_WINDOW, 0.0f, 0.0f, -1.0f, error)) << error;
    EXPECT_TRUE(awaitRecord(
        client, [&](const OstrelParams& r) { return r.frameCounter > counterBefore + 5; }, record, std::chrono::seconds(3)));
    EXPECT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::TRACKING));

    const std::string rest = restOf(tool);
    const int status = pclose(tool);
    ASSERT_TRUE(WIFEXITED(status)) << rest;
    EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
}

// The remote quick start on a file: with nothing placed the tool waits after the first frame for
// a capture from the port (read on, the file would be over before a client could send one), then
// tracks from the next frame, and --realtime reads the rest at the video's own rate.
TEST(TrackControl, OnAFileTheToolWaitsForTheFirstCaptureThenReadsInRealTime) {
    namespace fs = std::filesystem;
    constexpr int kFrames = 20;
    constexpr double kFps = 20.0;
    const auto centre = [](int t) { return cv::Point(60 + 2 * t, 50 + t); };
    const fs::path dir = fs::path(::testing::TempDir()) / ("track_control_file_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path video = dir / "square.avi";
    const fs::path csv = dir / "run.csv";
    ASSERT_TRUE(trackscenes::writeVideo(video, trackscenes::squareFrames(cv::Size(192, 144), 32, kFrames, centre, 3), kFps));
    const std::string command = std::string("'") + ORVALIS_TRACK_PATH + "' '" + video.string() +
                                "' --control 127.0.0.1:0 --realtime --search-window 128 --csv '" +
                                csv.string() + "' 2>&1";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string announced;
    const int port = announcedPort(tool, announced);
    ASSERT_GT(port, 0) << announced;
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, tool), nullptr);
    EXPECT_NE(std::string(line).find("waiting after frame 0 for a capture on the control port"), std::string::npos)
        << line;
    // Longer than the unpaced file takes: the tool must still be there.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    RemoteClient client;
    std::string error;
    ASSERT_TRUE(client.open({"127.0.0.1", static_cast<uint16_t>(port)}, error)) << error;
    // Queued, they wait with the tool and take effect with the capture.
    ASSERT_TRUE(client.sendParam(OstrelParam::RECT_WIDTH, 32.0f, error)) << error;
    ASSERT_TRUE(client.sendParam(OstrelParam::RECT_HEIGHT, 32.0f, error)) << error;
    const auto sent = Clock::now();
    ASSERT_TRUE(client.sendCommand(OstrelCommand::CAPTURE, static_cast<float>(centre(1).x),
                                   static_cast<float>(centre(1).y), -1.0f, error))
        << error;
    OstrelParams record;
    EXPECT_TRUE(awaitRecord(
        client, [](const OstrelParams& r) { return r.mode == static_cast<uint32_t>(OstrelMode::TRACKING); }, record,
        std::chrono::seconds(3)));
    const std::string rest = restOf(tool);
    const int status = pclose(tool);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    ASSERT_TRUE(WIFEXITED(status)) << rest;
    EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
    // Frames 2 to 19 come at 1/20 s each after the capture's frame: never sooner.
    EXPECT_GE(seconds, (kFrames - 2) / kFps * 0.95) << "--realtime read faster than the video's rate";

    std::ifstream in(csv);
    std::vector<std::string> rows;
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames + 1));
    EXPECT_EQ(rows[1].rfind("0,FREE,", 0), 0u) << rows[1];
    for (int t = 1; t < kFrames; ++t) {
        SCOPED_TRACE(rows[t + 1]);
        std::stringstream cells(rows[t + 1]);
        std::string frame, mode, x, y;
        std::getline(cells, frame, ',');
        std::getline(cells, mode, ',');
        std::getline(cells, x, ',');
        std::getline(cells, y, ',');
        ASSERT_EQ(mode, "TRACKING");
        EXPECT_LE(std::abs(std::stoi(x) - centre(t).x), 2);
        EXPECT_LE(std::abs(std::stoi(y) - centre(t).y), 2);
    }
    fs::remove_all(dir);
}

// A run of two objects: the port drives each by its id, and a datagram naming none drives
// object 1. A RESET sent through it ends the track of the object it reaches (its records come
// back FREE, and so do its rows from then on) and no other's; an id the run does not have is
// refused with the reason, and changes nothing.
TEST(TrackControl, InARunOfTwoObjectsThePortDrivesTheObjectItNames) {
    namespace fs = std::filesystem;
    constexpr int kFrames = 40;
    constexpr int kSide = 32;
    struct Case {
        const char* what;
        uint32_t named;    // the client's object; 0: none
        uint32_t reached;  // the object the RESET ends
    };
    const Case cases[] = {
        {"no object named", 0, 1},
        {"object 1 named", 1, 1},
        {"object 2 named", 2, 2},
    };
    const auto first = [](int t) { return cv::Point(50 + t, 50); };
    const auto second = [](int t) { return cv::Point(150, 30 + 2 * t); };
    const fs::path dir = fs::path(::testing::TempDir()) / ("track_control_two_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path video = dir / "two.avi";
    std::vector<cv::Mat> frames = trackscenes::squareFrames(cv::Size(192, 144), kSide, kFrames, first, 3);
    trackscenes::addSquare(frames, kSide, second, 4);
    ASSERT_TRUE(trackscenes::writeVideo(video, frames, 20.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path csv = dir / "run.csv";
        const std::string command = std::string("'") + ORVALIS_TRACK_PATH + "' '" + video.string() +
                                    "' --box 34,34,32,32 --box 134,14,32,32 --control 127.0.0.1:0 --realtime "
                                    "--search-window 128 --quiet --csv '" + csv.string() + "' 2>&1";
        FILE* tool = popen(command.c_str(), "r");
        ASSERT_NE(tool, nullptr);
        std::string announced;
        const int port = announcedPort(tool, announced);
        ASSERT_GT(port, 0) << announced;
        const mq::remote::Endpoint endpoint{"127.0.0.1", static_cast<uint16_t>(port)};
        RemoteClient unknown;
        RemoteClient client;
        std::string error;
        ASSERT_TRUE(unknown.open(endpoint, error)) << error;
        ASSERT_TRUE(client.open(endpoint, error)) << error;
        unknown.setObject(9);
        client.setObject(c.named);
        // Into the run (20 frames a second), so that the objects exist.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const mq::remote::RequestOutcome refused =
            mq::remote::sendCommand(unknown, OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, std::chrono::seconds(3));
        EXPECT_EQ(refused.status, mq::remote::RequestOutcome::Status::REFUSED) << refused.reason;
        EXPECT_NE(refused.reason.find("serves no object 9"), std::string::npos) << refused.reason;
        OstrelParams record;
        ASSERT_TRUE(client.sendCommand(OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, error)) << error;
        EXPECT_TRUE(awaitRecord(
            client, [](const OstrelParams& r) { return r.mode == static_cast<uint32_t>(OstrelMode::FREE); }, record,
            std::chrono::seconds(3)));
        const std::string rest = restOf(tool);
        const int status = pclose(tool);
        ASSERT_TRUE(WIFEXITED(status)) << rest;
        EXPECT_EQ(WEXITSTATUS(status), 0) << rest;

        std::ifstream in(csv);
        std::string row;
        std::getline(in, row);
        int freed = 0;
        int trackedFirst = 0;
        int rows = 0;
        const std::string reached = std::to_string(c.reached);
        for (; std::getline(in, row); ++rows) {
            SCOPED_TRACE(row);
            std::stringstream cells(row);
            std::string frame, object, mode;
            for (std::string* cell : {&frame, &object, &mode}) std::getline(cells, *cell, ',');
            EXPECT_EQ(object, std::to_string(rows % 2 + 1));
            if (object != reached) {
                EXPECT_EQ(mode, "TRACKING") << "object " << object << " was reached too";
            } else if (freed > 0) {
                EXPECT_EQ(mode, "FREE") << "object " << object << " was tracked again after the RESET";
            } else if (mode == "TRACKING") {
                ++trackedFirst;
            }
            if (object == reached && mode == "FREE") ++freed;
        }
        EXPECT_EQ(rows, 2 * kFrames);
        EXPECT_GT(trackedFirst, 0) << "object " << reached << " was never tracked before the RESET";
        EXPECT_GT(freed, 0) << "the port's RESET never reached object " << reached;
    }
    fs::remove_all(dir);
}

TEST(TrackControl, ABadControlAddressIsRefusedBeforeTheRun) {
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"127.0.0.1:70000", "0 to 65535"},
        {"::1:5700", "brackets"},
        {"no-such-host.invalid:5700", "no-such-host.invalid"},
        // Beyond the loopback without a key: refused, saying why and how to allow it.
        {"0.0.0.0:0", "without a key: it is not the loopback"},
        {"0.0.0.0:0", "(--control-insecure)"},
    };
    for (const Case& c : cases) {
        const std::string command = std::string("'") + ORVALIS_TRACK_PATH +
                                    "' 'videotestsrc num-buffers=3 ! appsink' --control '" + c.value + "' 2>&1";
        const CommandRun run = runCommand(command);
        ASSERT_NE(run.status, -1) << c.value;
        EXPECT_NE(run.status, 0) << c.value << ": " << run.output;
        EXPECT_NE(run.output.find("--control"), std::string::npos) << c.value << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.value << ": " << run.output;
    }

    // Allowed explicitly, with a warning.
    const CommandRun open = runCommand(std::string("'") + ORVALIS_TRACK_PATH +
                                       "' 'videotestsrc num-buffers=3 ! appsink' --at 160,120 --quiet --control 0.0.0.0:0 "
                                       "--control-insecure 2>&1");
    EXPECT_EQ(open.status, 0) << open.output;
    EXPECT_NE(open.output.find("orvalis_track: warning: the control port on 0.0.0.0 (0.0.0.0) takes commands from anyone"),
              std::string::npos)
        << open.output;

    // A port already taken: status 1, and no output left behind.
    asio::io_context io;
    asio::ip::udp::socket taken(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const std::string port = std::to_string(taken.local_endpoint().port());
    const std::filesystem::path csv = std::filesystem::temp_directory_path() / ("track_control_" + port + ".csv");
    std::filesystem::remove(csv);
    const std::string command = std::string("'") + ORVALIS_TRACK_PATH +
                                "' 'videotestsrc num-buffers=3 ! appsink' --control 127.0.0.1:" + port + " --csv '" +
                                csv.string() + "' 2>&1";
    const CommandRun run = runCommand(command);
    ASSERT_NE(run.status, -1) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("--control: cannot bind the control port 127.0.0.1:" + port), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(csv)) << csv;
}

}  // namespace
