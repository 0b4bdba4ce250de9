// The remote control's own pieces that need no network: the subscription datagram, endpoint
// parsing, the names of commands, parameters and record fields.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/ControlNames.h"
#include "remote/Endpoint.h"
#include "remote/RecordFields.h"
#include "remote/RemoteKeys.h"
#include "remote/ReplayGuard.h"
#include "remote/SignedDatagram.h"
#include "remote/SubscriptionMessage.h"
#include "remote/TokenBucket.h"

namespace {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::ostrel::OstrelParamsMask;
using mq::remote::SubscriptionRequest;

// Clears each flag by hand, so tests can set just the fields they mean without relying on what a
// new mask holds.
OstrelParamsMask noFields() {
    OstrelParamsMask mask;
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) mq::remote::maskFlag(mask, i) = false;
    return mask;
}

TEST(SubscriptionMessage, SubscribeCarriesTheMaskInTheRecordsPresenceBitLayout) {
    OstrelParamsMask mask = noFields();
    mask.mode = true;
    mask.velX = true;
    mask.custom3 = true;
    uint8_t data[8];
    int size = 0;
    mq::remote::encodeSubscribe(data, size, &mask);
    ASSERT_EQ(size, 8);
    // The same bits a masked record carries in its header bytes 3 to 7.
    uint8_t record[135];
    int recordSize = 0;
    ASSERT_TRUE(OstrelParams{}.encode(record, 135, recordSize, &mask));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
              (std::vector<uint8_t>{0x10, 0x01, 0x00, record[3], record[4], record[5], record[6], record[7]}));
    // Field i sits in byte 3 + i / 8 at bit 0x80 >> (i % 8). mode is field 0: byte 3, 0x80. velX
    // is field 22: byte 5, 0x02. custom3 is field 33: byte 7, 0x40.
    EXPECT_EQ(std::vector<uint8_t>(data + 3, data + 8), (std::vector<uint8_t>{0x80, 0x00, 0x02, 0x00, 0x40}));

    OstrelParamsMask decoded;
    bool hasMask = false;
    ASSERT_EQ(mq::remote::decodeSubscription(data, size, decoded, hasMask), SubscriptionRequest::SUBSCRIBE);
    EXPECT_TRUE(hasMask);
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i)
        EXPECT_EQ(mq::remote::maskFlag(decoded, i), mq::remote::maskFlag(mask, i)) << mq::remote::recordFieldName(i);
}

TEST(SubscriptionMessage, NoMaskAndUnsubscribe) {
    uint8_t data[8];
    int size = 0;
    mq::remote::encodeSubscribe(data, size);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{0x10, 0x01, 0x00, 0, 0, 0, 0, 0}));
    OstrelParamsMask mask;
    // Starts as true, so that the check below proves decoding cleared it.
    bool hasMask = true;
    EXPECT_EQ(mq::remote::decodeSubscription(data, size, mask, hasMask), SubscriptionRequest::SUBSCRIBE);
    // Five zero mask bytes mean that no mask was given. A mask with no field set would look the
    // same on the wire.
    EXPECT_FALSE(hasMask);

    // Differs from a subscribe without a mask in the type byte alone, 0x11 in place of 0x10.
    mq::remote::encodeUnsubscribe(data, size);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{0x11, 0x01, 0x00, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mq::remote::decodeSubscription(data, size, mask, hasMask), SubscriptionRequest::UNSUBSCRIBE);
}

