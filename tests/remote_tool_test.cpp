// orvalis_remote run as a program: against a tracker served in this process, and on command
// lines it must refuse with a message that says what was wrong.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "remote/RemoteKeys.h"
#include "tests/support/CommandRun.h"
#include "tests/support/ServedTracker.h"

namespace {

using mq::remote::fixture::kSquareX;
using mq::remote::fixture::kSquareY;
using mq::ostrel::OstrelParams;
using mq::ostrel::fixture::CommandRun;
using mq::remote::fixture::ServedTracker;

// Standard output and standard error together.
CommandRun runRemote(const std::string& arguments) {
    // The path is in single quotes so that a space in it survives the shell, while the arguments
    // stay bare so that the shell splits them into words. The redirection comes last and merges
    // both streams into the one pipe that runCommand reads.
    return mq::ostrel::fixture::runCommand(std::string("'") + ORVALIS_REMOTE_PATH + "' " + arguments + " 2>&1");
}

// A final newline adds no empty entry: "a\nb\n" gives two lines and empty output gives none, so
// the size can be compared with the number of records printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The trailing space lets the result stand before a command as well as after one. The port is read
// from the running service, so the tracker must have started first.
std::string to(const ServedTracker& served) { return "--to 127.0.0.1:" + std::to_string(served.service.port()) + " "; }

// No tracker is served here: these command lines have to fail on their own text. The tests in this
// file tell the exit statuses apart: 2 for a bad command line, 1 for a run that failed, 3 for a
// request the tracker did not take.
TEST(RemoteTool, RefusesBadCommandLinesSayingWhatIsAllowed) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    // Each message is a fragment looked for anywhere in the output, so the wording around it may
    // change freely. The "--wait -1" case also pins that "-1" is read as the option's value and
    // not as another option.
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

    // The lower-case, hyphenated spelling must reach the same parameter as RECT_WIDTH; the watch
    // below proves it by showing rectWidth=48.
    CommandRun run = runRemote(to(served) + "set rect-width 48");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(lines(run.output).size(), 1u) << run.output;
    // Searching backwards from position 0 can match nowhere but at the very start, so this is a
    // "begins with" check.
    EXPECT_EQ(run.output.rfind("mode=", 0), 0u) << run.output;

    // Options may also follow the command.
    run = runRemote("capture " + std::to_string(kSquareX) + " " + std::to_string(kSquareY) + " " + to(served));
    ASSERT_EQ(run.status, 0) << run.output;

    // Every run is a new process, but the tracker lives in this one and keeps its state between
    // them. The records therefore show the width and the capture left by the two earlier runs.
    run = runRemote(to(served) + "watch --count 3 --fields mode,rectX,rectWidth");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> watched = lines(run.output);
    ASSERT_EQ(watched.size(), 3u) << run.output;
    for (const std::string& line : watched)
        EXPECT_EQ(line, "mode=TRACKING rectX=" + std::to_string(kSquareX) + " rectWidth=48") << run.output;

    run = runRemote(to(served) + "status");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string record = lines(run.output).at(0);
    // Counts name=value pairs, one '=' per field, so a field added to or removed from the status
    // output changes this number.
    EXPECT_EQ(std::count(record.begin(), record.end(), '='), 34) << record;

