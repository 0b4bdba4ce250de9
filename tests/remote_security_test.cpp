// The control port under attack, served in-process on the loopback: resource parameters from
// the network, senders that never receive (as a forged source address never does), subscribers
// that crowd out the commander, binding beyond the loopback, and with keys the unsigned, forged,
// replayed, stale and truncated datagrams that must be dropped and counted.

#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "facade/Orvalis.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteControlService.h"
#include "remote/RemoteKeys.h"
#include "remote/SignedDatagram.h"
#include "remote/SubscriptionMessage.h"
#include "tests/support/ServedTracker.h"

namespace {

using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::remote::KeyRole;
using mq::remote::ReceiveStatus;
using mq::remote::RemoteClient;
using mq::remote::RemoteControlConfig;
using mq::remote::RemoteControlCounters;
using mq::remote::RemoteKeys;
using mq::remote::fixture::kPatience;
using mq::remote::fixture::kSquareX;
using mq::remote::fixture::kSquareY;
using mq::remote::fixture::ServedTracker;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// The size the encoder reports is dropped and the whole buffer returned, so 19 has to be the
// length of an encoded command. Arguments left out go to the encoder as -1.
Bytes commandBytes(OstrelCommand id, float a1 = -1.0f, float a2 = -1.0f, float a3 = -1.0f) {
    Bytes bytes(19);
    int size = 0;
    Ostrel::encodeCommand(bytes.data(), size, id, a1, a2, a3);
    return bytes;
}

// Built like commandBytes, with 11 as the full length of one parameter change.
Bytes paramBytes(OstrelParam id, float value) {
    Bytes bytes(11);
    int size = 0;
    Ostrel::encodeSetParamCommand(bytes.data(), size, id, value);
    return bytes;
}

Bytes subscribeBytes() {
    Bytes bytes(mq::remote::kSubscriptionBytes);
    int size = 0;
    mq::remote::encodeSubscribe(bytes.data(), size);
    return bytes;
}

// Wraps inner in a signed frame whose key, role, link and time are all the caller's choice, so a
// test can sign with the wrong key or an old time. signDatagram writes into out, which must
// already have room for inner plus kSignedOverhead.
Bytes signedBytes(const mq::remote::Key& key, KeyRole role, uint32_t link, uint64_t time, const Bytes& inner) {
    Bytes out(inner.size() + mq::remote::kSignedOverhead);
    mq::remote::SignedHeader header;
    header.role = role;
    header.link = link;
    header.time = time;
    mq::remote::signDatagram(key, header, inner.data(), static_cast<int>(inner.size()), out.data());
    return out;
}

// A plain socket on the loopback that sends what it is given and never answers: the service
// sees in it what it sees in a forged source address, whose owner never asked for anything.
class Bystander {
public:
    // Port 0 lets the system pick a free port, so each Bystander is a separate source address to
    // the service. Non-blocking mode is what lets collect() return when nothing is waiting.
    explicit Bystander(uint16_t servicePort) : socket(io, {asio::ip::make_address_v4("127.0.0.1"), 0}), service(asio::ip::make_address_v4("127.0.0.1"), servicePort) {
        socket.non_blocking(true);
    }

    // send_to throws on failure, so bytesSent counts only datagrams that were handed over.
    void send(const Bytes& bytes) {
        socket.send_to(asio::buffer(bytes), service);
        bytesSent += bytes.size();
    }

    // Reads whatever has arrived; returns the datagrams, counting their bytes.
    std::vector<Bytes> collect() {
        std::vector<Bytes> got;
        // An empty queue shows up as a would-block error, so an error is the normal way out of
        // this loop. Each datagram gets its own buffer, cut to the length received before it is
        // stored.
        for (;;) {
            Bytes buffer(2048);
            asio::ip::udp::endpoint from;
            asio::error_code ec;
            const std::size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
            if (ec) return got;
            buffer.resize(n);
            bytesReceived += n;
            got.push_back(buffer);
        }
    }

