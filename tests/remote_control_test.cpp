// The UDP remote control served in-process: a tracker processing generated frames on its own
// thread, a client on the loopback sending commands, parameter changes, subscriptions and
// garbage, and the records and counters that come back.

#include <gtest/gtest.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "facade/Orvalis.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/RecordFields.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteControlService.h"
#include "remote/SubscriptionMessage.h"
#include "tests/support/ServedTracker.h"
#include "video/Frame.h"

namespace {

using mq::ostrel::Orvalis;
using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::ostrel::OstrelParamsMask;
using mq::remote::ReceiveStatus;
using mq::remote::RemoteClient;
using mq::remote::RemoteControlConfig;
using mq::remote::RemoteControlCounters;
using mq::remote::RemoteControlService;
using Clock = std::chrono::steady_clock;
using mq::remote::fixture::kHeight;
using mq::remote::fixture::kPatience;
using mq::remote::fixture::kSquareX;
using mq::remote::fixture::kSquareY;
using mq::remote::fixture::kWidth;
using mq::remote::fixture::ServedTracker;

// Reads records until one satisfies `wanted`; false when none does in time.
bool awaitRecord(RemoteClient& client, const std::function<bool(const OstrelParams&)>& wanted, OstrelParams& record,
                 OstrelParamsMask* present = nullptr) {
    // The clock is read between receives and not during one, so a call can overrun kPatience by
    // about one 200 ms receive.
    const auto deadline = Clock::now() + kPatience;
    std::string error;
    while (Clock::now() < deadline) {
        // A timeout or an error is no failure here, the loop just tries again until the deadline.
        // `wanted` runs after the status test, so it sees a record that has really arrived.
        // Reading also lets the client answer a challenge, so waiting here is what completes a
        // pending subscription.
        if (client.receiveRecord(record, std::chrono::milliseconds(200), error, present) == ReceiveStatus::RECORD &&
            wanted(record))
            return true;
    }
    // What the last receive left in `record` and `present` is no match for `wanted`, so callers
    // must not use either after false.
    return false;
}

// Reads and discards records until none has come for `quiet`.
int drain(RemoteClient& client, std::chrono::milliseconds quiet) {
    OstrelParams record;
    std::string error;
    // Each record starts a new wait of `quiet`, so the total time has no bound: with records
    // coming faster than `quiet`, the call does not return. A result of 0 means that the whole of
    // one `quiet` passed without a record. Errors end the loop just as a timeout does.
    int count = 0;
    while (client.receiveRecord(record, quiet, error) == ReceiveStatus::RECORD) ++count;
    return count;
}

// EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failed open the test is marked failed but goes on with a
// client that is not open.
RemoteClient openClient(const mq::remote::Endpoint& endpoint) {
    RemoteClient client;
    std::string error;
    EXPECT_TRUE(client.open(endpoint, error)) << error;
    return client;
}

// What the served tests take for granted: the tracker, set up as served, holds the square of
// the scene frame after frame once captured at its centre.
TEST(ServedTrackerScene, ACaptureAtTheSquareHoldsIt) {
    // No service and no second thread here: frames are fed by hand, so a failure points to the
    // tracker or the scene and not to the network.
    Orvalis tracker;
    mq::remote::fixture::configure(tracker);
    mq::video::Frame frame(kWidth, kHeight, mq::video::Fourcc::GRAY);
    mq::remote::fixture::drawScene(frame);
    ASSERT_TRUE(tracker.processFrame(frame));
    ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, kSquareX, kSquareY, -1.0f));
    OstrelParams record;
    // The first pass processes the capture's own frame, so `i` is the number of frames after it: 0
    // for that frame, 49 for the last one checked.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(tracker.processFrame(frame));
        tracker.getParams(record);
        ASSERT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::TRACKING)) << i << " frames after the capture's own";
    }
    // The position is checked once, after the last frame, so slow drift over the 50 frames shows
    // up here even if the mode stayed TRACKING.
    EXPECT_NEAR(record.rectX, kSquareX, 3);
    EXPECT_NEAR(record.rectY, kSquareY, 3);
}