    // The last datagrams may still be on their way.
    const auto deadline = std::chrono::steady_clock::now() + mq::remote::fixture::kPatience;
    // Four runs have been made by now: set, capture, watch and status. The deadline turns a lost
    // datagram into a failed expectation below instead of an endless loop.
    while (served.service.counters().unsubscribes < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One snapshot serves all the checks. The capture is the one command and the set the one
    // parameter change; watch and status must add to neither.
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
    // Port 0 lets the system pick a free port, which is noted before the socket is closed.
    asio::ip::udp::socket probe(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.3"), 0));
    const unsigned short port = probe.local_endpoint().port();
    probe.close();
    const CommandRun run = runRemote("--to 127.0.0.3:" + std::to_string(port) + " --wait 2 reset");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("nothing listens at 127.0.0.3:" + std::to_string(port)), std::string::npos) << run.output;

    // Served, but no frames: the command goes out and no record comes back.
    mq::ostrel::Orvalis idle;
    // Declared after the tracker it is given, so it is destroyed before it.
    mq::remote::RemoteControlService service(idle);
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    // The whole wait is expected to run out here, so it is kept short; it also shows that
    // fractions of a second are accepted.
    const CommandRun silent = runRemote("--to 127.0.0.1:" + std::to_string(service.port()) + " --wait 0.3 reset");
    EXPECT_EQ(silent.status, 1) << silent.output;
    EXPECT_NE(silent.output.find("sent, but no parameter record"), std::string::npos) << silent.output;
    // The command did arrive, and was counted once, although the run exits with 1: the failure
    // reports the missing record, not a lost command.
    EXPECT_EQ(service.counters().commands, 1u);
}

// These once exited 0 with the record unchanged: the tracker drops a value or a capture it
// cannot take without a word, and only the records show it.
TEST(RemoteTool, WhatTheTrackerDidNotTakeExitsThreeWithTheReason) {
    ServedTracker served;
    ASSERT_TRUE(served.started) << served.startError;
    struct Case {
        const char* arguments;
        const char* reason;
    };
    // The distances come from the furthest position accepted: 5000 - 4779 = 221 across and 5000 -
    // 4839 = 161 down. A change to those limits in the served tracker changes the expected text.
    const Case cases[] = {
        {"capture 5000 5000", "lies 4779 pixels too far right and 4839 pixels too far down"},
        {"capture 120 90 200", "frame slot 200 is not in the ring of 2 frames"},
        {"set RECT_WIDTH 300", "RECT_WIDTH 300 is not allowed: 16 to 128 (the record still shows rectWidth = 32)"},
        {"set NUM_CHANNELS 0", "NUM_CHANNELS 0 is not allowed: 1 to 3"},
        {"set FRAME_BUFFER_SIZE 1024", "only when its host program allows them"},
        {"set RESERVED_PARAM 5", "RESERVED_PARAM is read only"},
    };
    for (const Case& c : cases) {
        const CommandRun run = runRemote(to(served) + c.arguments);
        EXPECT_EQ(run.status, 3) << c.arguments << "\n" << run.output;
        // The position after the first newline is the start of the second line, so one line must
        // come first and the refusal must follow it directly.
        EXPECT_EQ(run.output.find("orvalis_remote: refused: "), run.output.find('\n') + 1) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.arguments << "\n" << run.output;
    }
    OstrelParams record;
    // Read from the tracker itself rather than through the tool, so the check does not depend on
    // what the tool prints. One tracker served all the cases, so these values show that none of
    // them left a trace.
    served.tracker.getParams(record);
    EXPECT_EQ(record.rectWidth, 32);
    EXPECT_EQ(record.frameBufferSize, 2);
    EXPECT_EQ(record.mode, 0u);
    // A legal value is still taken after the refusals, with status 0 and the new width in the
    // output.
    const CommandRun taken = runRemote(to(served) + "set RECT_WIDTH 40");
    EXPECT_EQ(taken.status, 0) << taken.output;
    EXPECT_NE(taken.output.find("rectWidth=40"), std::string::npos) << taken.output;
}

class KeyFiles : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT has left the test body early, so no key file stays behind.
    // Removing a name that was never created just fails and is ignored.
    void TearDown() override {
        for (const std::string& f : files) std::remove(f.c_str());
    }
    // Hands out a name, not a file. Anything left there by an earlier run is deleted first,
    // because keygen refuses to write over an existing file.
    std::string path(const std::string& name) {
        const std::string p = ::testing::TempDir() + "orvalis_remote_tool_" + name;
        std::remove(p.c_str());
        files.push_back(p);
        return p;
    }
    std::vector<std::string> files;
};

TEST_F(KeyFiles, KeygenWritesKeysOnlyItsOwnerReadsAndSignedCommandsAreTaken) {
    const std::string keyFile = path("control.key");
    const std::string watchFile = path("watch.key");
    CommandRun run = runRemote("keygen " + keyFile);
    ASSERT_EQ(run.status, 0) << run.output;
    struct stat status {};
    ASSERT_EQ(::stat(keyFile.c_str(), &status), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The same path again must fail and leave the first key in place.
    run = runRemote("keygen " + keyFile);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("never replaced"), std::string::npos) << run.output;
    // The existing key file comes first and the file to create second.
    run = runRemote("keygen --watch-only " + keyFile + " " + watchFile);
    ASSERT_EQ(run.status, 0) << run.output;

    mq::remote::RemoteKeys keys;
    std::string error;
    ASSERT_TRUE(mq::remote::readKeyFile(keyFile, keys, error)) << error;
    ASSERT_TRUE(keys.command && keys.watch);
    mq::remote::RemoteKeys watchOnly;
    ASSERT_TRUE(mq::remote::readKeyFile(watchFile, watchOnly, error)) << error;
    EXPECT_FALSE(watchOnly.command);
    // The derived file holds the same watch key but no command key, so its holder can follow the
    // records without being able to sign commands.
    EXPECT_EQ(watchOnly.watch, keys.watch);

    mq::remote::RemoteControlConfig config;
    // The keys must be in the configuration before the tracker is built from it, as the service is
    // already started when the constructor returns.
    config.keys = keys;
    ServedTracker served(config);
    ASSERT_TRUE(served.started) << served.startError;
    run = runRemote(to(served) + "--key-file " + keyFile + " set RECT_WIDTH 40");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("rectWidth=40"), std::string::npos) << run.output;
    // The key may come from the environment too.
    run = mq::ostrel::fixture::runCommand("ORVALIS_REMOTE_KEY_FILE='" + watchFile + "' '" + ORVALIS_REMOTE_PATH + "' " +
                                          to(served) + "watch --count 2 --fields rectWidth 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // The width set by the signed run above is still there, and the watch key alone is enough to
    // receive it.
    EXPECT_EQ(lines(run.output), (std::vector<std::string>{"rectWidth=40", "rectWidth=40"})) << run.output;
    // Without the key nothing comes back.
    run = runRemote(to(served) + "--wait 0.3 reset");
    EXPECT_EQ(run.status, 1) << run.output;
    // The exact count also shows that the two runs with a key sent nothing unsigned.
    EXPECT_EQ(served.service.counters().unsignedDatagrams, 2u);  // the reset and its unsubscribe

    // The same file worked above with mode 0600, so its permissions are the one thing that
    // changed. The command line is still well formed, hence status 1 and not 2.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
    run = runRemote(to(served) + "--key-file " + keyFile + " reset");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("chmod 600"), std::string::npos) << run.output;
    run = runRemote("keygen --watch-only");
    EXPECT_EQ(run.status, 2) << run.output;
}

}  // namespace