    // Members are built in the order they are declared, and socket is constructed from io, so io
    // must stay first.
    asio::io_context io;
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint service;
    // Both totals run for the socket's whole life and count payload bytes. bytesReceived covers
    // only what collect() has read, so a test must collect before comparing the two.
    uint64_t bytesSent{0};
    uint64_t bytesReceived{0};
};

// A UDP datagram may be empty, so the size is checked before the first byte is read.
bool isRecord(const Bytes& datagram) { return !datagram.empty() && datagram[0] == 0x02; }

// Reads in slices of at most 100 ms until a record satisfies wanted or kPatience runs out. Records
// that do not match are consumed, and any other status just leads to another try. On failure,
// record may hold the last one that did not match.
bool awaitRecordWhere(RemoteClient& client, const std::function<bool(const OstrelParams&)>& wanted, OstrelParams& record) {
    const auto deadline = Clock::now() + kPatience;
    std::string error;
    while (Clock::now() < deadline) {
        if (client.receiveRecord(record, std::chrono::milliseconds(100), error) == ReceiveStatus::RECORD && wanted(record))
            return true;
    }
    return false;
}

// The zero timeout takes only what is already queued and stops at the first result that is not a
// record. Calling it before countRecords keeps old records out of the new count.
void drain(RemoteClient& client) {
    OstrelParams record;
    std::string error;
    while (client.receiveRecord(record, std::chrono::milliseconds(0), error) == ReceiveStatus::RECORD) {
    }
}

// Listens for the whole period, whatever arrives. The 20 ms slices keep a quiet socket from
// overrunning the end by much.
int countRecords(RemoteClient& client, std::chrono::milliseconds during) {
    const auto end = Clock::now() + during;
    OstrelParams record;
    std::string error;
    int count = 0;
    while (Clock::now() < end) {
        if (client.receiveRecord(record, std::chrono::milliseconds(20), error) == ReceiveStatus::RECORD) ++count;
    }
    return count;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is recorded and
// the client is returned all the same. Left at its default, keys is empty and the client sends
// unsigned datagrams.
RemoteClient openClient(const ServedTracker& served, const RemoteKeys& keys = {}) {
    RemoteClient client;
    std::string error;
    EXPECT_TRUE(client.open(served.endpoint(), error)) << error;
    client.setKeys(keys);
    return client;
}

// One 11-byte FRAME_BUFFER_SIZE change once rebuilt a ring of 3 x 1024 frames (920 MiB at
// 640 x 480) on the processing thread; the window sizes rebuild every matrix of the tracker.
TEST(RemoteSecurity, ResourceParametersStayOffTheNetworkUnlessTheHostAllowsThem) {
    // field is where a record reports the parameter, so one loop can read back whichever one the
    // case changed.
    struct Case {
        OstrelParam param;
        float value;
        int32_t OstrelParams::*field;
    };
    // Each value must differ from the tracker's starting one, or an applied change would look the
    // same as a dropped one.
    const Case cases[] = {
        {OstrelParam::FRAME_BUFFER_SIZE, 64.0f, &OstrelParams::frameBufferSize},
        {OstrelParam::SEARCH_WINDOW_WIDTH, 256.0f, &OstrelParams::searchWindowWidth},
        {OstrelParam::SEARCH_WINDOW_HEIGHT, 256.0f, &OstrelParams::searchWindowHeight},
    };
    // Each setting gets its own service and tracker, so counters start from zero and no change
    // carries over from the other run.
    for (const bool allowed : {false, true}) {
        RemoteControlConfig config;
        config.allowResourceParams = allowed;
        ServedTracker served(config);
        ASSERT_TRUE(served.started) << served.startError;
        RemoteClient client = openClient(served);
        std::string error;
        OstrelParams before;
        // Taken once per service. It stays a valid reference for later cases because each case
        // changes a different field.
        served.tracker.getParams(before);
        for (const Case& c : cases) {
            ASSERT_TRUE(client.sendParam(c.param, c.value, error)) << error;
            // A change known to be taken, after the one judged: once it shows, the other has
            // been applied too (or dropped).
            ASSERT_TRUE(client.sendParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, before.maxFramesInLostMode + 1.0f, error));
            OstrelParams record;
            const int32_t marker = before.maxFramesInLostMode + 1;
            ASSERT_TRUE(awaitRecordWhere(client, [&](const OstrelParams& r) { return r.maxFramesInLostMode == marker; }, record));
            EXPECT_EQ(record.*c.field, allowed ? static_cast<int32_t>(c.value) : before.*c.field)
                << static_cast<int>(c.param) << (allowed ? " allowed" : " by default");
            // The marker is put back, and seen to be back, before the next case. Otherwise the
            // next wait would be met at once by a record still showing this case's marker, before
            // the next change had been judged.
            ASSERT_TRUE(client.sendParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, static_cast<float>(before.maxFramesInLostMode), error));
            ASSERT_TRUE(awaitRecordWhere(
                client, [&](const OstrelParams& r) { return r.maxFramesInLostMode == before.maxFramesInLostMode; }, record));
        }
        const RemoteControlCounters counters = served.service.counters();
        // Three cases send three changes each: the resource parameter, the marker and its
        // restoration. Allowed, all 9 are taken; by default the 3 resource changes are refused and
        // 6 remain.
        EXPECT_EQ(counters.notAllowed, allowed ? 0u : 3u);
        EXPECT_EQ(counters.paramChanges, allowed ? 9u : 6u);
    }
}

