// orvalis_track --control run as a program on a live test source paced at 100 frames a second:
// a client on the loopback changes a parameter and captures through the control port, gets
// records that show both, and garbage on the port does not stop the run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <asio.hpp>

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/RemoteClient.h"
#include "tests/support/CommandRun.h"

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

constexpr int kCaptureX = 80;
constexpr int kCaptureY = 70;

// Reads records until one satisfies `wanted`, for at most `patience`.
bool awaitRecord(RemoteClient& client, const std::function<bool(const OstrelParams&)>& wanted, OstrelParams& record,
                 std::chrono::seconds patience) {
    const auto deadline = Clock::now() + patience;
    std::string error;
    while (Clock::now() < deadline) {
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

    // The tool names its port first thing: "orvalis_track: control port 127.0.0.1:PORT ...".
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, tool), nullptr);
    const std::string announced = line;
    const std::string marker = "control port 127.0.0.1:";
    const std::size_t at = announced.find(marker);
    ASSERT_NE(at, std::string::npos) << announced;
    const int port = std::atoi(announced.c_str() + at + marker.size());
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

    std::string rest;
    while (std::fgets(line, sizeof line, tool) != nullptr) rest += line;
    const int status = pclose(tool);
    ASSERT_TRUE(WIFEXITED(status)) << rest;
    EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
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