TEST(SubscriptionMessage, AnythingElseIsNotASubscription) {
    uint8_t good[8];
    int size = 0;
    mq::remote::encodeSubscribe(good, size);
    struct Case {
        const char* what;
        // Index of the byte to overwrite with `value`; -1 leaves the message as it is, for the
        // cases that change just the length.
        int byte;
        uint8_t value;
        int size;
    };
    // Each case breaks one thing, so a check missing from the decoder cannot hide behind another.
    // 0x14 is the first type after the four in use, 0x10 to 0x13.
    const Case cases[] = {
        {"7 bytes", -1, 0, 7},          {"9 bytes", -1, 0, 9},        {"type 0x14", 0, 0x14, 8},
        {"type of a command", 0, 0x00, 8}, {"major version 2", 1, 0x02, 8}, {"minor version 4", 2, 0x04, 8},
    };
    for (const Case& c : cases) {
        // Nine bytes, zeroed, so that the 9 byte case reads a defined value past the message.
        uint8_t data[9] = {};
        std::copy(good, good + 8, data);
        if (c.byte >= 0) data[c.byte] = c.value;
        OstrelParamsMask mask;
        bool hasMask = false;
        EXPECT_EQ(mq::remote::decodeSubscription(data, c.size, mask, hasMask), SubscriptionRequest::NONE) << c.what;
    }
    // The tracker's own messages are never taken for one.
    uint8_t command[19];
    mq::ostrel::Ostrel::encodeCommand(command, size, OstrelCommand::RESET);
    OstrelParamsMask mask;
    bool hasMask = false;
    // A command is 19 bytes long. Passing 8 gives it the length of a subscription, so that the
    // header alone has to turn it down.
    EXPECT_EQ(mq::remote::decodeSubscription(command, 8, mask, hasMask), SubscriptionRequest::NONE);
}

TEST(SubscriptionMessage, RandomBytesAreOnlyTakenWithTheExactHeader) {
    std::mt19937 random(8);
    for (int trial = 0; trial < 20000; ++trial) {
        // From 0 to 20, so the right length of 8 comes up about once in 21 trials. Of the 10,000
        // trials given a valid header, some 476 should therefore decode.
        const int size = static_cast<int>(random() % 21);
        uint8_t data[20];
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        // Often enough the right header, so that both outcomes are exercised.
        if (trial % 2 == 0) {
            // Either 0x10 or 0x11, subscribe or unsubscribe.
            data[0] = static_cast<uint8_t>(0x10 + random() % 2);
            data[1] = 0x01;
            data[2] = 0x00;
        }
        OstrelParamsMask mask;
        bool hasMask = false;
        const SubscriptionRequest got = mq::remote::decodeSubscription(data, size, mask, hasMask);
        // The rule written out a second time, independent of the decoder, for its answer to be
        // compared with.
        const bool header = size == 8 && (data[0] == 0x10 || data[0] == 0x11) && data[1] == 0x01 && data[2] == 0x00;
        EXPECT_EQ(got != SubscriptionRequest::NONE, header) << "size " << size;
        if (got == SubscriptionRequest::SUBSCRIBE) {
            int flags = 0;
            // The five mask bytes have 40 bits for 34 fields. Just the bits that belong to a field
            // are counted here.
            for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) flags += mq::remote::maskFlag(mask, i) ? 1 : 0;
            EXPECT_EQ(hasMask, flags > 0);
        }
    }
}

TEST(Endpoint, ParsesTheFormsAUserWrites) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    };
    // A bare number is a port on 127.0.0.1. An IPv6 address needs brackets, which are not part of
    // the resulting host.
    const Case good[] = {
        {"127.0.0.1:5700", "127.0.0.1", 5700}, {"localhost:1", "localhost", 1}, {"[::1]:65535", "::1", 65535},
        {"5701", "127.0.0.1", 5701},           {"0.0.0.0:80", "0.0.0.0", 80},
    };
    for (const Case& c : good) {
        mq::remote::Endpoint endpoint;
        std::string error;
        ASSERT_TRUE(mq::remote::parseEndpoint(c.text, endpoint, error)) << c.text << ": " << error;
        EXPECT_EQ(endpoint.host, c.host) << c.text;
        EXPECT_EQ(endpoint.port, c.port) << c.text;
    }
    // Among the refused: 0 and 65536, just outside the range, digits followed by a letter, and
    // ::1:5700, where without brackets the port cannot be told from the address.
    for (const char* text : {"", ":5700", "host:", "host:0", "host:65536", "host:12a", "::1:5700", "[::1]5700",
                             "[::1]:", "host:-1", "host:123456"}) {
        mq::remote::Endpoint endpoint;
        std::string error;
        EXPECT_FALSE(mq::remote::parseEndpoint(text, endpoint, error)) << text;
        // Whatever is wrong with the text, the message states the range a port may have.
        EXPECT_NE(error.find("1 to 65535"), std::string::npos) << text << ": " << error;
    }
    // A service's own address may ask for a free port.
    mq::remote::Endpoint endpoint;
    std::string error;
    // The last argument lets 0 through as a port. The upper limit stays, as the 65536 below shows,
    // and the message then gives the wider range.
    ASSERT_TRUE(mq::remote::parseEndpoint("127.0.0.1:0", endpoint, error, true)) << error;
    EXPECT_EQ(endpoint.port, 0);
    EXPECT_FALSE(mq::remote::parseEndpoint("127.0.0.1:65536", endpoint, error, true));
    EXPECT_NE(error.find("0 to 65535 (0 takes a free one)"), std::string::npos) << error;
}