// One forged 8-byte subscribe once sent 5 s of records to any address. An address that has not
// echoed its cookie gets challenges only, never more bytes than it sent, and no record.
TEST(RemoteSecurity, AnAddressThatNeverAnswersGetsNoRecordAndNoMoreBytesThanItSent) {
    ServedTracker served;
    ASSERT_TRUE(served.started) << served.startError;
    Bystander victim(served.service.port());
    // A subscription, a command and a parameter change are sent in turn, so the limit is tested
    // for each kind and not for subscriptions alone.
    const std::vector<Bytes> kinds = {subscribeBytes(), commandBytes(OstrelCommand::SET_STATIC_MODE),
                                      paramBytes(OstrelParam::LOST_MODE_OPTION, 1.0f)};
    uint64_t sent = 0;
    // 300 rounds send each kind 100 times, or 100 x (8 + 19 + 11) = 3800 bytes that the replies
    // may not exceed. Waiting for each datagram to be received keeps the service's socket from
    // overflowing, which the exact count of 300 below depends on. Collecting every round does the
    // same for the replies.
    for (int round = 0; round < 300; ++round) {
        victim.send(kinds[static_cast<std::size_t>(round) % kinds.size()]);
        ++sent;
        ASSERT_TRUE(served.awaitReceived(sent));
        victim.collect();
    }
    // Leaves time for the last replies to arrive, so that they count towards bytesReceived.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<Bytes> got = victim.collect();
    const RemoteControlCounters c = served.service.counters();
    EXPECT_EQ(c.recordsSent, 0u);
    EXPECT_LE(victim.bytesReceived, victim.bytesSent);
    EXPECT_GT(c.challengesSent, 0u) << "the check is made, not skipped";
    // A subscription from an address that has not proved itself is not counted as a subscribe,
    // even though 100 were sent.
    EXPECT_EQ(c.subscribes, 0u);
    // Subscriptions as fast as the loopback takes them: the source's share runs out.
    EXPECT_EQ(c.handled(), 300u);
    EXPECT_GT(c.challenged, 0u);
    EXPECT_GT(c.rateLimited, 0u);

    // Answering the challenge is all it takes to receive (once the source's share has refilled).
    Bytes challenge;
    // One deadline covers both waits, for the challenge and then for the first record.
    const auto deadline = Clock::now() + kPatience;
    // The flood has used up the source's share, so a single subscription might go unanswered.
    // Repeating it every 20 ms carries on until the refilled share allows a challenge.
    while (challenge.empty() && Clock::now() < deadline) {
        victim.send(subscribeBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const Bytes& d : victim.collect())
            if (d.size() == 8 && d[0] == 0x12) challenge = d;
    }
    ASSERT_FALSE(challenge.empty());
    // The proof is the challenge with only its first byte changed; the rest goes back exactly as
    // it came.
    Bytes proof = challenge;
    proof[0] = 0x13;
    victim.send(proof);
    // The proof must go first: a subscription from a still unproven address would only bring
    // another challenge.
    victim.send(subscribeBytes());
    bool record = false;
    while (!record && Clock::now() < deadline) {
        for (const Bytes& d : victim.collect()) record = record || isRecord(d);
    }
    EXPECT_TRUE(record);
    EXPECT_EQ(served.service.counters().proofs, 1u);
}