TEST(RemoteControlService, CaptureAndParameterChangesShowInTheRecordsSentBack) {
    ServedTracker served;
    ASSERT_TRUE(served.started) << served.startError;
    // port() gives 0 for a service that is not running, so any other value shows that a real port
    // was bound.
    ASSERT_NE(served.service.port(), 0);
    RemoteClient client;
    std::string error;
    ASSERT_TRUE(client.open(served.endpoint(), error)) << error;

    // The sender of the last command gets the records, with nothing else asked.
    ASSERT_TRUE(client.sendParam(OstrelParam::RECT_WIDTH, 48.0f, error)) << error;
    ASSERT_TRUE(client.sendParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, 77.0f, error)) << error;
    OstrelParams record;
    // Filled by awaitRecord with the fields the matching record carried, to be checked against the
    // full set below.
    OstrelParamsMask present;
    // Each change is applied with the next frame: a frame may start between the two, so that its
    // record shows the first change only.
    ASSERT_TRUE(awaitRecord(client, [](const OstrelParams& r) { return r.rectWidth == 48 && r.maxFramesInLostMode == 77; },
                            record, &present));
    // Parameter changes alone must not start tracking; that takes the CAPTURE sent next.
    EXPECT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::FREE));
    // The client never sent a field mask, so each field's flag has to be set.
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) EXPECT_TRUE(mq::remote::maskFlag(present, i)) << i;

    ASSERT_TRUE(client.sendCommand(OstrelCommand::CAPTURE, kSquareX, kSquareY, -1.0f, error)) << error;
    // Records from before the capture may still be queued, and they are skipped as they arrive.
    // Asking for a frameCounter above 10 as well keeps a capture that is lost at once from
    // passing.
    ASSERT_TRUE(awaitRecord(
        client, [](const OstrelParams& r) { return r.mode == static_cast<uint32_t>(OstrelMode::TRACKING) && r.frameCounter > 10; },
        record));
    EXPECT_NEAR(record.rectX, kSquareX, 3);
    EXPECT_NEAR(record.rectY, kSquareY, 3);
    // The capture must keep the width set before it: still 48, not the width the tracker was first
    // set up with.
    EXPECT_EQ(record.rectWidth, 48);

    ASSERT_TRUE(client.sendCommand(OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, error)) << error;
    // Records sent before the reset can still say TRACKING. Waiting for FREE passes over them,
    // where a check of the very next record could fail by chance.
    ASSERT_TRUE(awaitRecord(client, [](const OstrelParams& r) { return r.mode == static_cast<uint32_t>(OstrelMode::FREE); },
                            record));

    const RemoteControlCounters c = served.service.counters();
    // Two sendParam calls give 2 here, and CAPTURE with RESET gives the 2 below.
    EXPECT_EQ(c.paramChanges, 2u);
    EXPECT_EQ(c.commands, 2u);
    EXPECT_GT(c.recordsSent, 0u);
    // Each datagram received must end up in one of the outcomes that handled() adds up, so none
    // vanishes uncounted.
    EXPECT_EQ(c.handled(), c.received);
}