TEST(ControlNames, EveryIdentifierHasOneNameFoundInAnySpelling) {
    ASSERT_EQ(mq::remote::commandNames().size(), 15u);
    for (std::size_t i = 0; i < mq::remote::commandNames().size(); ++i) {
        const auto& c = mq::remote::commandNames()[i];
        // Identifiers start at 1 and follow the order of the table, so entry i holds identifier i
        // + 1, with no gaps or duplicates.
        EXPECT_EQ(static_cast<std::size_t>(c.id), i + 1) << c.name;
        // The comparison is by address: the lookup must return this very entry. Two entries with
        // the same name would fail here, since one lookup cannot return both.
        EXPECT_EQ(mq::remote::findCommand(c.name), &c);
        EXPECT_LE(c.minArguments, c.maxArguments);
        // A command message has room for three arguments.
        EXPECT_LE(c.maxArguments, 3);
    }
    ASSERT_EQ(mq::remote::paramNames().size(), 12u);
    for (std::size_t i = 0; i < mq::remote::paramNames().size(); ++i) {
        const auto& p = mq::remote::paramNames()[i];
        EXPECT_EQ(static_cast<std::size_t>(p.id), i + 1) << p.name;
        EXPECT_EQ(mq::remote::findParam(p.name), &p);
    }
    // An assertion, because the next line dereferences the result.
    ASSERT_NE(mq::remote::findCommand("capture"), nullptr);
    EXPECT_EQ(mq::remote::findCommand("capture")->id, OstrelCommand::CAPTURE);
    // Lower case is accepted, and dashes stand for underscores.
    EXPECT_EQ(mq::remote::findCommand("set-lost-mode")->id, OstrelCommand::SET_LOST_MODE);
    EXPECT_EQ(mq::remote::findParam("rect_width")->id, OstrelParam::RECT_WIDTH);
    EXPECT_EQ(mq::remote::findCommand("captur"), nullptr);
    // Spelling is relaxed but the name must be whole and bare: a missing last letter or a trailing
    // blank finds nothing.
    EXPECT_EQ(mq::remote::findParam("RECT_WIDTH "), nullptr);
}