// Subscribers were served in slot order and the commander last: one forged subscriber could use
// up the record budget before the commander's replies.
TEST(RemoteSecurity, TheCommanderIsServedBeforeSubscribers) {
    RemoteControlConfig config;
    // At 50 a second, 600 ms allows about 30 records. Shared evenly among five receivers that is
    // about 6 each, so the 10 demanded below can only be expected if the commander goes first.
    config.maxRecordsPerSecond = 50.0;
    ServedTracker served(config);
    ASSERT_TRUE(served.started) << served.startError;
    std::vector<RemoteClient> watchers;
    std::string error;
    // The vector keeps every watcher's socket open for the rest of the test. Each subscription is
    // seen to be counted before the next client opens, so all four are in place before the
    // commander appears.
    for (int i = 0; i < 4; ++i) {
        watchers.push_back(openClient(served));
        ASSERT_TRUE(watchers.back().subscribe(nullptr, error)) << error;
        ASSERT_TRUE(served.awaitCounters([i](const RemoteControlCounters& c) { return c.subscribes == static_cast<uint64_t>(i) + 1; },
                                         {&watchers.back()}));
    }
    // The commander comes last on purpose, so arriving early cannot explain its larger share.
    RemoteClient commander = openClient(served);
    ASSERT_TRUE(commander.sendCommand(OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, error)) << error;
    // At 50 records a second shared by five receivers, the commander first gets most of them.
    EXPECT_GE(countRecords(commander, std::chrono::milliseconds(600)), 10);
}

TEST(RemoteSecurity, BindingBeyondTheLoopbackNeedsAKeyOrAnExplicitSwitch) {
    struct Case {
        const char* address;
        bool keyed;
        bool insecure;
        bool starts;
        const char* message;  // in the error, or in the warning when it starts
    };
    const Case cases[] = {
        {"127.0.0.1", false, false, true, ""},
        {"localhost", false, false, true, ""},
        {"0.0.0.0", false, false, false, "without a key"},
        {"0.0.0.0", false, true, true, "takes commands from anyone"},
        {"0.0.0.0", true, false, true, ""},
        {"", false, false, false, "the control address is empty"},
        {"", true, true, false, "the control address is empty"},
    };
    // Declared outside the loop so that it outlives every service, each of which is given it and
    // ends with its own round.
    mq::ostrel::Orvalis tracker;
    for (const Case& c : cases) {
        RemoteControlConfig config;
        config.address = c.address;
        config.insecure = c.insecure;
        if (c.keyed) config.keys = mq::remote::generateKeys();
        mq::remote::RemoteControlService service(tracker, config);
        std::string error;
        const std::string what = std::string("'") + c.address + "'" + (c.keyed ? " keyed" : "") + (c.insecure ? " insecure" : "");
        ASSERT_EQ(service.start(error), c.starts) << what << ": " << error;
        const std::string said = c.starts ? service.openWarning() : error;
        // Searching for an empty string succeeds in any text, so silence has to be checked by
        // equality.
        if (*c.message == '\0') {
            EXPECT_EQ(said, "") << what;
        } else {
            EXPECT_NE(said.find(c.message), std::string::npos) << what << ": " << said;
        }
        if (!c.starts && c.keyed == false && *c.address != '\0') {
            EXPECT_NE(error.find("insecure"), std::string::npos) << error;
            EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
        }
    }
}

struct KeyedService {
    KeyedService() : keys(mq::remote::generateKeys()), served(configFor(keys)) {}
    static RemoteControlConfig configFor(const RemoteKeys& keys) {
        RemoteControlConfig config;
        config.keys = keys;
        return config;
    }
    // The command key stays unset, so a client given these keys can sign only as a watcher.
    RemoteKeys watchOnly() const {
        RemoteKeys w;
        w.watch = keys.watch;
        return w;
    }
    // keys must be declared before served, because served's configuration is copied from it during
    // construction. In the other order it would be read before it was built.
    RemoteKeys keys;
    ServedTracker served;
};