TEST(RemoteControlService, SubscriberGetsItsFieldsUntilItUnsubscribesOrTheSubscriptionLapses) {
    RemoteControlConfig config;
    // Short enough for the test to sit through a lapse, yet longer than the quiet periods that
    // follow the unsubscribe at the end.
    config.subscriptionLifetime = std::chrono::milliseconds(400);
    ServedTracker served(config);
    ASSERT_TRUE(served.started) << served.startError;
    std::string error;
    RemoteClient watcher = openClient(served.endpoint());

    OstrelParamsMask mask;
    // Clearing each flag first makes the subscription ask for exactly the three fields set below,
    // whatever a new mask holds.
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) mq::remote::maskFlag(mask, i) = false;
    mask.mode = true;
    mask.frameWidth = true;
    mask.velX = true;
    ASSERT_TRUE(watcher.subscribe(&mask, error)) << error;
    OstrelParams record;
    OstrelParamsMask present;
    // An absent field decodes as 0, so a match with kWidth also proves that frameWidth was really
    // in the record.
    ASSERT_TRUE(awaitRecord(watcher, [](const OstrelParams& r) { return r.frameWidth == kWidth; }, record, &present));
    // Comparing flag by flag catches a field that is missing as well as one that was sent without
    // being asked for.
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) {
        EXPECT_EQ(mq::remote::maskFlag(present, i), mq::remote::maskFlag(mask, i)) << mq::remote::recordFieldName(i);
    }
    // Absent fields decode as 0, whatever the tracker holds.
    EXPECT_EQ(record.rectWidth, 0);

    // Not renewed: the records stop once the lifetime has passed.
    std::this_thread::sleep_for(config.subscriptionLifetime);
    // Records sent during the sleep are still queued in the client's socket. This first drain
    // clears them and its count is ignored; the second is the one that must find silence.
    drain(watcher, std::chrono::milliseconds(100));
    EXPECT_EQ(drain(watcher, std::chrono::milliseconds(300)), 0);

    // Renewed, then ended by the watcher itself.
    ASSERT_TRUE(watcher.subscribe(nullptr, error)) << error;
    // With nullptr for the mask, the new subscription gets full records, so rectWidth now arrives
    // with its real value.
    ASSERT_TRUE(awaitRecord(watcher, [](const OstrelParams& r) { return r.rectWidth == 32; }, record, &present));
    EXPECT_TRUE(present.rectWidth);
    ASSERT_TRUE(watcher.unsubscribe(error)) << error;
    // The test reads no reply to an unsubscribe, so the counter is its sign that the service has
    // handled it. Without this wait, records sent before the request took effect could break the
    // silence checked below.
    ASSERT_TRUE(served.awaitCounters([](const RemoteControlCounters& c) { return c.unsubscribes == 1; }));
    drain(watcher, std::chrono::milliseconds(100));
    // The two quiet periods add up to 300 ms, under the 400 ms lifetime. On a quick run the
    // silence therefore comes from the unsubscribe and not from another lapse.
    EXPECT_EQ(drain(watcher, std::chrono::milliseconds(200)), 0);

    const RemoteControlCounters c = served.service.counters();
    // The first subscription and the one made after the lapse; both count as subscribes.
    EXPECT_EQ(c.subscribes, 2u);
    EXPECT_EQ(c.unsubscribes, 1u);
    EXPECT_EQ(c.handled(), c.received);
}

TEST(RemoteControlService, SubscribersBeyondTheLimitAreDroppedAndCounted) {
    RemoteControlConfig config;
    config.maxSubscribers = 2;
    ServedTracker served(config);
    ASSERT_TRUE(served.started) << served.startError;
    std::vector<RemoteClient> watchers;
    // Each client has a socket of its own, so the service sees three different senders, one more
    // than the limit of 2.
    for (int i = 0; i < 3; ++i) watchers.push_back(openClient(served.endpoint()));
    std::string error;
    // Each in turn, once it has answered the service's challenge.
    for (uint64_t i = 0; i < watchers.size(); ++i) {
        ASSERT_TRUE(watchers[i].subscribe(nullptr, error)) << error;
        // The sum grows by one for each watcher, whether it is taken or turned away: 1, 2, then 3
        // with the last counted in subscribersFull. Waiting for it before the next watcher starts
        // fixes which one finds the table full. The client is passed along so that it is read, and
        // can answer its challenge, during the wait.
        ASSERT_TRUE(served.awaitCounters(
            [i](const RemoteControlCounters& c) { return c.subscribes + c.subscribersFull == i + 1; }, {&watchers[i]}));
    }
    OstrelParams record;
    EXPECT_TRUE(awaitRecord(watchers[0], [](const OstrelParams&) { return true; }, record));
    EXPECT_TRUE(awaitRecord(watchers[1], [](const OstrelParams&) { return true; }, record));
    // The third watcher gets nothing for 300 ms while the other two are being served.
    EXPECT_EQ(drain(watchers[2], std::chrono::milliseconds(300)), 0);
    // A renewal of a subscriber already in the table is not a new one.
    ASSERT_TRUE(watchers[0].subscribe(nullptr, error)) << error;
    // The table is still full, so a renewal mistaken for a new subscriber would raise
    // subscribersFull to 2 and leave subscribes at 2.
    ASSERT_TRUE(served.awaitCounters([](const RemoteControlCounters& c) { return c.subscribes == 3; }, {&watchers[0]}));
    const RemoteControlCounters c = served.service.counters();
    EXPECT_EQ(c.subscribes, 3u);
    EXPECT_EQ(c.subscribersFull, 1u);
}

