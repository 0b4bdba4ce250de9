/*
 * Checks that requests reach the engine through Orvalis, as encoded messages or as direct calls,
 * and come to the same result as on a bare LumoTracker. A message is encoded by a helper, decoded
 * by decodeAndExecuteCommand, handed to the virtual setParam or executeCommand, queued by the
 * engine and applied at the next processFrame. RecordingTracker sits at the virtual step, which
 * shows how far a message got. Tests of an effect therefore have to process a frame before they
 * read it back.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "benchmark/BouncingSquare.h"
#include "engine/LumoTracker.h"
#include "facade/Orvalis.h"

namespace {

using mq::ostrel::LumoTracker;
using mq::ostrel::Orvalis;
using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;

// The encoder is given no capacity, so the buffer must be large enough beforehand. It is then cut
// to the reported size, because the decoder is passed the vector's length.
std::vector<uint8_t> parameterMessage(OstrelParam id, float value) {
    std::vector<uint8_t> message(11);
    int size = 0;
    Ostrel::encodeSetParamCommand(message.data(), size, id, value);
    message.resize(static_cast<std::size_t>(size));
    return message;
}

// Three floats instead of one add 8 bytes to the 11 of a parameter message, hence 19.
std::vector<uint8_t> commandMessage(OstrelCommand id, float arg1, float arg2, float arg3) {
    std::vector<uint8_t> message(19);
    int size = 0;
    Ostrel::encodeCommand(message.data(), size, id, arg1, arg2, arg3);
    message.resize(static_cast<std::size_t>(size));
    return message;
}

/// A tracker that records what the message decoding hands to its virtual operations and then
/// either forwards to Orvalis or answers with `forcedResult`.
class RecordingTracker : public Orvalis {
public:
    // The call is recorded before it is forwarded, so a request the engine refuses is counted too.
    // The qualified name calls the base version; an unqualified call would recurse.
    bool setParam(OstrelParam id, float value) override {
        ++setParamCalls;
        paramId = id;
        paramValue = value;
        return forward ? Orvalis::setParam(id, value) : forcedResult;
    }
    bool executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) override {
        ++executeCommandCalls;
        commandId = id;
        args = {arg1, arg2, arg3};
        return forward ? Orvalis::executeCommand(id, arg1, arg2, arg3) : forcedResult;
    }

    // While true, the engine decides the result and forcedResult is ignored; when false, the
    // engine receives nothing through these two operations.
    bool forward{true};
    bool forcedResult{false};
    int setParamCalls{0};
    int executeCommandCalls{0};
    OstrelParam paramId{};
    float paramValue{0.0f};
    OstrelCommand commandId{};
    std::array<float, 3> args{};
};

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from the tracker's own record so that the channel count is the one setting
        // changed. A fatal failure in SetUp keeps the test body from running.
        OstrelParams params;
        tracker.getParams(params);
        params.numChannels = 1;
        ASSERT_TRUE(tracker.initOstrel(params));
    }

    bool decode(const std::vector<uint8_t>& message) {
        return tracker.decodeAndExecuteCommand(message.data(), static_cast<int>(message.size()));
    }

    RecordingTracker tracker;
    // The tests read back parameters and mode, so the picture itself does not matter.
    Frame frame{640, 480, Fourcc::GRAY, 0, nullptr};
};

// A true result means the request was accepted, not applied: the width still reads 72 until a
// frame has been processed.
TEST_F(FacadeTest, ParameterMessageTakesEffectAtTheNextFrame) {
    EXPECT_TRUE(decode(parameterMessage(OstrelParam::RECT_WIDTH, 64.0f)));
    EXPECT_EQ(tracker.getParam(OstrelParam::RECT_WIDTH), 72.0f);
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_EQ(tracker.getParam(OstrelParam::RECT_WIDTH), 64.0f);
    EXPECT_EQ(tracker.getParam(OstrelParam::RECT_HEIGHT), 72.0f);
}

TEST_F(FacadeTest, CommandMessageTakesEffectAtTheNextFrame) {
    // The point (320, 240) is the centre of the 640 x 480 frame, and the rectangle is expected
    // there unchanged.
    EXPECT_TRUE(decode(commandMessage(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f)));
    OstrelParams before;
    tracker.getParams(before);
    EXPECT_EQ(before.mode, static_cast<uint32_t>(OstrelMode::FREE));
    ASSERT_TRUE(tracker.processFrame(frame));
    OstrelParams after;
    tracker.getParams(after);
    EXPECT_EQ(after.mode, static_cast<uint32_t>(OstrelMode::TRACKING));
    EXPECT_EQ(after.rectX, 320);
    EXPECT_EQ(after.rectY, 240);
}

// Identifiers are not examined by the decoding: the engine refuses them, and the refusal is
// the message's result.
TEST_F(FacadeTest, RefusedIdentifiersYieldFalse) {
    EXPECT_FALSE(decode(commandMessage(static_cast<OstrelCommand>(16), 1.0f, 2.0f, 3.0f)));
    EXPECT_FALSE(decode(commandMessage(static_cast<OstrelCommand>(0), 1.0f, 2.0f, 3.0f)));
    // A named identifier can be refused as well, not just numbers outside the enumeration.
    EXPECT_FALSE(decode(parameterMessage(OstrelParam::RESERVED_PARAM, 5.0f)));
    EXPECT_FALSE(decode(parameterMessage(static_cast<OstrelParam>(0), 5.0f)));
    EXPECT_FALSE(decode(parameterMessage(static_cast<OstrelParam>(13), 5.0f)));
    // The two commands and three parameters all arrived at the override, which places the refusal
    // behind the decoding. The recorded identifiers are those of the last call of each kind.
    EXPECT_EQ(tracker.executeCommandCalls, 2);
    EXPECT_EQ(tracker.commandId, static_cast<OstrelCommand>(0));
    EXPECT_EQ(tracker.setParamCalls, 3);
    EXPECT_EQ(tracker.paramId, static_cast<OstrelParam>(13));
}

// Each message is a valid one with a single property altered, so its refusal can be put down to
// that property. The counters then show that decoding stopped before the virtual calls.
TEST_F(FacadeTest, MalformedMessagesYieldFalseAndQueueNothing) {
    std::vector<uint8_t> shortParameter = parameterMessage(OstrelParam::RECT_WIDTH, 64.0f);
    shortParameter.resize(10);
    std::vector<uint8_t> recordTypeParameter = parameterMessage(OstrelParam::RECT_WIDTH, 64.0f);
    recordTypeParameter[0] = 2;
    std::vector<uint8_t> shortCommand = commandMessage(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f);
    // Ten bytes is shorter than both kinds of message.
    shortCommand.resize(10);
    std::vector<uint8_t> recordTypeCommand = commandMessage(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f);
    recordTypeCommand[0] = 2;
    std::vector<uint8_t> wrongVersion = commandMessage(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f);
    // Length and type byte stay right, so this byte alone causes the refusal.
    wrongVersion[2] = 5;
    const std::vector<uint8_t> commandTooLong = [] {
        std::vector<uint8_t> m = commandMessage(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f);
        // At 20 bytes the message is one too long; the length has to match exactly, not just
        // suffice.
        m.push_back(0);
        return m;
    }();

    const std::vector<const std::vector<uint8_t>*> messages = {
        &shortParameter, &recordTypeParameter, &shortCommand, &recordTypeCommand, &wrongVersion, &commandTooLong};
    for (const std::vector<uint8_t>* message : messages) {
        EXPECT_FALSE(decode(*message)) << message->size() << " bytes, type " << int((*message)[0]);
    }
    EXPECT_FALSE(tracker.decodeAndExecuteCommand(nullptr, 0));
    EXPECT_EQ(tracker.setParamCalls, 0);
    EXPECT_EQ(tracker.executeCommandCalls, 0);

    // A request queued in spite of the false result would take effect here and change the width or
    // the mode.
    ASSERT_TRUE(tracker.processFrame(frame));
    OstrelParams params;
    tracker.getParams(params);
    EXPECT_EQ(params.rectWidth, 72);
    EXPECT_EQ(params.mode, static_cast<uint32_t>(OstrelMode::FREE));
}

// With forwarding off, the override alone decides what a message returns. Both directions are
// tried: refusing a parameter the engine would take and accepting a command it would refuse.
TEST_F(FacadeTest, DerivedTrackerReceivesTheDecodedRequests) {
    tracker.forward = false;

    tracker.forcedResult = true;
    EXPECT_TRUE(decode(commandMessage(OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f)));
    EXPECT_EQ(tracker.executeCommandCalls, 1);
    EXPECT_EQ(tracker.commandId, OstrelCommand::CAPTURE);
    EXPECT_EQ(tracker.args, (std::array<float, 3>{320.0f, 240.0f, -1.0f}));

    // The override's answer is the message's result, even for an identifier the engine accepts.
    tracker.forcedResult = false;
    EXPECT_FALSE(decode(parameterMessage(OstrelParam::RECT_HEIGHT, 40.0f)));
    EXPECT_EQ(tracker.setParamCalls, 1);
    EXPECT_EQ(tracker.paramId, OstrelParam::RECT_HEIGHT);
    EXPECT_EQ(tracker.paramValue, 40.0f);

    // A refused identifier reaches the override all the same.
    tracker.forcedResult = true;
    EXPECT_TRUE(decode(commandMessage(static_cast<OstrelCommand>(99), 1.5f, -2.5f, 0.25f)));
    EXPECT_EQ(tracker.commandId, static_cast<OstrelCommand>(99));
    EXPECT_EQ(tracker.args, (std::array<float, 3>{1.5f, -2.5f, 0.25f}));
    // The counters run on through the test: two commands and one parameter message so far.
    EXPECT_EQ(tracker.executeCommandCalls, 2);
    EXPECT_EQ(tracker.setParamCalls, 1);

    // Nothing reached the engine: the next frame finds empty queues.
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_EQ(tracker.getParam(OstrelParam::RECT_HEIGHT), 72.0f);
    OstrelParams params;
    tracker.getParams(params);
    EXPECT_EQ(params.mode, static_cast<uint32_t>(OstrelMode::FREE));
}

// Turns a record into bytes so that two records can be compared in one step; a mismatch shows up
// as differing bytes, not as a field name. EXPECT is used because ASSERT cannot appear in a
// function that returns a value.
std::vector<uint8_t> encoded(const OstrelParams& params) {
    std::vector<uint8_t> bytes(135);
    int size = 0;
    EXPECT_TRUE(params.encode(bytes.data(), static_cast<int>(bytes.size()), size));
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
}

// The facade adds nothing: an Orvalis and a bare engine given the same calls give the same
// results, records and images, call by call, through a capture and a tracked square.
TEST(FacadeForwardingTest, BehavesExactlyLikeTheEngine) {
    Orvalis facade;
    LumoTracker engine;
    OstrelParams config;
    facade.getParams(config);
    config.rectWidth = 64;
    config.rectHeight = 48;
    config.searchWindowWidth = 128;
    config.searchWindowHeight = 128;
    config.numChannels = 3;
    // Zero leaves the time budget of both objects as it was constructed.
    config.processingTimeMks = 0;
    ASSERT_EQ(facade.initOstrel(config), engine.initOstrel(config));

    const auto sameRecords = [&](const char* when) {
        OstrelParams a;
        OstrelParams b;
        facade.getParams(a);
        engine.getParams(b);
        // The processing time is a measurement, not a result to compare.
        a.processingTimeMks = 0;
        b.processingTimeMks = 0;
        EXPECT_EQ(encoded(a), encoded(b)) << when;
        for (int id = -1; id <= 13; ++id) {
            EXPECT_EQ(facade.getParam(static_cast<OstrelParam>(id)), engine.getParam(static_cast<OstrelParam>(id)))
                << when << ", parameter " << id;
        }
    };
    sameRecords("after initialisation");

    Frame empty;
    EXPECT_EQ(facade.processFrame(empty), engine.processFrame(empty));
    // The line above would also hold if both had returned true; this one pins the answer for an
    // empty frame.
    EXPECT_FALSE(facade.processFrame(empty));

    // Value 0 is dropped or harmless for every parameter, so the track below stays a plain one.
    for (int id = 0; id <= 13; ++id) {
        EXPECT_EQ(facade.setParam(static_cast<OstrelParam>(id), 0.0f), engine.setParam(static_cast<OstrelParam>(id), 0.0f))
            << "parameter " << id;
    }
    for (int id = 0; id <= 16; ++id) {
        // A capture here would start a track before the square is drawn.
        if (id == static_cast<int>(OstrelCommand::CAPTURE) || id == static_cast<int>(OstrelCommand::CAPTURE_PERCENTS)) {
            continue;
        }
        EXPECT_EQ(facade.executeCommand(static_cast<OstrelCommand>(id), 1.0f, 1.0f, 0.0f),
                  engine.executeCommand(static_cast<OstrelCommand>(id), 1.0f, 1.0f, 0.0f))
            << "command " << id;
    }

    mq::benchmark::BouncingSquare scene(64, 128);
    for (int i = 0; i < 30; ++i) {
        scene.drawNextFrame();
        // The capture is queued after the frame is drawn and before it is processed, so the
        // coordinates belong to the very frame it is applied to. Frame 0 goes through without a
        // track.
        if (i == 1) {
            const float x = static_cast<float>(scene.x());
            const float y = static_cast<float>(scene.y());
            EXPECT_EQ(facade.executeCommand(OstrelCommand::CAPTURE, x, y, -1.0f),
                      engine.executeCommand(OstrelCommand::CAPTURE, x, y, -1.0f));
        }
        // Fatal, since once the two disagree the comparisons of later frames say nothing new.
        ASSERT_EQ(facade.processFrame(scene.frame()), engine.processFrame(scene.frame()));
        sameRecords("after a frame");
    }
    OstrelParams tracked;
    facade.getParams(tracked);
    // Guards against an empty success: two objects that both stayed free would have matched as
    // well.
    EXPECT_EQ(tracked.mode, static_cast<uint32_t>(OstrelMode::TRACKING));

    // The frames are new for each type, so an image left unfilled cannot pass with the content of
    // the previous one.
    for (int type = -1; type <= 3; ++type) {
        Frame fromFacade;
        Frame fromEngine;
        facade.getImage(type, fromFacade);
        engine.getImage(type, fromEngine);
        EXPECT_TRUE(fromFacade == fromEngine) << "image " << type;
    }
}

// Both are compared with a literal, so a change of the engine's version has to be made here too.
TEST(FacadeVersionTest, VersionIsThatOfTheEngine) {
    EXPECT_EQ(Orvalis::getVersion(), "9.0.1");
    EXPECT_EQ(LumoTracker::getVersion(), "9.0.1");
}

}  // namespace