TEST(RemoteSecurity, WithKeysTheCommandKeySteersAndTheWatchKeyOnlyWatches) {
    KeyedService keyed;
    ASSERT_TRUE(keyed.served.started) << keyed.served.startError;
    RemoteClient commander = openClient(keyed.served, keyed.keys);
    RemoteClient watcher = openClient(keyed.served, keyed.watchOnly());
    std::string error;
    // Width 48 is the mark left by the command key. It is seen in a record before the capture is
    // sent, so the capture runs with it in place.
    ASSERT_TRUE(commander.sendParam(OstrelParam::RECT_WIDTH, 48.0f, error)) << error;
    OstrelParams record;
    ASSERT_TRUE(awaitRecordWhere(commander, [](const OstrelParams& r) { return r.rectWidth == 48; }, record));
    ASSERT_TRUE(commander.sendCommand(OstrelCommand::CAPTURE, kSquareX, kSquareY, -1.0f, error)) << error;
    ASSERT_TRUE(watcher.subscribe(nullptr, error)) << error;
    // Mode 1 with width 48 is the state that the watcher's RESET and width of 64 must leave alone.
    ASSERT_TRUE(awaitRecordWhere(watcher, [](const OstrelParams& r) { return r.mode == 1 && r.rectWidth == 48; }, record));

    // The watch key may not steer.
    ASSERT_TRUE(watcher.sendCommand(OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, error)) << error;
    ASSERT_TRUE(watcher.sendParam(OstrelParam::RECT_WIDTH, 64.0f, error)) << error;
    // Both datagrams carry a good signature, so they count as notAllowed and not as badSignatures:
    // the key is known but its role may not steer.
    ASSERT_TRUE(keyed.served.awaitCounters([](const RemoteControlCounters& c) { return c.notAllowed == 2; }, {&watcher}));
    // Nor take the commander's records.
    drain(commander);
    EXPECT_GT(countRecords(commander, std::chrono::milliseconds(200)), 0);
    ASSERT_TRUE(awaitRecordWhere(watcher, [](const OstrelParams& r) { return r.frameCounter > 5; }, record));
    EXPECT_EQ(record.mode, 1u);
    EXPECT_EQ(record.rectWidth, 48);

    // Neither a plain client nor one with another key gets anything in or out.
    RemoteClient plain = openClient(keyed.served);
    RemoteClient stranger = openClient(keyed.served, mq::remote::generateKeys());
    // Two datagrams from each client give exactly two unsigned from plain and two badly signed
    // from stranger, which the wait below expects.
    for (RemoteClient* c : {&plain, &stranger}) {
        ASSERT_TRUE(c->subscribe(nullptr, error)) << error;
        ASSERT_TRUE(c->sendCommand(OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, error)) << error;
    }
    ASSERT_TRUE(keyed.served.awaitCounters(
        [](const RemoteControlCounters& c) { return c.unsignedDatagrams == 2 && c.badSignatures == 2; }));
    EXPECT_EQ(countRecords(plain, std::chrono::milliseconds(200)), 0);
    EXPECT_EQ(countRecords(stranger, std::chrono::milliseconds(200)), 0);
    const RemoteControlCounters c = keyed.served.service.counters();
    // The one command is the capture and the one change is the width of 48. None of the refused
    // datagrams may appear here.
    EXPECT_EQ(c.commands, 1u);
    EXPECT_EQ(c.paramChanges, 1u);
    // Every datagram received must have met exactly one counted fate, the refused ones included.
    EXPECT_EQ(c.handled(), c.received);
}

// Each kind of hostile datagram, and the counter that must take it.
struct Hostile {
    const char* what;
    Bytes bytes;
    // A pointer to a member lets a test raise the same counter in its own tally and read it from
    // the service's snapshot.
    uint64_t RemoteControlCounters::*counter;
};