TEST(RemoteControlService, AtAConfiguredRateRecordsFlowWithoutFrameSignals) {
    RemoteControlConfig config;
    config.recordRateHz = 50.0;
    // With notify off, nothing signals a finished frame. A record can then come just from the
    // service's own rate, 50 a second or one each 20 ms.
    ServedTracker served(config, /*notify=*/false);
    ASSERT_TRUE(served.started) << served.startError;
    RemoteClient watcher = openClient(served.endpoint());
    std::string error;
    ASSERT_TRUE(watcher.subscribe(nullptr, error)) << error;
    OstrelParams record;
    ASSERT_TRUE(awaitRecord(watcher, [](const OstrelParams& r) { return r.frameWidth == kWidth; }, record));
}

TEST(RemoteControlService, RecordsNeverExceedTheirRateBound) {
    RemoteControlConfig config;
    config.maxRecordsPerSecond = 40.0;
    ServedTracker served(config);
    ASSERT_TRUE(served.started) << served.startError;
    std::vector<RemoteClient> watchers;
    for (int i = 0; i < 4; ++i) watchers.push_back(openClient(served.endpoint()));
    std::string error;
    // Taken before the first subscribe, so that the measured time covers each record sent.
    // Starting later would shorten the time and make the bound too tight.
    const auto begin = Clock::now();
    for (RemoteClient& w : watchers) ASSERT_TRUE(w.subscribe(nullptr, error)) << error;
    // Four receivers of a record per frame want far more than 40 a second.
    const long long framesAtStart = served.processed.load();
    OstrelParams record;
    while (served.processed.load() < framesAtStart + 200) {
        // The result does not matter: reading lets each client answer its challenge and keeps its
        // socket from filling up.
        for (RemoteClient& w : watchers) w.receiveRecord(record, std::chrono::milliseconds(1), error);
    }
    // The counters are read before the clock. The other way round, records sent between the two
    // reads would be held against a time that does not include them.
    const RemoteControlCounters c = served.service.counters();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    // The bucket holds a tenth of a second's worth (4 records) on top of the rate.
    EXPECT_LE(static_cast<double>(c.recordsSent), 4.0 + 40.0 * elapsed);
    // Shows that the bound was really reached; without it, a service that sent next to nothing
    // would pass as well.
    EXPECT_GT(c.recordsSkipped, 0u);
}

// One kind of datagram the service must drop, and the counter that must account for it.
struct Garbage {
    // Printed with a failed check, to tell which entry of the table it was.
    const char* what;
    // May be empty: UDP carries datagrams without a payload, and they are received like others.
    std::vector<uint8_t> bytes;
    // A pointer to a member rather than a value, so that one entry can pick its counter out of any
    // RemoteControlCounters, as `expected.*g.counter` does.
    uint64_t RemoteControlCounters::*counter;
};

std::vector<uint8_t> commandBytes(OstrelCommand id, float a1 = -1.0f, float a2 = -1.0f, float a3 = -1.0f) {
    // The vector has the full length of a command, 19 bytes. The size the encoder reports is
    // dropped, so this number must stay equal to the encoder's message length.
    std::vector<uint8_t> bytes(19);
    int size = 0;
    Ostrel::encodeCommand(bytes.data(), size, id, a1, a2, a3);
    return bytes;
}

