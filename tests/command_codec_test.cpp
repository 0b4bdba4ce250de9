/*
 * Pins the byte format of the command messages from both ends: what the encoders write, what
 * decodeCommand reads back and what it refuses. The two literal messages serve both directions, so
 * an encoder and a decoder that changed together would still fail against them. decodeCommand
 * answers 1 for a parameter change, 0 for a command and -1 for a refusal, and a helper presets its
 * outputs to show which of them a call has written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ostrel/Ostrel.h"

namespace {

using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;

using Bytes = std::vector<uint8_t>;

// Byte 0 is the record type, 1 for a parameter change and 0 for a command; bytes 1 and 2 are the
// major and minor version. The refusal test alters these bytes one at a time.
const Bytes kRectWidth64 = {0x01, 0x01, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x42};
// A command carries three floats where a parameter change carries one: 11 + 2 * 4 = 19 bytes.
const Bytes kCapture = {0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0,
                        0x43, 0x00, 0x00, 0x70, 0x43, 0x00, 0x00, 0x80, 0xBF};

// Lets floats be compared by bit pattern, since under == a NaN equals nothing and 0.0 equals -0.0.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Outputs of decodeCommand, preset to values that no message carries.
struct Decoded {
    OstrelParam param = static_cast<OstrelParam>(-77);
    OstrelCommand command = static_cast<OstrelCommand>(-88);
    float v1 = 11.0f, v2 = 22.0f, v3 = 33.0f;
    int run(const uint8_t* data, int size) { return Ostrel::decodeCommand(data, size, param, command, v1, v2, v3); }
    // True after a refusal that came before the values were zeroed; a later refusal leaves just
    // param and command at their presets.
    bool untouched() const {
        return param == static_cast<OstrelParam>(-77) && command == static_cast<OstrelCommand>(-88) && v1 == 11.0f &&
               v2 == 22.0f && v3 == 33.0f;
    }
};

TEST(CommandCodec, InterfaceVersion) { EXPECT_EQ(Ostrel::getVersion(), "1.4.1"); }

TEST(CommandCodec, ParameterChangeLiteralBytes) {
    // The 0xCC filler behind the message shows whether the encoder writes past the size it
    // reports.
    Bytes out(16, 0xCC);
    int size = 0;
    Ostrel::encodeSetParamCommand(out.data(), size, OstrelParam::RECT_WIDTH, 64.0f);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 11), kRectWidth64);
    EXPECT_EQ(out[11], 0xCC);
}

TEST(CommandCodec, CommandLiteralBytes) {
    Bytes out(24, 0xCC);
    int size = 0;
    Ostrel::encodeCommand(out.data(), size, OstrelCommand::CAPTURE, 320.0f, 240.0f, -1.0f);
    EXPECT_EQ(size, 19);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 19), kCapture);
    EXPECT_EQ(out[19], 0xCC);

    // The arguments default to -1.0.
    Bytes defaults(19);
    Ostrel::encodeCommand(defaults.data(), size, OstrelCommand::RESET);
    EXPECT_EQ(defaults, (Bytes{0x00, 0x01, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80,
                               0xBF, 0x00, 0x00, 0x80, 0xBF}));
}

TEST(CommandCodec, DecodesParameterChange) {
    Decoded d;
    EXPECT_EQ(d.run(kRectWidth64.data(), 11), 1);
    EXPECT_EQ(d.param, OstrelParam::RECT_WIDTH);
    EXPECT_EQ(d.v1, 64.0f);
    // A parameter change has one value, so the other two outputs come back as 0.0 and do not keep
    // 22 and 33. Comparing bits also rules out -0.0.
    EXPECT_EQ(bitsOf(d.v2), 0u);
    EXPECT_EQ(bitsOf(d.v3), 0u);
    EXPECT_EQ(d.command, static_cast<OstrelCommand>(-88));
}

TEST(CommandCodec, DecodesCommand) {
    Decoded d;
    EXPECT_EQ(d.run(kCapture.data(), 19), 0);
    EXPECT_EQ(d.command, OstrelCommand::CAPTURE);
    EXPECT_EQ(d.v1, 320.0f);
    EXPECT_EQ(d.v2, 240.0f);
    EXPECT_EQ(d.v3, -1.0f);
    EXPECT_EQ(d.param, static_cast<OstrelParam>(-77));
}

TEST(CommandCodec, IdentifiersAndFloatBitsPassThroughUnexamined) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The identifiers reach both ends of int32_t, so neither encoder nor decoder may check them
    // against a valid range, and the floats must be copied as bits.
    const struct {
        int32_t id;
        float a, b, c;
    } cases[] = {
        {0, nan, -inf, -0.0f},
        {-5, 1e30f, std::numeric_limits<float>::denorm_min(), inf},
        {std::numeric_limits<int32_t>::max(), -1e-30f, 0.0f, 3.25f},
        {std::numeric_limits<int32_t>::min(), 1.0f, 2.0f, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Bytes cmd(19);
        int size = 0;
        Ostrel::encodeCommand(cmd.data(), size, static_cast<OstrelCommand>(c.id), c.a, c.b, c.c);
        Decoded d;
        ASSERT_EQ(d.run(cmd.data(), size), 0);
        EXPECT_EQ(static_cast<int32_t>(d.command), c.id);
        EXPECT_EQ(bitsOf(d.v1), bitsOf(c.a));
        EXPECT_EQ(bitsOf(d.v2), bitsOf(c.b));
        EXPECT_EQ(bitsOf(d.v3), bitsOf(c.c));

        Bytes change(11);
        Ostrel::encodeSetParamCommand(change.data(), size, static_cast<OstrelParam>(c.id), c.a);
        Decoded e;
        ASSERT_EQ(e.run(change.data(), size), 1);
        EXPECT_EQ(static_cast<int32_t>(e.param), c.id);
        EXPECT_EQ(bitsOf(e.v1), bitsOf(c.a));
    }
}

// Too short, wrong version, or -- after the values were zeroed -- wrong length or type.
TEST(CommandCodec, MalformedMessagesAreRefused) {
    // Padded to 32 bytes so that a stated size of 12, 18 or 20 stays within the vector. The
    // message itself remains valid and the size alone is wrong.
    Bytes paddedChange = kRectWidth64;
    paddedChange.resize(32, 0);
    Bytes paddedCommand = kCapture;
    paddedCommand.resize(32, 0);
    Bytes recordType = kCapture;
    recordType[0] = 0x02;
    Bytes badMajor = kCapture;
    badMajor[1] = 0x02;
    Bytes badMinor = kRectWidth64;
    badMinor[2] = 0x03;
    // Type 0 calls for 19 bytes, while this message has 11.
    Bytes changeAsCommand = kRectWidth64;
    changeAsCommand[0] = 0x00;
    const struct {
        const char* what;
        // A reference, so the vectors above have to outlive the table.
        const Bytes& bytes;
        int size;
        // Tells the two stages apart. Fewer than 11 bytes, the shortest message, is refused with
        // the outputs untouched; a command cut to 11 bytes passes that first check and fails on
        // its length after the values went to 0.
        bool valuesZeroed;
    } cases[] = {
        {"change of 10 bytes", kRectWidth64, 10, false},
        {"zero size", kCapture, 0, false},
        {"negative size", kCapture, -1, false},
        {"most negative size", kCapture, std::numeric_limits<int>::min(), false},
        {"major version", badMajor, 19, false},
        {"minor version", badMinor, 11, false},
        {"change of 12 bytes", paddedChange, 12, true},
        {"command of 18 bytes", paddedCommand, 18, true},
        {"command of 20 bytes", paddedCommand, 20, true},
        {"command of 11 bytes", kCapture, 11, true},
        {"change header, command length", changeAsCommand, 11, true},
        {"record type", recordType, 19, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d;
        EXPECT_EQ(d.run(c.bytes.data(), c.size), -1);
        EXPECT_EQ(d.param, static_cast<OstrelParam>(-77));
        EXPECT_EQ(d.command, static_cast<OstrelCommand>(-88));
        if (c.valuesZeroed) {
            EXPECT_EQ(bitsOf(d.v1), 0u);
            EXPECT_EQ(bitsOf(d.v2), 0u);
            EXPECT_EQ(bitsOf(d.v3), 0u);
        } else {
            EXPECT_TRUE(d.untouched());
        }
    }
}

}  // namespace