// time moves forward with each datagram meant to look fresh, and the caller goes on from where it
// ends. That keeps datagrams the caller signs later on the same link newer than those.
std::vector<Hostile> hostileTable(const RemoteKeys& keys, uint32_t link, uint64_t& time) {
    using C = RemoteControlCounters;
    const uint64_t now = mq::remote::signatureClockNow();
    const uint64_t minute = 60 * mq::remote::kSignatureTicksPerSecond;
    const Bytes reset = commandBytes(OstrelCommand::RESET);
    std::vector<Hostile> table;
    table.push_back({"unsigned command", reset, &C::unsignedDatagrams});
    table.push_back({"unsigned subscribe", subscribeBytes(), &C::unsignedDatagrams});
    RemoteKeys other = mq::remote::generateKeys();
    table.push_back({"signed with another key", signedBytes(*other.command, KeyRole::COMMAND, link, now, reset), &C::badSignatures});
    // Signed with the right key and a fresh time, so the changed bit is the only thing wrong. The
    // entries below follow the same pattern, each spoiling one thing.
    Bytes tampered = signedBytes(*keys.command, KeyRole::COMMAND, link, ++time, reset);
    tampered[20] ^= 0x01;
    table.push_back({"a byte changed", tampered, &C::badSignatures});
    Bytes tag = signedBytes(*keys.command, KeyRole::COMMAND, link, ++time, reset);
    tag.back() ^= 0x80;
    table.push_back({"the tag changed", tag, &C::badSignatures});
    Bytes truncated = signedBytes(*keys.command, KeyRole::COMMAND, link, ++time, reset);
    // One byte less than a frame around an empty datagram, so it is refused for its length as
    // malformed.
    truncated.resize(mq::remote::kSignedOverhead - 1);
    table.push_back({"truncated below the frame", truncated, &C::malformed});
    Bytes cut = signedBytes(*keys.command, KeyRole::COMMAND, link, ++time, reset);
    // Still longer than the smallest frame, so length alone does not give it away. It fails on its
    // signature instead.
    cut.pop_back();
    table.push_back({"the tag cut short", cut, &C::badSignatures});
    // The signature is genuine and only the time is wrong: 60 minutes back here, one minute ahead
    // in the next entry.
    table.push_back({"an hour old", signedBytes(*keys.command, KeyRole::COMMAND, link, now - 60 * minute, reset), &C::stale});
    table.push_back({"a minute ahead", signedBytes(*keys.command, KeyRole::COMMAND, link, now + minute, reset), &C::stale});
    Bytes fromService = signedBytes(*keys.command, KeyRole::COMMAND, link, ++time, reset);
    // The bit is set after signing, yet the expected counter is malformed and not badSignatures.
    fromService[3] |= 0x80;
    table.push_back({"marked as the service's own", fromService, &C::malformed});
    // It is unsigned as well, but its length must decide which counter takes it.
    table.push_back({"oversize", Bytes(200, 0x20), &C::oversize});
    return table;
}

TEST(RemoteSecurity, WithKeysUnsignedForgedReplayedStaleAndTruncatedDatagramsAreDroppedAndCounted) {
    KeyedService keyed;
    ASSERT_TRUE(keyed.served.started) << keyed.served.startError;
    Bystander attacker(keyed.served.service.port());
    uint64_t time = mq::remote::signatureClockNow();
    const uint32_t link = 77;
    // A running tally, since several entries share a counter. The 11 entries come to 2 unsigned, 4
    // bad signatures, 2 malformed, 2 stale and 1 oversize.
    RemoteControlCounters expected;
    uint64_t sent = 0;
    for (const Hostile& h : hostileTable(keyed.keys, link, time)) {
        attacker.send(h.bytes);
        ++(expected.*h.counter);
        ASSERT_TRUE(keyed.served.awaitReceived(++sent)) << h.what;
        const RemoteControlCounters c = keyed.served.service.counters();
        EXPECT_EQ(c.*h.counter, expected.*h.counter) << h.what;
        EXPECT_EQ(c.commands + c.paramChanges, 0u) << h.what;
    }

    // A datagram that is taken once is refused when it comes again, as is an older one of its stream.
    const Bytes change = signedBytes(*keyed.keys.command, KeyRole::COMMAND, link, ++time,
                                     paramBytes(OstrelParam::LOST_MODE_OPTION, 2.0f));
    // Correctly signed and one tick older than the change just before it, so only its place in the
    // stream can get it refused.
    const Bytes older = signedBytes(*keyed.keys.command, KeyRole::COMMAND, link, time - 1, paramBytes(OstrelParam::LOST_MODE_OPTION, 1.0f));
    attacker.send(change);
    attacker.send(change);
    attacker.send(older);
    ASSERT_TRUE(keyed.served.awaitReceived(sent + 3));
    const RemoteControlCounters c = keyed.served.service.counters();
    // The change is taken although this socket never answered a challenge: here the signature is
    // enough to steer, but not to receive records.
    EXPECT_EQ(c.paramChanges, 1u);
    // One is the second copy of the change, the other the older datagram.
    EXPECT_EQ(c.replayed, 2u);
    // A record to the attacker's socket would be signed; none goes to an unproven one anyway.
    EXPECT_EQ(c.recordsSent, 0u);
    EXPECT_EQ(c.handled(), c.received);
}