TEST(RecordFields, NamesIndicesAndValuesFollowTheRecord) {
    EXPECT_STREQ(mq::remote::recordFieldName(0), "mode");
    EXPECT_STREQ(mq::remote::recordFieldName(22), "velX");
    EXPECT_STREQ(mq::remote::recordFieldName(33), "custom3");
    // An index past the last field, 33, gives an empty string and not a null pointer, so the
    // result can be printed as it is.
    EXPECT_STREQ(mq::remote::recordFieldName(34), "");
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i)
        EXPECT_EQ(mq::remote::recordFieldIndex(mq::remote::recordFieldName(i)), i);
    // Field names are matched with their exact case, unlike the names of commands and parameters.
    EXPECT_EQ(mq::remote::recordFieldIndex("Mode"), -1);

    OstrelParams record;
    record.mode = 1;
    record.rectX = -12;
    record.velX = 1.5f;
    record.rectAutoSize = true;
    record.custom3 = -0.25f;
    EXPECT_EQ(mq::remote::formatRecordField(record, 0), "TRACKING");
    EXPECT_EQ(mq::remote::formatRecordField(record, 1), "-12");
    EXPECT_EQ(mq::remote::formatRecordField(record, 22), "1.5");
    // A boolean field is written as 1 and not as a word.
    EXPECT_EQ(mq::remote::formatRecordField(record, 25), "1");
    EXPECT_EQ(mq::remote::formatRecordField(record, 33), "-0.25");
    record.mode = 9;
    // A mode without a name is written as its number.
    EXPECT_EQ(mq::remote::formatRecordField(record, 0), "9");

    // Each flag is the one of its own field.
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) {
        OstrelParamsMask mask = noFields();
        mq::remote::maskFlag(mask, i) = true;
        uint8_t data[135];
        int size = 0;
        ASSERT_TRUE(OstrelParams{}.encode(data, 135, size, &mask));
        // For field 22 this expects byte 3 + 22 / 8 = 5 to be 0x80 >> 6 = 0x02. Comparing the
        // whole byte also catches a neighbouring flag set by mistake.
        EXPECT_EQ(data[3 + i / 8], 0x80u >> (i % 8)) << mq::remote::recordFieldName(i);
    }
}

TEST(TokenBucket, HoldsATenthOfASecondAndRefillsAtItsRate) {
    using std::chrono::milliseconds;
    // Times are passed in, so the test moves the clock by hand and needs no sleep.
    const mq::remote::TokenBucket::Clock::time_point t0{};
    mq::remote::TokenBucket bucket(100.0, 0.1);  // 100 a second, bursts of 10
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(bucket.take(t0)) << i;
    EXPECT_FALSE(bucket.take(t0));
    // 9 ms at 100 a second make 0.9 of a token, which is not enough. The refused take must leave
    // that fraction in place, or the one at 10 ms would fail.
    EXPECT_FALSE(bucket.take(t0 + milliseconds(9)));
    EXPECT_TRUE(bucket.take(t0 + milliseconds(10)));
    EXPECT_FALSE(bucket.take(t0 + milliseconds(10)));
    // A long pause refills to the burst, no further.
    int taken = 0;
    while (bucket.take(t0 + milliseconds(60000))) ++taken;
    // A minute at this rate would add about 6000 tokens; the bucket keeps 10.
    EXPECT_EQ(taken, 10);
    // A clock that goes back gives nothing.
    EXPECT_FALSE(bucket.take(t0 + milliseconds(59000)));

    // 2 * 0.1 would be a burst of 0.2 tokens, and a take could never succeed, so the capacity is
    // raised to one.
    mq::remote::TokenBucket slow(2.0, 0.1);  // under one token a burst: still one
    EXPECT_TRUE(slow.take(t0));
    // 499 ms at 2 a second make 0.998 of a token; 500 ms complete it.
    EXPECT_FALSE(slow.take(t0 + milliseconds(499)));
    EXPECT_TRUE(slow.take(t0 + milliseconds(500)));
}

TEST(SubscriptionMessage, ChallengeAndProofCarryTheCookie) {
    // Five bytes, the same space a subscription uses for its mask, so these messages are 8 bytes
    // long too.
    const mq::remote::Cookie cookie{0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
    uint8_t data[8];
    int size = 0;
    OstrelParamsMask mask;
    bool hasMask = false;
    mq::remote::Cookie read{};
    mq::remote::encodeChallenge(data, size, cookie);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{0x12, 0x01, 0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5}));
    EXPECT_EQ(mq::remote::decodeSubscription(data, size, mask, hasMask, &read), SubscriptionRequest::CHALLENGE);
    EXPECT_EQ(read, cookie);
    mq::remote::encodeProof(data, size, cookie);
    EXPECT_EQ(data[0], 0x13);
    // Cleared, so that the cookie compared below must come from the proof and not from the
    // challenge read before.
    read = {};
    EXPECT_EQ(mq::remote::decodeSubscription(data, size, mask, hasMask, &read), SubscriptionRequest::PROOF);
    EXPECT_EQ(read, cookie);
    // One byte short, the cookie would be incomplete, so the message is not accepted at all.
    EXPECT_EQ(mq::remote::decodeSubscription(data, 7, mask, hasMask, &read), SubscriptionRequest::NONE);
}

