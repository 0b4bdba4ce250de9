// orvalis_remote run as a program: against a tracker served in this process, and on command
// lines it must refuse with a message that says what was wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "tests/support/CommandRun.h"
#include "tests/support/ServedTracker.h"

namespace {

using mq::remote::fixture::kSquareX;
using mq::remote::fixture::kSquareY;
using mq::ostrel::fixture::CommandRun;
using mq::remote::fixture::ServedTracker;

// Standard output and standard error together.
CommandRun runRemote(const std::string& arguments) {
    return mq::ostrel::fixture::runCommand(std::string("'") + ORVALIS_REMOTE_PATH + "' " + arguments + " 2>&1");
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string to(const ServedTracker& served) { return "--to 127.0.0.1:" + std::to_string(served.service.port()) + " "; }

TEST(RemoteTool, RefusesBadCommandLinesSayingWhatIsAllowed) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"", "no command given"},
        {"captur 1 2", "unknown command 'captur'"},
        {"capture 1", "CAPTURE takes 2 or 3 arguments (X Y [FRAME]"},
        {"reset now", "RESET takes 0 arguments"},
        {"move-rect 1 x", "MOVE_RECT: 'x' is not a number"},
        {"set RECT_WIDTH", "set takes a parameter name and a value"},
        {"set RECT_WIDE 1", "unknown parameter 'RECT_WIDE'"},
        {"set RECT_WIDTH wide", "set RECT_WIDTH: 'wide' is not a number (16 to 128)"},
        {"--to host:0 reset", "1 to 65535"},
        {"--to", "--to needs a value"},
        {"--wait -1 reset", "--wait: '-1' is not a number of seconds from 0 to 3600"},
        {"--bogus reset", "unknown option '--bogus'"},
        {"reset --count 3", "unknown option '--count' (it belongs to watch)"},
        {"watch --count 0", "--count: '0' is not a whole number above 0"},
        {"watch --count 2.5", "--count: '2.5' is not a whole number above 0"},
        {"watch --fields mode,speed", "'speed' is not a record field"},
        {"watch --loud", "unknown option '--loud'"},
        {"watch 5", "watch takes --count N, --fields LIST and --timeout SECONDS"},
        {"status now", "status takes no arguments"},
    };
    for (const Case& c : cases) {
        const CommandRun run = runRemote(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("orvalis_remote --help"), std::string::npos) << c.arguments;
    }
    const CommandRun help = runRemote("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* listed : {"CHANGE_RECT_SIZE", "SET_SEARCH_WINDOW_POSITION_PERCENTS", "RESERVED_PARAM", "custom3"})
        EXPECT_NE(help.output.find(listed), std::string::npos) << listed;
}

TEST(RemoteTool, DrivesAServedTrackerAndWatchesItsRecords) {
    ServedTracker served;
    ASSERT_TRUE(served.started) << served.startError;

    CommandRun run = runRemote(to(served) + "set rect-width 48");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(lines(run.output).size(), 1u) << run.output;
    EXPECT_EQ(run.output.rfind("mode=", 0), 0u) << run.output;

    // Options may also follow the command.
    run = runRemote("capture " + std::to_string(kSquareX) + " " + std::to_string(kSquareY) + " " + to(served));
    ASSERT_EQ(run.status, 0) << run.output;

    run = runRemote(to(served) + "watch --count 3 --fields mode,rectX,rectWidth");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> watched = lines(run.output);
    ASSERT_EQ(watched.size(), 3u) << run.output;
    for (const std::string& line : watched)
        EXPECT_EQ(line, "mode=TRACKING rectX=" + std::to_string(kSquareX) + " rectWidth=48") << run.output;

    run = runRemote(to(served) + "status");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string record = lines(run.output).at(0);
    EXPECT_EQ(std::count(record.begin(), record.end(), '='), 34) << record;

    // The last datagrams may still be on their way.
    const auto deadline = std::chrono::steady_clock::now() + mq::remote::fixture::kPatience;
    while (served.service.counters().unsubscribes < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto c = served.service.counters();
    EXPECT_EQ(c.commands, 1u);
    EXPECT_EQ(c.paramChanges, 1u);
    EXPECT_EQ(c.malformed + c.oversize + c.refused + c.rateLimited, 0u);
    // Each run, done, tells the service to stop its records.
    EXPECT_EQ(c.unsubscribes, 4u);
}

TEST(RemoteTool, SaysSoWhenNothingAnswers) {
    // A port that was free a moment ago: nothing serves it. On a loopback address of its own, so
    // that no service of a test running beside this one (all on 127.0.0.1) can have taken it.
    asio::io_context io;
    asio::ip::udp::socket probe(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.3"), 0));
    const unsigned short port = probe.local_endpoint().port();
    probe.close();
    const CommandRun run = runRemote("--to 127.0.0.3:" + std::to_string(port) + " --wait 2 reset");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("nothing listens at 127.0.0.3:" + std::to_string(port)), std::string::npos) << run.output;

    // Served, but no frames: the command goes out and no record comes back.
    mq::ostrel::Orvalis idle;
    mq::remote::RemoteControlService service(idle);
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    const CommandRun silent = runRemote("--to 127.0.0.1:" + std::to_string(service.port()) + " --wait 0.3 reset");
    EXPECT_EQ(silent.status, 1) << silent.output;
    EXPECT_NE(silent.output.find("sent, but no parameter record"), std::string::npos) << silent.output;
    EXPECT_EQ(service.counters().commands, 1u);
}

}  // namespace