std::vector<uint8_t> paramBytes(OstrelParam id, float value) {
    // A parameter change is 11 bytes, and here too the encoder's reported size is not used. The
    // identifier is not checked, which lets tests cast values outside the enum.
    std::vector<uint8_t> bytes(11);
    int size = 0;
    Ostrel::encodeSetParamCommand(bytes.data(), size, id, value);
    return bytes;
}

std::vector<Garbage> garbageTable() {
    using C = RemoteControlCounters;
    std::vector<Garbage> table;
    table.push_back({"empty", {}, &C::malformed});
    auto command = commandBytes(OstrelCommand::CAPTURE, 10.0f, 10.0f);
    table.push_back({"command cut to 18 bytes", {command.begin(), command.end() - 1}, &C::malformed});
    // 11 bytes is the right length for a parameter change, but the type byte is a command's:
    // length and type have to agree.
    table.push_back({"command cut to 11 bytes", {command.begin(), command.begin() + 11}, &C::malformed});
    auto param = paramBytes(OstrelParam::RECT_WIDTH, 64.0f);
    table.push_back({"parameter change cut to 10 bytes", {param.begin(), param.end() - 1}, &C::malformed});
    // The extra byte is a trailing 0 after an otherwise valid change. 12 bytes is still below the
    // longest message, so it counts as malformed and not as oversize.
    std::vector<uint8_t> longParam(param.size() + 1, 0);
    std::copy(param.begin(), param.end(), longParam.begin());
    table.push_back({"parameter change of 12 bytes", longParam, &C::malformed});
    auto wrongMinor = command;
    // Byte 0 of a message is its type, byte 1 the major version and byte 2 the minor one. The
    // entries from here on change one of these at a time and leave the rest valid.
    wrongMinor[2] = 0x05;
    table.push_back({"command of version 1.5", wrongMinor, &C::malformed});
    auto wrongMajor = param;
    wrongMajor[1] = 0x02;
    table.push_back({"parameter change of version 2.4", wrongMajor, &C::malformed});
    auto foreignType = command;
    foreignType[0] = 0x07;
    table.push_back({"unknown type byte", foreignType, &C::malformed});
    OstrelParams someRecord;
    OstrelParamsMask few;
    // Just the first two fields are set, which keeps the record short enough to count as
    // malformed; the full one below is 135 bytes and oversize.
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) mq::remote::maskFlag(few, i) = i < 2;
    std::vector<uint8_t> record(135);
    int size = 0;
    someRecord.encode(record.data(), 135, size, &few);
    // The entry copies `size` bytes into a vector of its own, so encoding into the same buffer
    // again below does not change it.
    table.push_back({"a short parameter record", {record.begin(), record.begin() + size}, &C::malformed});
    someRecord.encode(record.data(), 135, size);
    table.push_back({"a full parameter record", record, &C::oversize});
    std::vector<uint8_t> subscription(8);
    mq::remote::encodeSubscribe(subscription.data(), size);
    subscription[1] = 0x09;
    table.push_back({"subscription of another version", subscription, &C::malformed});
    // One byte more than a command, the longest message, so this is the smallest oversize
    // datagram.
    table.push_back({"20 bytes", std::vector<uint8_t>(20, 0), &C::oversize});
    table.push_back({"1500 bytes", std::vector<uint8_t>(1500, 0xAB), &C::oversize});
    // 65507 is the most UDP over IPv4 can carry: 65535 less 20 bytes of IP header and 8 of UDP
    // header.
    table.push_back({"the largest UDP datagram", std::vector<uint8_t>(65507, 0x00), &C::oversize});
    return table;
}