TEST(RemoteKeys, KeyFileTextIsReadOrRefusedSayingWhy) {
    const std::string hexA(64, 'a');
    // Upper and lower case digits are mixed on purpose; both must be read.
    const std::string hexB = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
    struct Case {
        std::string text;
        bool command;
        bool watch;
        const char* error;  // empty when read
    };
    // The refused texts include a key one digit short, one a digit long, a letter that is no hex
    // digit, a word after the key and a role given twice. Where the message gives a line, it
    // counts from 1.
    const Case cases[] = {
        {"command " + hexA + "\n", true, false, ""},
        {"# comment\n\nwatch " + hexB + "  # the watchers'\n", false, true, ""},
        {"command " + hexA + "\nwatch " + hexB + "\n", true, true, ""},
        {"", false, false, "no key"},
        {"# nothing\n", false, false, "no key"},
        {"admin " + hexA, false, false, "line 1: 'admin' is not a key role"},
        {"command " + hexA.substr(1), false, false, "line 1: the command key is not 64 hex digits"},
        {"command " + hexA + "0", false, false, "not 64 hex digits"},
        {"watch " + std::string(64, 'g'), false, false, "not 64 hex digits"},
        {"command " + hexA + " extra", false, false, "not 64 hex digits"},
        {"command\n", false, false, "not 64 hex digits"},
        {"command " + hexA + "\ncommand " + hexB, false, false, "line 2: a second command key"},
    };
    for (const Case& c : cases) {
        // New for each case, so a key read in one cannot show up in the next.
        mq::remote::RemoteKeys keys;
        std::string error;
        const bool read = mq::remote::parseKeys(c.text, keys, error);
        EXPECT_EQ(read, *c.error == '\0') << c.text << ": " << error;
        if (read) {
            EXPECT_EQ(keys.command.has_value(), c.command) << c.text;
            EXPECT_EQ(keys.watch.has_value(), c.watch) << c.text;
        } else {
            // Compared as a part of the message, so the table need not repeat its full wording.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
    const mq::remote::RemoteKeys generated = mq::remote::generateKeys();
    mq::remote::RemoteKeys again;
    std::string error;
    ASSERT_TRUE(mq::remote::parseKeys(mq::remote::formatKeys(generated), again, error)) << error;
    EXPECT_EQ(again.command, generated.command);
    EXPECT_EQ(again.watch, generated.watch);
    // The two roles must get different keys. Two missing keys would compare equal, so this also
    // fails if neither was generated.
    EXPECT_NE(generated.command, generated.watch);
}

TEST(SignedDatagram, OpensWhatItSignedAndNothingChangedOrSignedOtherwise) {
    const mq::remote::RemoteKeys keys = mq::remote::generateKeys();
    uint8_t inner[19];
    int innerSize = 0;
    mq::ostrel::Ostrel::encodeCommand(inner, innerSize, OstrelCommand::CAPTURE, 10.0f, 20.0f, -1.0f);
    mq::remote::SignedHeader header;
    header.role = mq::remote::KeyRole::COMMAND;
    // Each byte of the link and the time is different, so a wrong byte order would show in the
    // comparison below.
    header.link = 0x01020304u;
    // The top two bytes are zero because the header has six bytes for the time; the lower 48 bits
    // are what is sent.
    header.time = 0x0000A1B2C3D4E5F6ull;
    uint8_t out[19 + mq::remote::kSignedOverhead];
    const int size = mq::remote::signDatagram(*keys.command, header, inner, innerSize, out);
    // The 30 extra bytes are 14 of header before the message and 16 after it.
    ASSERT_EQ(size, 19 + 30);
    // Type 0x20, version 1.0, one byte for the role, then four for the link and six for the time,
    // both with the highest byte first.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14),
              (std::vector<uint8_t>{0x20, 0x01, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
    EXPECT_EQ(std::vector<uint8_t>(out + 14, out + 14 + 19), std::vector<uint8_t>(inner, inner + 19));

    mq::remote::SignedHeader read;
    const uint8_t* opened = nullptr;
    int openedSize = 0;
    using Check = mq::remote::SignedCheck;
    ASSERT_EQ(mq::remote::openSigned(keys, false, out, size, read, opened, openedSize), Check::SIGNED);
    EXPECT_EQ(openedSize, 19);
    // The opened message is a pointer into the datagram and not a copy, so it is valid no longer
    // than that buffer.
    EXPECT_EQ(opened, out + 14);
    EXPECT_EQ(read.link, header.link);
    EXPECT_EQ(read.time, header.time);
    EXPECT_EQ(read.role, mq::remote::KeyRole::COMMAND);
    // The other direction, and a service without the role's key.
    EXPECT_EQ(mq::remote::openSigned(keys, true, out, size, read, opened, openedSize), Check::MALFORMED);
    mq::remote::RemoteKeys watchOnly;
    // Just the watch key is given, so a datagram signed for the command role is well formed but
    // cannot be checked.
    watchOnly.watch = keys.watch;
    EXPECT_EQ(mq::remote::openSigned(watchOnly, false, out, size, read, opened, openedSize), Check::UNKNOWN_KEY);
    // A plain command is reported as UNSIGNED and not as malformed, so a caller can tell the two
    // apart.
    EXPECT_EQ(mq::remote::openSigned(keys, false, inner, innerSize, read, opened, openedSize), Check::UNSIGNED);
    // Every single bit flipped is caught: in the header's fixed bytes as malformed, elsewhere
    // by the tag.
    for (int byte = 0; byte < size; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            uint8_t changed[sizeof out];
            std::copy(out, out + size, changed);
            changed[byte] = static_cast<uint8_t>(changed[byte] ^ (1u << bit));
            // 49 bytes of 8 bits make 392 variants. The test asks just that none is accepted, not
            // which refusal each one gets.
            const Check got = mq::remote::openSigned(keys, false, changed, size, read, opened, openedSize);
            EXPECT_NE(got, Check::SIGNED) << byte << ":" << bit;
        }
    }
    // Each shorter length from 0 to 48 is tried, cuts inside the header included.
    for (int cut = 0; cut < size; ++cut)
        EXPECT_NE(mq::remote::openSigned(keys, false, out, cut, read, opened, openedSize), Check::SIGNED) << cut;
}

TEST(ReplayGuard, TakesRisingTimesOfEachStreamWithinTheWindowOnly) {
    using Verdict = mq::remote::ReplayGuard::Verdict;
    using mq::remote::KeyRole;
    // Room for two streams, and times accepted up to 100 away from `now` on either side.
    mq::remote::ReplayGuard guard(2, 100);
    const uint64_t now = 10000;
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now, now), Verdict::FRESH);
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now, now), Verdict::REPLAYED);
    // Inside the window but below the last time accepted, so it is refused although this exact
    // time was never seen.
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now - 1, now), Verdict::REPLAYED);
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now + 1, now), Verdict::FRESH);
    // Another role or link is another stream.
    EXPECT_EQ(guard.check(KeyRole::WATCH, 1, now, now), Verdict::FRESH);
    // This time is also below what the stream has reached, yet the answer is STALE: the window
    // decides first.
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now - 101, now), Verdict::STALE);
    // A refused time must not be remembered. If it were, now + 2 could not be fresh on the last
    // line.
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now + 101, now), Verdict::STALE);
    // A third stream makes room by forgetting the one heard from longest ago; a stream that
    // starts again may not start at or below what the forgotten one had reached.
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 2, now + 5, now), Verdict::FRESH);
    // The command stream of link 1 was the one forgotten, and it had reached now + 1. Starting
    // again at that same time is refused, or forgetting a stream would open it to replays.
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now + 1, now), Verdict::REPLAYED);
    // One above the remembered limit is enough, even though link 2 is already at now + 5.
    EXPECT_EQ(guard.check(KeyRole::COMMAND, 1, now + 2, now), Verdict::FRESH);
}

}  // namespace
