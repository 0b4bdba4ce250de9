// The objects of a tracker set over the control port: the object frame and the refusal as bytes,
// a served set whose datagrams and records name their object, the refusals of an object a port
// does not serve, and orvalis_remote --object.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/Ostrel.h"
#include "remote/ControlledObjects.h"
#include "remote/ObjectFrame.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteKeys.h"
#include "remote/RequestOutcome.h"
#include "remote/SubscriptionMessage.h"
#include "tests/support/CommandRun.h"
#include "tests/support/ServedSet.h"
#include "tests/support/ServedTracker.h"

namespace {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::remote::ObjectRefusal;
using mq::remote::ReceiveStatus;
using mq::remote::RemoteClient;
using mq::remote::RemoteControlCounters;
using mq::remote::fixture::kPatience;
using mq::remote::fixture::kSquareX;
using mq::remote::fixture::ServedSet;
using mq::remote::fixture::ServedTracker;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

TEST(ObjectFrame, WrapsTheDatagramUnchangedBehindTheObjectId) {
    uint8_t command[19];
    int size = 0;
    mq::ostrel::Ostrel::encodeCommand(command, size, OstrelCommand::CAPTURE, 320.0f, 240.0f);
    Bytes framed(static_cast<std::size_t>(size + mq::remote::kObjectFrameBytes));
    ASSERT_EQ(mq::remote::frameForObject(0x01020304u, command, size, framed.data()), size + 7);
    const Bytes header(framed.begin(), framed.begin() + 7);
    EXPECT_EQ(header, (Bytes{0x30, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(Bytes(framed.begin() + 7, framed.end()), Bytes(command, command + size));

    uint32_t object = 0;
    const uint8_t* inner = nullptr;
    int innerSize = -1;
    ASSERT_TRUE(mq::remote::openObjectFrame(framed.data(), static_cast<int>(framed.size()), object, inner, innerSize));
    EXPECT_EQ(object, 0x01020304u);
    EXPECT_EQ(inner, framed.data() + 7);
    EXPECT_EQ(innerSize, size);

    // Anything else is not an object frame: the tracker's messages, the service's own, a cut
    // header, another version.
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case others[] = {
        {"the command itself", Bytes(command, command + size)},
        {"a subscription", {0x10, 0x01, 0x00, 0, 0, 0, 0, 0}},
        {"a signed frame", {0x20, 0x01, 0x00, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {"six header bytes", {0x30, 0x01, 0x00, 0, 0, 0}},
        {"version 1.1", {0x30, 0x01, 0x01, 0, 0, 0, 1, 0x10}},
        {"version 2.0", {0x30, 0x02, 0x00, 0, 0, 0, 1, 0x10}},
        {"a refusal", {0x31, 0x01, 0x00, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : others) {
        EXPECT_FALSE(mq::remote::openObjectFrame(c.bytes.data(), static_cast<int>(c.bytes.size()), object, inner,
                                                 innerSize))
            << c.what;
    }
}

TEST(ObjectFrame, RefusalsReadBackAndSayWhatToDo) {
    struct Case {
        ObjectRefusal reason;
        uint32_t object;
        const char* says;
    };
    const Case cases[] = {
        {ObjectRefusal::UNKNOWN_OBJECT, 7, "serves no object 7"},
        {ObjectRefusal::OBJECT_NEEDED, 0, "serves several objects: name one"},
        {ObjectRefusal::SINGLE_TRACKER, 3, "single tracker"},
    };
    for (const Case& c : cases) {
        uint8_t data[mq::remote::kObjectRefusalBytes];
        int size = 0;
        mq::remote::encodeObjectRefusal(data, size, c.object, c.reason);
        ASSERT_EQ(size, 8);
        EXPECT_EQ(data[0], 0x31);
        EXPECT_EQ(data[6], static_cast<uint8_t>(c.object));
        uint32_t object = 99;
        EXPECT_EQ(mq::remote::decodeObjectRefusal(data, size, object), c.reason);
        EXPECT_EQ(object, c.object);
        EXPECT_NE(mq::remote::describeObjectRefusal(c.reason, c.object).find(c.says), std::string::npos);
        // One byte short or long, or a reason the client does not know: not a refusal.
        EXPECT_EQ(mq::remote::decodeObjectRefusal(data, size - 1, object), ObjectRefusal::NONE);
        data[7] = 4;
        EXPECT_EQ(mq::remote::decodeObjectRefusal(data, size, object), ObjectRefusal::NONE);
        data[7] = 0;
        EXPECT_EQ(mq::remote::decodeObjectRefusal(data, size, object), ObjectRefusal::NONE);
    }
}

RemoteClient openClient(const mq::remote::Endpoint& endpoint, uint32_t object) {
    RemoteClient client;
    std::string error;
    EXPECT_TRUE(client.open(endpoint, error)) << error;
    client.setObject(object);
    return client;
}

// Subscribes and reads records (answering the challenge) until one comes or the service refuses.
ReceiveStatus subscribeAndReceive(RemoteClient& client, OstrelParams& record, std::string& error) {
    const auto deadline = Clock::now() + kPatience;
    if (!client.subscribe(nullptr, error)) return ReceiveStatus::FAILED;
    for (;;) {
        const ReceiveStatus got = client.receiveRecord(record, std::chrono::milliseconds(100), error);
        if (got != ReceiveStatus::TIMEOUT || Clock::now() > deadline) return got;
    }
}

bool awaitTracking(mq::ostrel::TrackerSet& set, mq::ostrel::ObjectId id) {
    const auto deadline = Clock::now() + kPatience;
    OstrelParams record;
    while (Clock::now() < deadline) {
        if (set.params(id, record).ok() && record.mode == static_cast<int32_t>(mq::ostrel::OstrelMode::TRACKING))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(RemoteObjects, EachObjectsRecordsNameItAndShowIt) {
    ServedSet served;
    ASSERT_TRUE(served.started) << served.startError;
    ASSERT_TRUE(awaitTracking(served.set, served.square));
    ASSERT_TRUE(awaitTracking(served.set, served.background));
    struct Case {
        mq::ostrel::ObjectId id;
        int rectX;
    };
    for (const Case& c : {Case{served.square, kSquareX}, Case{served.background, mq::remote::fixture::kBackgroundX}}) {
        RemoteClient client = openClient(served.endpoint(), c.id);
        OstrelParams record;
        std::string error;
        ASSERT_EQ(subscribeAndReceive(client, record, error), ReceiveStatus::RECORD) << error;
        EXPECT_EQ(record.rectX, c.rectX) << "object " << c.id;
        EXPECT_EQ(record.mode, static_cast<int32_t>(mq::ostrel::OstrelMode::TRACKING));
        client.unsubscribe(error);
    }
    const RemoteControlCounters c = served.service.counters();
    EXPECT_EQ(c.unknownObjects, 0u);
    EXPECT_EQ(c.malformed, 0u);
}

TEST(RemoteObjects, AChangeReachesTheObjectItNamesAndNoOther) {
    ServedSet served;
    ASSERT_TRUE(served.started) << served.startError;
    RemoteClient client = openClient(served.endpoint(), served.background);
    const mq::remote::RequestOutcome outcome =
        mq::remote::changeParam(client, OstrelParam::MAX_FRAMES_IN_LOST_MODE, 77.0f, kPatience);
    ASSERT_EQ(outcome.status, mq::remote::RequestOutcome::Status::APPLIED) << outcome.reason;
    EXPECT_EQ(outcome.record.maxFramesInLostMode, 77);
    OstrelParams square;
    OstrelParams background;
    ASSERT_TRUE(served.set.params(served.square, square).ok());
    ASSERT_TRUE(served.set.params(served.background, background).ok());
    EXPECT_EQ(background.maxFramesInLostMode, 77);
    EXPECT_NE(square.maxFramesInLostMode, 77);
    EXPECT_EQ(served.service.counters().paramChanges, 1u);
}

// What each kind of port says to a datagram that names the wrong object, or none when it must.
TEST(RemoteObjects, AnObjectThePortDoesNotServeIsRefusedWithTheReason) {
    enum class Port { SET, SINGLE };
    enum class Send { SUBSCRIBE, COMMAND, PARAM };
    struct Case {
        const char* what;
        Port port;
        uint32_t object;
        Send send;
        const char* reason;
    };
    const Case cases[] = {
        {"a set, an unknown object, a subscription", Port::SET, 99, Send::SUBSCRIBE, "serves no object 99"},
        {"a set, an unknown object, a command", Port::SET, 99, Send::COMMAND, "serves no object 99"},
        {"a set, the largest id, a parameter change", Port::SET, 0xFFFFFFFFu, Send::PARAM, "serves no object 4294967295"},
        {"a set, no object, a subscription", Port::SET, 0, Send::SUBSCRIBE, "serves several objects"},
        {"a set, no object, a parameter change", Port::SET, 0, Send::PARAM, "serves several objects"},
        {"a single tracker, an object, a subscription", Port::SINGLE, 3, Send::SUBSCRIBE, "single tracker"},
        {"a single tracker, an object, a command", Port::SINGLE, 3, Send::COMMAND, "single tracker"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ServedSet> set;
        std::unique_ptr<ServedTracker> single;
        const mq::remote::RemoteControlService* service = nullptr;
        mq::remote::Endpoint endpoint;
        if (c.port == Port::SET) {
            set = std::make_unique<ServedSet>();
            service = &set->service;
            endpoint = set->endpoint();
        } else {
            single = std::make_unique<ServedTracker>();
            service = &single->service;
            endpoint = single->endpoint();
        }
        RemoteClient client = openClient(endpoint, c.object);
        std::string error;
        OstrelParams record;
        ReceiveStatus got = ReceiveStatus::FAILED;
        if (c.send == Send::SUBSCRIBE) {
            got = subscribeAndReceive(client, record, error);
        } else {
            const mq::remote::RequestOutcome outcome =
                c.send == Send::COMMAND
                    ? mq::remote::sendCommand(client, OstrelCommand::RESET, -1.0f, -1.0f, -1.0f, kPatience)
                    : mq::remote::changeParam(client, OstrelParam::MAX_FRAMES_IN_LOST_MODE, 5.0f, kPatience);
            EXPECT_EQ(outcome.status, mq::remote::RequestOutcome::Status::REFUSED) << c.what;
            EXPECT_FALSE(outcome.hasRecord) << c.what;
            got = outcome.status == mq::remote::RequestOutcome::Status::REFUSED ? ReceiveStatus::REFUSED
                                                                                 : ReceiveStatus::FAILED;
            error = outcome.reason;
        }
        EXPECT_EQ(got, ReceiveStatus::REFUSED) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // The service counts a datagram sent once send_to returns, which may be after the client
        // has read it.
        RemoteControlCounters counted = service->counters();
        for (int wait = 0; counted.refusalsSent == 0 && wait < 200; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            counted = service->counters();
        }
        EXPECT_EQ(counted.unknownObjects, 1u) << c.what;
        EXPECT_EQ(counted.refusalsSent, 1u) << c.what;
        EXPECT_EQ(counted.commands + counted.paramChanges + counted.subscribes, 0u) << c.what;
        EXPECT_EQ(counted.recordsSent, 0u) << c.what;
    }
}

// A set with a default object: what a client naming no object, or one, reaches, and what it is
// told once the default object has gone. The client naming none reads unframed records only.
TEST(RemoteObjects, ADatagramNamingNoObjectReachesTheDefaultObjectOnly) {
    constexpr uint32_t kSquare = 1;
    constexpr uint32_t kBackground = 2;
    struct Case {
        const char* what;
        uint32_t defaultObject;
        uint32_t clientObject;
        bool removeDefault;
        uint32_t changed;  // the object the change reaches; 0: refused
        const char* reason;
    };
    const Case cases[] = {
        {"no object named, object 2 the default", kBackground, 0, false, kBackground, ""},
        {"no object named, object 1 the default", kSquare, 0, false, kSquare, ""},
        {"object 1 named, object 2 the default", kBackground, kSquare, false, kSquare, ""},
        {"object 2 named, object 1 the default", kSquare, kBackground, false, kBackground, ""},
        {"an unknown object named beside a default", kSquare, 9, false, 0, "serves no object 9"},
        {"no object named, the default removed", kBackground, 0, true, 0, "no longer serves the object"},
        {"object 1 named, the default removed", kBackground, kSquare, true, kSquare, ""},
    };
    for (const Case& c : cases) {
        mq::remote::RemoteControlConfig config;
        config.defaultObject = c.defaultObject;
        ServedSet served(config);
        ASSERT_TRUE(served.started) << served.startError;
        ASSERT_EQ(served.square, kSquare);
        ASSERT_EQ(served.background, kBackground);
        ASSERT_TRUE(awaitTracking(served.set, served.square));
        ASSERT_TRUE(awaitTracking(served.set, served.background));
        if (c.removeDefault) {
            ASSERT_TRUE(served.set.remove(c.defaultObject).ok());
        }

        RemoteClient client = openClient(served.endpoint(), c.clientObject);
        const mq::remote::RequestOutcome outcome =
            mq::remote::changeParam(client, OstrelParam::MAX_FRAMES_IN_LOST_MODE, 77.0f, kPatience);
        OstrelParams record;
        std::string error;
        const ReceiveStatus watched = subscribeAndReceive(client, record, error);
        for (const uint32_t id : {kSquare, kBackground}) {
            OstrelParams held;
            if (!served.set.params(id, held).ok()) continue;
            EXPECT_EQ(held.maxFramesInLostMode == 77, id == c.changed) << c.what << ": object " << id;
        }
        if (c.changed == 0) {
            EXPECT_EQ(outcome.status, mq::remote::RequestOutcome::Status::REFUSED) << c.what;
            EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << c.what << ": " << outcome.reason;
            EXPECT_EQ(watched, ReceiveStatus::REFUSED) << c.what;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
            continue;
        }
        EXPECT_EQ(outcome.status, mq::remote::RequestOutcome::Status::APPLIED) << c.what << ": " << outcome.reason;
        ASSERT_EQ(watched, ReceiveStatus::RECORD) << c.what << ": " << error;
        EXPECT_EQ(record.rectX, c.changed == kSquare ? kSquareX : mq::remote::fixture::kBackgroundX) << c.what;
        EXPECT_EQ(record.maxFramesInLostMode, 77) << c.what;
        EXPECT_EQ(served.service.counters().unknownObjects, 0u) << c.what;
    }
}

// An owner's objects served by ids of its own: here the set's, plus 10.
class OffsetObjects : public mq::remote::ControlledObjects {
public:
    explicit OffsetObjects(mq::ostrel::TrackerSet& set) : set(set) {}
    bool contains(uint32_t id) const override { return id > 10 && set.contains(id - 10); }
    bool record(uint32_t id, OstrelParams& record) const override {
        return id > 10 && set.params(id - 10, record).ok();
    }
    bool setParam(uint32_t id, OstrelParam param, float value) override {
        return id > 10 && set.setParam(id - 10, param, value).ok();
    }
    bool executeCommand(uint32_t id, OstrelCommand command, float arg1, float arg2, float arg3) override {
        return id > 10 && set.executeCommand(id - 10, command, arg1, arg2, arg3).ok();
    }

private:
    mq::ostrel::TrackerSet& set;
};

TEST(RemoteObjects, AnOwnersObjectsAreServedByItsOwnIds) {
    ServedSet served;
    ASSERT_TRUE(served.started) << served.startError;
    OffsetObjects objects(served.set);
    mq::remote::RemoteControlConfig config;
    config.defaultObject = 10 + served.square;
    mq::remote::RemoteControlService service(objects, config);
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    served.alsoTell(&service);
    const mq::remote::Endpoint endpoint{"127.0.0.1", service.port()};
    struct Case {
        uint32_t named;
        uint32_t reached;  // the set's id; 0: refused
        float value;
        const char* reason;
    };
    const Case cases[] = {
        {10 + served.background, served.background, 71.0f, ""},
        {0, served.square, 72.0f, ""},
        {served.background, 0, 73.0f, "serves no object 2"},
    };
    for (const Case& c : cases) {
        RemoteClient client = openClient(endpoint, c.named);
        const mq::remote::RequestOutcome outcome =
            mq::remote::changeParam(client, OstrelParam::MAX_FRAMES_IN_LOST_MODE, c.value, kPatience);
        for (const mq::ostrel::ObjectId id : {served.square, served.background}) {
            OstrelParams held;
            ASSERT_TRUE(served.set.params(id, held).ok());
            EXPECT_EQ(held.maxFramesInLostMode == static_cast<int>(c.value), id == c.reached)
                << "named " << c.named << ", object " << id;
        }
        if (c.reached == 0) {
            EXPECT_EQ(outcome.status, mq::remote::RequestOutcome::Status::REFUSED) << c.named;
            EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        } else {
            EXPECT_EQ(outcome.status, mq::remote::RequestOutcome::Status::APPLIED) << c.named << ": " << outcome.reason;
        }
    }
    served.alsoTell(nullptr);
}

TEST(RemoteObjects, ADefaultObjectIsRefusedForASingleTracker) {
    mq::remote::RemoteControlConfig config;
    config.defaultObject = 1;
    ServedTracker single(config);
    EXPECT_FALSE(single.started);
    EXPECT_NE(single.startError.find("serves a single tracker"), std::string::npos) << single.startError;
    EXPECT_FALSE(single.service.running());
}

TEST(RemoteObjects, ARemovedObjectsWatcherIsToldOnItsNextSubscription) {
    ServedSet served;
    ASSERT_TRUE(served.started) << served.startError;
    RemoteClient client = openClient(served.endpoint(), served.background);
    OstrelParams record;
    std::string error;
    ASSERT_EQ(subscribeAndReceive(client, record, error), ReceiveStatus::RECORD) << error;
    ASSERT_TRUE(served.set.remove(served.background).ok());
    // Records the first subscription was sent before the removal may still be on their way.
    while (client.receiveRecord(record, std::chrono::milliseconds(100), error) == ReceiveStatus::RECORD) {
    }
    EXPECT_EQ(subscribeAndReceive(client, record, error), ReceiveStatus::REFUSED);
    EXPECT_NE(error.find("serves no object " + std::to_string(served.background)), std::string::npos) << error;
}

TEST(RemoteObjects, AKeyedSetSignsTheObjectFrameAndAWatchKeyCannotSteerAnObject) {
    mq::remote::RemoteControlConfig config;
    config.keys = mq::remote::generateKeys();
    ServedSet served(config);
    ASSERT_TRUE(served.started) << served.startError;

    RemoteClient commander = openClient(served.endpoint(), served.square);
    commander.setKeys(config.keys);
    const mq::remote::RequestOutcome outcome =
        mq::remote::changeParam(commander, OstrelParam::MAX_FRAMES_IN_LOST_MODE, 33.0f, kPatience);
    ASSERT_EQ(outcome.status, mq::remote::RequestOutcome::Status::APPLIED) << outcome.reason;

    mq::remote::RemoteKeys watchOnly = config.keys;
    watchOnly.command.reset();
    RemoteClient watcher = openClient(served.endpoint(), served.background);
    watcher.setKeys(watchOnly);
    std::string error;
    ASSERT_TRUE(watcher.sendParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, 44.0f, error)) << error;
    OstrelParams record;
    ASSERT_EQ(subscribeAndReceive(watcher, record, error), ReceiveStatus::RECORD) << error;
    EXPECT_NE(record.maxFramesInLostMode, 44);
    const RemoteControlCounters c = served.service.counters();
    EXPECT_EQ(c.notAllowed, 1u);
    EXPECT_EQ(c.paramChanges, 1u);
    EXPECT_EQ(c.unsignedDatagrams + c.badSignatures + c.malformed, 0u);
}

#ifdef ORVALIS_REMOTE_PATH
mq::ostrel::fixture::CommandRun runRemote(const std::string& arguments) {
    return mq::ostrel::fixture::runCommand(std::string("'") + ORVALIS_REMOTE_PATH + "' " + arguments + " 2>&1");
}

TEST(RemoteObjects, OrvalisRemoteNamesTheObjectAndPrintsARefusal) {
    ServedSet served;
    ASSERT_TRUE(served.started) << served.startError;
    ASSERT_TRUE(awaitTracking(served.set, served.square));
    const std::string to = "--to 127.0.0.1:" + std::to_string(served.service.port()) + " --wait 10 ";
    const auto status = runRemote(to + "--object " + std::to_string(served.square) + " status");
    EXPECT_EQ(status.status, 0) << status.output;
    EXPECT_NE(status.output.find("rectX=" + std::to_string(kSquareX)), std::string::npos) << status.output;

    struct Case {
        std::string arguments;
        int exit;
        const char* says;
    };
    const Case cases[] = {
        {to + "--object 9 status", 3, "refused: the control port serves no object 9"},
        {to + "--object 9 reset", 3, "serves no object 9"},
        {to + "--object 9 set RECT_WIDTH 40", 3, "serves no object 9"},
        {to + "--object 9 watch --count 1", 3, "serves no object 9"},
        {to + "status", 3, "serves several objects: name one"},
        {"--object 0 status", 2, "--object: '0' is not an object id"},
        {"--object 1.5 status", 2, "--object: '1.5' is not an object id"},
        {"--object status", 2, "--object: 'status' is not an object id"},
    };
    for (const Case& c : cases) {
        const auto run = runRemote(c.arguments);
        EXPECT_EQ(run.status, c.exit) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
        EXPECT_EQ(run.output.find("mode="), std::string::npos) << "no record is printed: " << c.arguments;
    }
}
#endif

}  // namespace