TEST(RemoteControlService, GarbageIsDroppedAndCountedAndTheTrackerGoesOn) {
    ServedTracker served;
    ASSERT_TRUE(served.started) << served.startError;
    RemoteClient client = openClient(served.endpoint());
    std::string error;
    RemoteControlCounters expected;
    uint64_t sent = 0;
    for (const Garbage& g : garbageTable()) {
        ASSERT_TRUE(client.send(g.bytes.data(), static_cast<int>(g.bytes.size()), error)) << g.what << ": " << error;
        ++(expected.*g.counter);
        ++sent;
        // Waiting after each datagram ties a wrong count to the entry that caused it. Both
        // counters are then compared, so a datagram booked under the wrong one shows up too.
        ASSERT_TRUE(served.awaitReceived(sent)) << g.what;
        const RemoteControlCounters c = served.service.counters();
        EXPECT_EQ(c.malformed, expected.malformed) << g.what;
        EXPECT_EQ(c.oversize, expected.oversize) << g.what;
    }

    // Random bytes of every valid length, with a version byte no message has.
    std::mt19937 random(18);
    for (int length = 1; length <= 19; ++length) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        // A single byte has no version byte to spoil; it is malformed by its length alone.
        if (length > 1) bytes[1] = 0xEE;
        ASSERT_TRUE(client.send(bytes.data(), length, error)) << error;
        ++expected.malformed;
        ++sent;
    }
    // Even a sender that answers every challenge is no receiver of records for its garbage.
    ASSERT_TRUE(served.awaitReceived(sent));
    // drain() reads from the socket, so the client gets the chance to answer a challenge, and must
    // still receive no record.
    EXPECT_EQ(drain(client, std::chrono::milliseconds(100)), 0);
    EXPECT_EQ(served.service.counters().recordsSent, 0u) << "no garbage makes its sender a receiver of records";
    // Well formed, with identifiers the tracker does not know.
    for (const auto& bytes : {commandBytes(static_cast<OstrelCommand>(99)), commandBytes(static_cast<OstrelCommand>(0)),
                              paramBytes(static_cast<OstrelParam>(13), 1.0f), paramBytes(static_cast<OstrelParam>(-1), 1.0f)}) {
        // Commands run from 1 to 15 and parameters from 1 to 12, so 99, 0, 13 and -1 are all
        // outside. Their layout is valid, which is why they count as refused and not as malformed.
        ASSERT_TRUE(client.send(bytes.data(), static_cast<int>(bytes.size()), error)) << error;
        ++expected.refused;
        ++sent;
    }
    ASSERT_TRUE(served.awaitReceived(sent));
    const RemoteControlCounters c = served.service.counters();
    EXPECT_EQ(c.received, sent);
    EXPECT_EQ(c.malformed, expected.malformed);
    EXPECT_EQ(c.oversize, expected.oversize);
    EXPECT_EQ(c.refused, expected.refused);
    // Nothing sent so far may pass as a valid message, and nothing may be hidden in rateLimited,
    // which would make the exact counts above meaningless.
    EXPECT_EQ(c.commands + c.paramChanges + c.subscribes + c.rateLimited, 0u);

    // Still serving, and still tracking: frames after the capture hold the square, which the
    // record of the capture's own frame alone would not show (and the service need not send that
    // record: frames that finish while it is busy share one).
    const long long before = served.processed.load();
    ASSERT_TRUE(client.sendCommand(OstrelCommand::CAPTURE, kSquareX, kSquareY, -1.0f, error)) << error;
    OstrelParams record;
    ASSERT_TRUE(awaitRecord(
        client, [](const OstrelParams& r) { return r.mode == static_cast<uint32_t>(OstrelMode::TRACKING) && r.frameCounter > 10; },
        record));
    EXPECT_NEAR(record.rectX, kSquareX, 3);
    EXPECT_NEAR(record.rectY, kSquareY, 3);
    EXPECT_GT(served.processed.load(), before + 10);
}

