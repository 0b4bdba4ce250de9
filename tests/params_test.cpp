/*
 * Checks the OstrelParams record and the byte message that encode writes and decode reads. One
 * field list macro drives the comparison, the zeroing, the masks and the offset table, so its
 * order has to stay the order of the 34 fields in the record and the message. A message is an
 * 8-byte header, with the type, two version bytes and five bytes of presence bits, followed by the
 * present fields packed without gaps, low byte first. Literal bytes are checked as well as round
 * trips, since a round trip alone would miss a change made to both directions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ostrel/OstrelParams.h"

namespace {

using mq::ostrel::OstrelParams;
using mq::ostrel::OstrelParamsMask;

using Bytes = std::vector<uint8_t>;

// Field-by-field comparison; floats by bit pattern so that -0.0 and NaN payloads count.
#define ORVALIS_TEST_FIELDS(X)                                                                               \
    X(mode) X(rectX) X(rectY) X(rectWidth) X(rectHeight) X(objectX) X(objectY) X(objectWidth) X(objectHeight) \
    X(lostModeFrameCounter) X(frameCounter) X(frameWidth) X(frameHeight) X(searchWindowWidth)                 \
    X(searchWindowHeight) X(searchWindowX) X(searchWindowY) X(lostModeOption) X(frameBufferSize)              \
    X(maxFramesInLostMode) X(trackingBufferIndex) X(frameBufferIndex) X(velX) X(velY) X(correlation)          \
    X(rectAutoSize) X(rectAutoPosition) X(multipleThreads) X(numChannels) X(reservedParam)                    \
    X(processingTimeMks) X(custom1) X(custom2) X(custom3)

// Returns the bytes of a field of up to four bytes as an integer; a wider type would write past
// `bits`. It separates values that == calls equal, such as 0.0 (0x00000000) and -0.0 (0x80000000),
// and lets equal NaN patterns match. The zero start matters for bool, whose single byte leaves the
// other three untouched.
template <class T>
uint32_t bitsOf(T value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

// Expands to one non-fatal check per listed field, so a single run names every field that differs.
// A field left out of the list is never compared.
void expectSameRecord(const OstrelParams& a, const OstrelParams& b) {
#define ORVALIS_EXPECT_FIELD(name) EXPECT_EQ(bitsOf(a.name), bitsOf(b.name)) << #name;
    ORVALIS_TEST_FIELDS(ORVALIS_EXPECT_FIELD)
#undef ORVALIS_EXPECT_FIELD
}

// Every field distinct and non-zero, booleans true.
OstrelParams distinctRecord(std::mt19937& rng) {
    OstrelParams p;
    // Tests rely on the generator moving on: a second call with the same rng gives a different
    // record. How these distributions turn bits into values is up to the standard library, so no
    // test writes the drawn numbers out.
    std::uniform_int_distribution<int32_t> anyInt(INT32_MIN, INT32_MAX);
    std::uniform_real_distribution<float> anyFloat(-1e6f, 1e6f);
    p.mode = static_cast<uint32_t>(anyInt(rng));
    p.rectX = anyInt(rng);
    p.rectY = anyInt(rng);
    p.rectWidth = anyInt(rng);
    p.rectHeight = anyInt(rng);
    p.objectX = anyInt(rng);
    p.objectY = anyInt(rng);
    p.objectWidth = anyInt(rng);
    p.objectHeight = anyInt(rng);
    p.lostModeFrameCounter = anyInt(rng);
    p.frameCounter = anyInt(rng);
    p.frameWidth = anyInt(rng);
    p.frameHeight = anyInt(rng);
    p.searchWindowWidth = anyInt(rng);
    p.searchWindowHeight = anyInt(rng);
    p.searchWindowX = anyInt(rng);
    p.searchWindowY = anyInt(rng);
    p.lostModeOption = anyInt(rng);
    p.frameBufferSize = anyInt(rng);
    p.maxFramesInLostMode = anyInt(rng);
    p.trackingBufferIndex = anyInt(rng);
    p.frameBufferIndex = anyInt(rng);
    p.velX = anyFloat(rng);
    p.velY = anyFloat(rng);
    p.correlation = anyFloat(rng);
    p.rectAutoSize = true;
    p.rectAutoPosition = true;
    p.multipleThreads = true;
    p.numChannels = anyInt(rng);
    p.reservedParam = anyInt(rng);
    p.processingTimeMks = anyInt(rng);
    p.custom1 = anyFloat(rng);
    p.custom2 = anyFloat(rng);
    p.custom3 = anyFloat(rng);
    return p;
}

OstrelParams zeroRecord() {
    OstrelParams p;
#define ORVALIS_ZERO_FIELD(name) p.name = {};
    ORVALIS_TEST_FIELDS(ORVALIS_ZERO_FIELD)
#undef ORVALIS_ZERO_FIELD
    return p;
}

OstrelParamsMask maskOf(bool value) {
    OstrelParamsMask m;
#define ORVALIS_SET_FLAG(name) m.name = value;
    ORVALIS_TEST_FIELDS(ORVALIS_SET_FLAG)
#undef ORVALIS_SET_FLAG
    return m;
}

// The i-th flag (0-based, field order) of a mask, through the fields' declaration order.
bool& flagAt(OstrelParamsMask& m, int index) {
    // Index 0 is mode and 25 is rectAutoSize. The index isn't checked and has to stay within 0 to
    // 33.
    bool* flags[] = {
#define ORVALIS_FLAG_PTR(name) &m.name,
        ORVALIS_TEST_FIELDS(ORVALIS_FLAG_PTR)
#undef ORVALIS_FLAG_PTR
    };
    return *flags[index];
}

// Byte widths of the 34 fields in message order.
const int kWidths[34] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                         4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 4, 4, 4, 4, 4, 4};

TEST(ParamsRecord, NewRecordHoldsDefaults) {
    const OstrelParams p;
    OstrelParams expected;
    expected = zeroRecord();
    expected.rectWidth = 72;
    expected.rectHeight = 72;
    expected.objectWidth = 72;
    expected.objectHeight = 72;
    expected.searchWindowWidth = 256;
    expected.searchWindowHeight = 256;
    // These are the record's own defaults; a LumoCore starts from different numbers, with a
    // frameBufferSize of 2 and a maxFramesInLostMode of 256.
    expected.frameBufferSize = 128;
    expected.maxFramesInLostMode = 128;
    expected.numChannels = 3;
    expectSameRecord(p, expected);
}

TEST(ParamsRecord, FieldsAreInTableOrder) {
    const OstrelParams p;
    const auto at = [&](const void* field) {
        return static_cast<const char*>(field) - reinterpret_cast<const char*>(&p);
    };
    const std::ptrdiff_t offsets[] = {
#define ORVALIS_OFFSET(name) at(&p.name),
        ORVALIS_TEST_FIELDS(ORVALIS_OFFSET)
#undef ORVALIS_OFFSET
    };
    // Strictly rising offsets prove the order while leaving the compiler free to pad, for example
    // after the three booleans.
    for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
}

TEST(ParamsRecord, AssignmentCopiesEveryFieldAndSelfAssignmentNothing) {
    std::mt19937 rng(7);
    const OstrelParams a = distinctRecord(rng);
    OstrelParams b;
    OstrelParams& result = (b = a);
    EXPECT_EQ(&result, &b);
    expectSameRecord(b, a);

    OstrelParams c = distinctRecord(rng);
    const OstrelParams before = c;
    const OstrelParams& alias = c;
    c = alias;
    expectSameRecord(c, before);
}

// The mode is field 1, so its flag is 0x80 in byte 3. velX is field 23, which puts its flag in
// byte 5 as 0x80 >> 6 = 0x02. The body is 1 and 1.5f (0x3FC00000), low byte first, for 8 + 4 + 4 =
// 16 bytes.
TEST(ParamsEncode, MaskedModeAndVelXLiteralBytes) {
    OstrelParams p;
    p.mode = 1;
    p.velX = 1.5f;
    OstrelParamsMask mask = maskOf(false);
    mask.mode = true;
    mask.velX = true;
    // The 0xCC filling makes a write past the end of the message visible, here at index 16.
    Bytes out(135, 0xCC);
    int size = -1;
    ASSERT_TRUE(p.encode(out.data(), 135, size, &mask));
    ASSERT_EQ(size, 16);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
              (Bytes{0x02, 0x01, 0x04, 0x80, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(out[16], 0xCC);

    std::mt19937 rng(3);
    // Decoding into a filled record shows that absent fields are set to zero, not left alone.
    OstrelParams decoded = distinctRecord(rng);
    ASSERT_TRUE(decoded.decode(out.data(), 16));
    OstrelParams expected = zeroRecord();
    expected.mode = 1;
    expected.velX = 1.5f;
    expectSameRecord(decoded, expected);
}

TEST(ParamsEncode, DefaultRecordWithoutMaskLiteralBytes) {
    const OstrelParams p;
    Bytes out(200, 0xCC);
    int size = 0;
    ASSERT_TRUE(p.encode(out.data(), 200, size));
    ASSERT_EQ(size, 135);
    Bytes expected(135, 0);
    expected[0] = 0x02;
    expected[1] = 0x01;
    expected[2] = 0x04;
    for (int i = 3; i <= 7; ++i) expected[i] = 0xFF;
    // Up to the booleans a field starts at 8 + 4 * its 0-based index: rectWidth is index 3, so
    // byte 20 holds 72, or 0x48. The window width starts at 60, but 256 is 0x100, so its 1 lands
    // in byte 61. The three single-byte booleans at 108 to 110 push numChannels to 111.
    for (int at : {20, 24, 36, 40}) expected[at] = 0x48;
    expected[61] = 0x01;
    expected[65] = 0x01;
    expected[80] = 0x80;
    expected[84] = 0x80;
    expected[111] = 0x03;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 135), expected);
    EXPECT_EQ(out[135], 0xCC);
}

TEST(ParamsEncode, FullRecordOffsetsAndByteOrder) {
    OstrelParams p;
    p.mode = 0x01020304u;
    p.correlation = -2.0f;  // 0xC0000000
    p.rectAutoSize = true;
    p.rectAutoPosition = false;
    p.multipleThreads = true;
    p.numChannels = -2;  // 0xFFFFFFFE, unaligned at 111
    p.custom3 = 1.0f;    // 0x3F800000, the last field
    Bytes out(135);
    int size = 0;
    ASSERT_TRUE(p.encode(out.data(), 135, size));
    ASSERT_EQ(size, 135);
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 12), (Bytes{0x04, 0x03, 0x02, 0x01}));
    // Bytes 104 to 107 are correlation, 108 to 110 the booleans and 111 to 114 numChannels, so
    // this range also proves that no padding follows the booleans.
    EXPECT_EQ(Bytes(out.begin() + 104, out.begin() + 115), (Bytes{0x00, 0x00, 0x00, 0xC0, 0x01, 0x00, 0x01, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(out.begin() + 131, out.begin() + 135), (Bytes{0x00, 0x00, 0x80, 0x3F}));
}

TEST(ParamsEncode, EachSingleFieldTakesItsPresenceBitAndWidth) {
    std::mt19937 rng(11);
    const OstrelParams source = distinctRecord(rng);
    for (int i = 0; i < 34; ++i) {
        SCOPED_TRACE(testing::Message() << "field " << i + 1);
        OstrelParamsMask mask = maskOf(false);
        flagAt(mask, i) = true;
        Bytes out(135, 0xCC);
        int size = 0;
        ASSERT_TRUE(source.encode(out.data(), 135, size, &mask));
        EXPECT_EQ(size, 8 + kWidths[i]);
        for (int b = 3; b < 8; ++b) {
            // Flags run from the high bit down, eight to a byte. Index 28 gives byte 3 + 3 = 6 and
            // 0x80 >> 4 = 0x08.
            const uint8_t expected = b == 3 + i / 8 ? static_cast<uint8_t>(0x80 >> (i % 8)) : 0;
            EXPECT_EQ(out[b], expected) << "byte " << b;
        }
        // The body is the field's bytes as they stand in the full message.
        Bytes full(135);
        int fullSize = 0;
        ASSERT_TRUE(source.encode(full.data(), 135, fullSize));
        int offset = 8;
        for (int j = 0; j < i; ++j) offset += kWidths[j];
        EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + size), Bytes(full.begin() + offset, full.begin() + offset + kWidths[i]));

        // Decoding carries exactly that field and zeroes all others.
        OstrelParams decoded = distinctRecord(rng);
        ASSERT_TRUE(decoded.decode(out.data(), size));
        Bytes again(135);
        int againSize = 0;
        // Encoding the decoded record in full turns it into bytes, so the field and the zeros
        // around it can be checked in one loop. That loop starts at 8 because the header isn't
        // zero.
        ASSERT_TRUE(decoded.encode(again.data(), 135, againSize));
        for (int b = 8; b < 135; ++b) {
            const bool inField = b >= offset && b < offset + kWidths[i];
            EXPECT_EQ(again[b], inField ? full[b] : 0) << "byte " << b;
        }
    }
}

TEST(ParamsEncode, MaskOffsetsShiftOverAbsentFields) {
    OstrelParams p;
    p.rectX = 5;
    p.multipleThreads = true;
    p.numChannels = 2;
    p.custom2 = -1.0f;
    OstrelParamsMask mask = maskOf(false);
    mask.rectX = true;
    mask.multipleThreads = true;
    mask.numChannels = true;
    mask.custom2 = true;
    Bytes out(135);
    int size = 0;
    // These fields stand at 12, 110, 111 and 127 in a full message. Here each one moves up against
    // the one before: 8, 12, 13 and 17, for 21 bytes in all.
    ASSERT_TRUE(p.encode(out.data(), 135, size, &mask));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size),
              (Bytes{0x02, 0x01, 0x04, 0x40, 0x00, 0x00, 0x18, 0x80,  // bits of fields 2, 28, 29, 33
                     0x05, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF}));
}

TEST(ParamsEncode, AllOrNoFlagsOfMask) {
    std::mt19937 rng(5);
    const OstrelParams p = distinctRecord(rng);
    Bytes unmasked(135), allFlags(135), noFlags(135, 0xCC);
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(p.encode(unmasked.data(), 135, a));
    const OstrelParamsMask all = maskOf(true);
    ASSERT_TRUE(p.encode(allFlags.data(), 135, b, &all));
    ASSERT_EQ(b, 135);
    // A mask never sets the six unused bits of byte 7; otherwise the messages agree.
    EXPECT_EQ(allFlags[7], 0xC0);
    EXPECT_EQ(unmasked[7], 0xFF);
    allFlags[7] = 0xFF;
    EXPECT_EQ(allFlags, unmasked);

    const OstrelParamsMask none = maskOf(false);
    ASSERT_TRUE(p.encode(noFlags.data(), 135, c, &none));
    EXPECT_EQ(c, 8);
    EXPECT_EQ(Bytes(noFlags.begin(), noFlags.begin() + 9), (Bytes{0x02, 0x01, 0x04, 0, 0, 0, 0, 0, 0xCC}));
}

// Encode wants room for all 135 bytes whatever the mask says: with no flags set the message would
// need 8, yet a capacity of 8 is refused. On refusal the size is set to 0 and the buffer isn't
// touched.
TEST(ParamsEncode, BufferBelowFullMessageIsRefusedUntouched) {
    const OstrelParams p;
    const OstrelParamsMask none = maskOf(false);
    for (const OstrelParamsMask* mask : {static_cast<const OstrelParamsMask*>(nullptr), &none}) {
        for (int capacity : {134, 8, 0, -1}) {
            Bytes out(135, 0xCC);
            int size = 77;
            EXPECT_FALSE(p.encode(out.data(), capacity, size, mask));
            EXPECT_EQ(size, 0);
            EXPECT_EQ(out, Bytes(135, 0xCC));
        }
    }
}

TEST(ParamsDecode, RoundTripRestoresEveryField) {
    std::mt19937 rng(1);
    for (int round = 0; round < 20; ++round) {
        OstrelParams source = distinctRecord(rng);
        source.rectAutoSize = round % 2 == 0;
        source.multipleThreads = round % 3 == 0;
        Bytes out(135);
        int size = 0;
        ASSERT_TRUE(source.encode(out.data(), 135, size));
        OstrelParams decoded;
        ASSERT_TRUE(decoded.decode(out.data(), size));
        expectSameRecord(decoded, source);
    }
}

TEST(ParamsDecode, HeaderOnlyZeroesWholeRecord) {
    const Bytes header = {0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    OstrelParams p;
    ASSERT_TRUE(p.decode(header.data(), 8));
    const OstrelParams zero = zeroRecord();
    expectSameRecord(p, zero);

    // The six unused bits of byte 7 and bytes after the last field are ignored.
    const Bytes noisy = {0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x12, 0x34};
    OstrelParams q;
    ASSERT_TRUE(q.decode(noisy.data(), 10));
    expectSameRecord(q, zero);
}

TEST(ParamsDecode, BooleanIsTrueForAnyNonZeroByte) {
    // 0x70 in byte 6 marks fields 26 to 28, the three booleans, whose bytes are 2, 0 and 255.
    Bytes msg = {0x02, 0x01, 0x04, 0x00, 0x00, 0x00, 0x70, 0x00, 0x02, 0x00, 0xFF};
    OstrelParams p;
    ASSERT_TRUE(p.decode(msg.data(), static_cast<int>(msg.size())));
    EXPECT_TRUE(p.rectAutoSize);
    EXPECT_FALSE(p.rectAutoPosition);
    EXPECT_TRUE(p.multipleThreads);
}

// Decode writes fields as it goes, so a false result can leave a record that mixes old and new
// values; a caller that needs all or nothing has to decode into a copy.
TEST(ParamsDecode, TruncatedFieldStopsAfterEarlierFieldsWereReplaced) {
    std::mt19937 rng(9);
    const OstrelParams source = distinctRecord(rng);
    Bytes full(135);
    int size = 0;
    ASSERT_TRUE(source.encode(full.data(), 135, size));

    OstrelParams target = distinctRecord(rng);
    const float keptCustom3 = target.custom3;
    // One byte short, so only custom3, at 131 to 134, is incomplete and keeps its old value.
    EXPECT_FALSE(target.decode(full.data(), 134));
    EXPECT_EQ(bitsOf(target.custom3), bitsOf(keptCustom3));
    target.custom3 = source.custom3;
    expectSameRecord(target, source);

    // Cut inside field 2: field 1 replaced, fields 2 to 34 kept.
    OstrelParams other = distinctRecord(rng);
    const OstrelParams before = other;
    // The mode fills bytes 8 to 11 and rectX needs 12 to 15, so 15 bytes end one short of it.
    EXPECT_FALSE(other.decode(full.data(), 15));
    EXPECT_EQ(other.mode, source.mode);
    other.mode = before.mode;
    expectSameRecord(other, before);
}

TEST(ParamsDecode, BadHeaderChangesNothing) {
    Bytes full(135);
    int size = 0;
    ASSERT_TRUE(OstrelParams().encode(full.data(), 135, size));
    // Each case overwrites one byte of a good message and passes a size. The size cases write back
    // the 0x02 that is already there, so the size is the only thing wrong.
    struct Case {
        const char* what;
        int at;
        uint8_t value;
        int size;
    } cases[] = {
        {"seven bytes", 0, 0x02, 7},   {"zero bytes", 0, 0x02, 0},        {"negative size", 0, 0x02, -4},
        {"minor 0x05", 2, 0x05, 135},  {"major 0x02", 1, 0x02, 135},      {"type command", 0, 0x00, 135},
        {"type change", 0, 0x01, 135}, {"type 0x03", 0, 0x03, 135},
    };
    std::mt19937 rng(2);
    for (const auto& c : cases) {
        Bytes msg = full;
        msg[c.at] = c.value;
        OstrelParams p = distinctRecord(rng);
        const OstrelParams before = p;
        EXPECT_FALSE(p.decode(msg.data(), c.size)) << c.what;
        SCOPED_TRACE(c.what);
        expectSameRecord(p, before);
    }
}

}  // namespace