// The 10^6-datagram figure is measured by orvalis_remote_bench --hostile; here a few thousand
// from 16 sockets, while a keyed watcher goes on receiving.
TEST(RemoteSecurity, AFewThousandHostileDatagramsFromSixteenSocketsAreAllCountedWhileAWatcherReceives) {
    KeyedService keyed;
    ASSERT_TRUE(keyed.served.started) << keyed.served.startError;
    RemoteClient watcher = openClient(keyed.served, keyed.watchOnly());
    std::string error;
    ASSERT_TRUE(watcher.subscribe(nullptr, error)) << error;
    ASSERT_TRUE(keyed.served.awaitCounters([](const RemoteControlCounters& c) { return c.subscribes == 1; }, {&watcher}));

    // An io_context can be neither copied nor moved, so a Bystander cannot be stored in a growing
    // vector directly and is held by pointer.
    std::vector<std::unique_ptr<Bystander>> attackers;
    for (int i = 0; i < 16; ++i) attackers.push_back(std::make_unique<Bystander>(keyed.served.service.port()));
    uint64_t time = mq::remote::signatureClockNow();
    std::vector<Hostile> kinds = hostileTable(keyed.keys, 5, time);
    // A genuine datagram, taken once, then among the flood as a replay.
    const Bytes genuine = signedBytes(*keyed.keys.command, KeyRole::COMMAND, 5, ++time, paramBytes(OstrelParam::LOST_MODE_OPTION, 2.0f));
    // It must be taken before the snapshot below. Its own change then belongs to the starting
    // counts, and every later copy is a replay.
    attackers[0]->send(genuine);
    ASSERT_TRUE(keyed.served.awaitCounters([](const RemoteControlCounters& c) { return c.paramChanges == 1; }));
    kinds.push_back({"a replay", genuine, &RemoteControlCounters::replayed});
    const RemoteControlCounters start = keyed.served.service.counters();
    // A fixed seed gives the same sequence of datagrams on every run.
    std::mt19937 random(16);
    constexpr uint64_t kDatagrams = 4000;
    // Limits how far sending may run ahead of the service, since a datagram lost to a full socket
    // buffer would never be counted. At i = 32, 33 have been sent and the loop waits until the
    // count has risen by at least 1.
    constexpr uint64_t kInFlight = 32;
    int records = 0;
    OstrelParams record;
    const long long framesAtStart = keyed.served.processed.load();
    for (uint64_t i = 0; i < kDatagrams; ++i) {
        const Hostile& h = kinds[random() % kinds.size()];
        attackers[i % attackers.size()]->send(h.bytes);
        if (i >= kInFlight) {
            ASSERT_TRUE(keyed.served.awaitReceived(start.received + i + 1 - kInFlight));
        }
        // The watcher is read only 20 times during the flood, for at most 2 ms each, so it hardly
        // slows the sending.
        if (i % 200 == 0 && watcher.receiveRecord(record, std::chrono::milliseconds(2), error) == ReceiveStatus::RECORD)
            ++records;
    }
    ASSERT_TRUE(keyed.served.awaitReceived(start.received + kDatagrams));
    const RemoteControlCounters c = keyed.served.service.counters();
    // Nothing in the flood may have steered the tracker, the copies of the genuine change
    // included.
    EXPECT_EQ(c.commands + c.paramChanges, start.commands + start.paramChanges);
    EXPECT_EQ(c.handled(), c.received);
    // These six counters are the ones the table and the replay name, so their combined rise must
    // equal the number sent, with none lost or counted twice.
    EXPECT_EQ((c.unsignedDatagrams + c.badSignatures + c.malformed + c.stale + c.replayed + c.oversize) -
                  (start.unsignedDatagrams + start.badSignatures + start.malformed + start.stale + start.replayed + start.oversize),
              kDatagrams);
    // Frames must have gone on being processed while the flood was handled.
    EXPECT_GT(keyed.served.processed.load(), framesAtStart);
    records += countRecords(watcher, std::chrono::milliseconds(200));
    EXPECT_GT(records, 0);
}

}  // namespace