TEST(RemoteControlService, AFloodOfAHundredThousandDatagramsIsAccountedForAndFramesGoOn) {
    RemoteControlConfig config;
    config.maxMessagesPerSecond = 100.0;
    ServedTracker served(config);
    ASSERT_TRUE(served.started) << served.startError;
    RemoteClient client = openClient(served.endpoint());
    std::string error;

    std::vector<std::vector<uint8_t>> kinds;
    // Three well formed kinds come first: a command, a parameter change and an unknown command
    // identifier. These are the ones that compete for the message rate.
    kinds.push_back(commandBytes(OstrelCommand::CAPTURE, kSquareX, kSquareY));
    kinds.push_back(paramBytes(OstrelParam::LOST_MODE_OPTION, 1.0f));
    kinds.push_back(commandBytes(static_cast<OstrelCommand>(42)));
    for (const Garbage& g : garbageTable()) {
        // The 65507 byte entry is left out. With 1500 bytes at most, 48 datagrams in flight come
        // to no more than 72,000 bytes of payload.
        if (g.bytes.size() <= 1500) kinds.push_back(g.bytes);
    }
    std::mt19937 random(100000);
    constexpr uint64_t kDatagrams = 100000;
    // A bounded number in flight: the kernel drops what overflows a socket's receive buffer
    // before the service sees it, and every datagram here must reach the counters.
    constexpr uint64_t kInFlight = 48;
    const auto begin = Clock::now();
    const long long framesAtStart = served.processed.load();
    for (uint64_t sent = 0; sent < kDatagrams; ++sent) {
        const auto& bytes = kinds[random() % kinds.size()];
        ASSERT_TRUE(client.send(bytes.data(), static_cast<int>(bytes.size()), error)) << error;
        if (sent >= kInFlight) {
            // After the datagram with index 48, the 49th, this waits until 1 has been received,
            // which leaves at most 48 on their way. The first 48 go out without waiting.
            ASSERT_TRUE(served.awaitReceived(sent + 1 - kInFlight)) << "after " << sent;
        }
    }
    // The loop ends with up to 48 datagrams still under way; this waits for them.
    ASSERT_TRUE(served.awaitReceived(kDatagrams));
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    const RemoteControlCounters c = served.service.counters();
    EXPECT_EQ(c.received, kDatagrams);
    EXPECT_EQ(c.handled(), kDatagrams);
    EXPECT_EQ(c.receiveErrors, 0u);
    EXPECT_GT(c.malformed, 0u);
    EXPECT_GT(c.oversize, 0u);
    // 3 of the 16 kinds are well formed, about 18,750 datagrams of the 100,000. A flood of 10 s
    // may pass 10 + 100 * 10 = 1010 of them, so the rest must show up here.
    EXPECT_GT(c.rateLimited, 0u);
    // What reached the tracker stayed within the message rate (plus the bucket's tenth of a second).
    EXPECT_LE(static_cast<double>(c.commands + c.paramChanges + c.refused), 10.0 + 100.0 * elapsed);
    EXPECT_GT(served.processed.load(), framesAtStart) << "the processing thread stalled during the flood";
    OstrelParams record;
    // The option is 1 just when a parameter change from the flood got past the rate limit, so the
    // limit slows valid messages without shutting them out.
    ASSERT_TRUE(awaitRecord(client, [](const OstrelParams& r) { return r.lostModeOption == 1; }, record));
}

// A tracker whose queues fail: every message throws, as a failed allocation would.
class ThrowingTracker : public Orvalis {
public:
    // Just the two calls that take messages throw. The rest is inherited, so the service can still
    // read the tracker's state and send records.
    bool setParam(OstrelParam, float) override { throw std::bad_alloc(); }
    bool executeCommand(OstrelCommand, float, float, float) override { throw std::bad_alloc(); }
};

TEST(RemoteControlService, ATrackerThatThrowsDoesNotStopTheService) {
    ThrowingTracker tracker;
    RemoteControlService service(tracker);
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    // No frames are processed in this test; it calls frameProcessed() itself in the loop below.
    RemoteClient client = openClient({"127.0.0.1", service.port()});
    ASSERT_TRUE(client.sendCommand(OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, error)) << error;
    // Sent after the command that throws, so it is answered only if the service thread outlived
    // the exception.
    ASSERT_TRUE(client.subscribe(nullptr, error)) << error;
    OstrelParams record;
    // Any value but RECORD will do, so that the loop is entered.
    ReceiveStatus got = ReceiveStatus::TIMEOUT;
    // Repeated because a signal given before the subscription is complete brings this client no
    // record. 100 rounds of 100 ms limit the wait to about 10 s.
    for (int i = 0; i < 100 && got != ReceiveStatus::RECORD; ++i) {
        service.frameProcessed();
        got = client.receiveRecord(record, std::chrono::milliseconds(100), error);
    }
    EXPECT_EQ(got, ReceiveStatus::RECORD) << error;
    const RemoteControlCounters c = service.counters();
    // The exception is booked as a refusal, and the command does not count as carried out.
    EXPECT_EQ(c.refused, 1u);
    EXPECT_EQ(c.subscribes, 1u);
    EXPECT_EQ(c.commands, 0u);
}

TEST(RemoteControlService, StartRefusesBadSettingsAndAnAddressInUse) {
    Orvalis tracker;
    std::string error;
    RemoteControlConfig bad;
    // A rate of 0 is accepted by the constructor and refused by start(), whose message must name
    // the setting.
    bad.maxRecordsPerSecond = 0.0;
    RemoteControlService refused(tracker, bad);
    EXPECT_FALSE(refused.start(error));
    EXPECT_NE(error.find("maxRecordsPerSecond"), std::string::npos) << error;
    EXPECT_FALSE(refused.running());

    RemoteControlConfig unknown;
    // The top-level domain .invalid is reserved and never resolves, so this fails with or without
    // a network.
    unknown.address = "no-such-host.invalid";
    RemoteControlService unresolved(tracker, unknown);
    EXPECT_FALSE(unresolved.start(error));
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos) << error;

    RemoteControlService first(tracker);
    ASSERT_TRUE(first.start(error)) << error;
    EXPECT_TRUE(first.running());
    RemoteControlConfig same;
    // Same address and same port as the running service, so the bind must fail, and the message
    // must name the port.
    same.port = first.port();
    RemoteControlService second(tracker, same);
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find(std::to_string(first.port())), std::string::npos) << error;

    // A name: the service and the client agree on its address.
    RemoteControlConfig named;
    named.address = "localhost";
    RemoteControlService byName(tracker, named);
    ASSERT_TRUE(byName.start(error)) << error;
    RemoteClient client;
    ASSERT_TRUE(client.open({"localhost", byName.port()}, error)) << error;
    ASSERT_TRUE(client.subscribe(nullptr, error)) << error;
    EXPECT_TRUE(mq::remote::fixture::awaitCounters(
        byName, [](const RemoteControlCounters& c) { return c.subscribes == 1; }, {&client}));

    // Stopped and started again: a working service on a new port, the counters kept.
    first.stop();
    EXPECT_FALSE(first.running());
    // A stopped service reports port 0, so a caller has to ask for the port again after each
    // start.
    EXPECT_EQ(first.port(), 0);
    ASSERT_TRUE(first.start(error)) << error;
    EXPECT_NE(first.port(), 0);
    // A new client, opened with the port the restarted service reports.
    RemoteClient again;
    ASSERT_TRUE(again.open({"127.0.0.1", first.port()}, error)) << error;
    ASSERT_TRUE(again.subscribe(nullptr, error)) << error;
    OstrelParams record;
    ReceiveStatus got = ReceiveStatus::TIMEOUT;
    for (int i = 0; i < 100 && got != ReceiveStatus::RECORD; ++i) {
        first.frameProcessed();
        got = again.receiveRecord(record, std::chrono::milliseconds(100), error);
    }
    EXPECT_EQ(got, ReceiveStatus::RECORD) << "frame signals reach a restarted service: " << error;
}

TEST(RemoteControlService, BindsTheLoopbackUnlessToldOtherwise) {
    Orvalis tracker;
    RemoteControlService service(tracker);
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    // Another loopback address can take the same port only when the service holds 127.0.0.1
    // alone, not the wildcard address.
    asio::io_context io;
    asio::ip::udp::socket probe(io, asio::ip::udp::v4());
    // With an error code passed in, bind reports a conflict there instead of throwing, and the
    // test can print the reason.
    asio::error_code ec;
    probe.bind({asio::ip::make_address_v4("127.0.0.2"), service.port()}, ec);
    EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
