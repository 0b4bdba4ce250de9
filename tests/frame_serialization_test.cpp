/*
 * Pins the byte format of a serialised frame and what deserialize does to the frame that receives
 * it. Messages are built by hand, independently of Frame::serialize, so an error shared by writer
 * and reader cannot hide; the round trip at the end joins the two. The tests follow one buffer
 * through its possible fates: reused when the shape stays the same, replaced when it changes, or
 * dropped. Where a message is refused as malformed, a snapshot taken beforehand proves that the
 * receiving frame was not touched. Frames made with cloneTo borrow another frame's buffer, so
 * several tests also check who owns the memory and who sees the writes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/Frame.h"

namespace {

using mq::video::Fourcc;
using mq::video::Frame;

// The low byte is 0x41, so with the low byte first the message carries the letters in reading
// order.
const Fourcc kUnlisted = static_cast<Fourcc>(0x44434241);  // "ABCD"

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// caller must leave four bytes from at onwards, as the index is not checked.
void putU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A message built byte by byte, independently of Frame::serialize.
std::vector<uint8_t> message(uint32_t width, uint32_t height, Fourcc fourcc, const std::vector<uint8_t>& payload,
                             int32_t tag1 = 0, int32_t tag2 = 0) {
    // The header is two version bytes and six 4-byte fields, 2 + 6 * 4 = 26 bytes, with the
    // payload right behind it. The size field is taken from the payload, so the two agree here;
    // tests that need a disagreement alter the bytes or pass another length.
    std::vector<uint8_t> out(26 + payload.size());
    out[0] = 0x05;
    out[1] = 0x00;
    putU32(out, 2, width);
    putU32(out, 6, height);
    putU32(out, 10, static_cast<uint32_t>(fourcc));
    putU32(out, 14, static_cast<uint32_t>(payload.size()));
    putU32(out, 18, static_cast<uint32_t>(tag1));
    putU32(out, 22, static_cast<uint32_t>(tag2));
    std::copy(payload.begin(), payload.end(), out.begin() + 26);
    return out;
}

// The same layout spelled out: version 5.0, width 2, height 2, the letters GRAY, payload size 4,
// two zero tags, then the four pixels, 30 bytes in all.
const std::vector<uint8_t> kGray2x2 = {0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                       0x47, 0x52, 0x41, 0x59, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};

// Keeps both the address of a frame's buffer and a copy of its bytes, so expectSame notices a
// replaced buffer as well as one that was overwritten in place. The address is only compared,
// never freed or read through.
struct Snapshot {
    explicit Snapshot(const Frame& f)
        : width(f.width), height(f.height), fourcc(f.fourcc), size(f.size), tag1(f.tag1), tag2(f.tag2),
          data(f.data), ownsData(f.ownsData), bytes(f.data, f.data + f.size) {}
    void expectSame(const Frame& f) const {
        EXPECT_EQ(f.width, width);
        EXPECT_EQ(f.height, height);
        EXPECT_EQ(f.fourcc, fourcc);
        EXPECT_EQ(f.size, size);
        EXPECT_EQ(f.tag1, tag1);
        EXPECT_EQ(f.tag2, tag2);
        EXPECT_EQ(f.data, data);
        EXPECT_EQ(f.ownsData, ownsData);
        EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.size), bytes);
    }
    uint32_t width, height;
    Fourcc fourcc;
    uint32_t size;
    int32_t tag1, tag2;
    const uint8_t* data;
    bool ownsData;
    std::vector<uint8_t> bytes;
};

TEST(FrameSerialize, GrayFrameGivesLiteralBytes) {
    const uint8_t pixels[4] = {1, 2, 3, 4};
    const Frame frame(2, 2, Fourcc::GRAY, 4, pixels);
    // The buffer is larger than the message and filled with 0xCC, so the check of byte 30 shows
    // that serialize stops at the end of the payload.
    std::vector<uint8_t> out(64, 0xCC);
    int size = -1;
    frame.serialize(out.data(), size);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 30), kGray2x2);
    EXPECT_EQ(out[30], 0xCC);
}

TEST(FrameSerialize, HeaderFieldsAreLittleEndian) {
    Frame frame(3, 1, Fourcc::JPEG, 2, nullptr);
    // A frame built without pixels still has a buffer to write to. Its size is set by hand so that
    // the payload is exactly the two bytes stored next.
    frame.size = 2;
    frame.data[0] = 0xAA;
    frame.data[1] = 0xBB;
    frame.tag1 = -2;
    frame.tag2 = 0x01020304;
    std::vector<uint8_t> out(28);
    int size = 0;
    frame.serialize(out.data(), size);
    ASSERT_EQ(size, 28);
    EXPECT_EQ(out, message(3, 1, Fourcc::JPEG, {0xAA, 0xBB}, -2, 0x01020304));
    // The tag -2 is 0xFFFFFFFE in two's complement, so its bytes are FE FF FF FF from offset 18.
    // The second tag starts at 22 with its lowest byte, 04.
    EXPECT_EQ(out[18], 0xFE);
    EXPECT_EQ(out[21], 0xFF);
    EXPECT_EQ(out[22], 0x04);
    EXPECT_EQ(out[25], 0x01);

    // A default frame gives just the header, with zero dimensions and YUV3 as its format.
    Frame empty;
    out.assign(26, 0xCC);
    empty.serialize(out.data(), size);
    EXPECT_EQ(size, 26);
    EXPECT_EQ(out, message(0, 0, Fourcc::YUV3, {}));
}

TEST(FrameDeserialize, GrayMessageIntoDefaultFrame) {
    Frame frame;
    ASSERT_TRUE(frame.deserialize(kGray2x2.data(), 30));
    EXPECT_EQ(frame.width, 2u);
    EXPECT_EQ(frame.height, 2u);
    EXPECT_EQ(frame.fourcc, Fourcc::GRAY);
    EXPECT_EQ(frame.size, 4u);
    EXPECT_TRUE(frame.ownsData);
    ASSERT_NE(frame.data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Each case pairs the bytes with the length passed to deserialize. The two are separate so that a
// full 30-byte message can be announced as shorter than it is.
TEST(FrameDeserialize, MalformedMessagesLeaveFrameUnchanged) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int size;
    };
    std::vector<Case> cases = {
        {"one byte short", kGray2x2, 29},
        {"header only", kGray2x2, 26},
        {"fewer than 26 bytes", kGray2x2, 25},
        {"zero size", kGray2x2, 0},
        {"negative size", kGray2x2, -1},
    };
    std::vector<uint8_t> longer = kGray2x2;
    // The extra byte is counted in the length, but the size field still says 4: 26 + 4 is not 31,
    // so a message with trailing bytes is refused too.
    longer.push_back(5);
    cases.push_back({"one byte long", longer, 31});
    std::vector<uint8_t> badMajor = kGray2x2;
    badMajor[0] = 0x06;
    cases.push_back({"major version", badMajor, 30});
    std::vector<uint8_t> badMinor = kGray2x2;
    badMinor[1] = 0x01;
    cases.push_back({"minor version", badMinor, 30});
    // Payload beyond the capacity of the message's own dimensions (2 x 2 GRAY holds 4 bytes).
    cases.push_back({"payload beyond new capacity", message(2, 2, Fourcc::GRAY, {1, 2, 3, 4, 5}), 31});
    cases.push_back({"payload on zero dimensions", message(0, 0, Fourcc::GRAY, {1}), 27});
    // 70000 x 70000 "RGB3" wraps to 1.8e9 in 32 bits: refused, nothing allocated.
    cases.push_back({"capacity beyond 32 bits", message(70000, 70000, Fourcc::RGB3, {}), 26});
    cases.push_back({"capacity beyond 32 bits, payload", message(70000, 70000, Fourcc::RGB3, {1, 2, 3}), 29});
    // An uncompressed payload shorter than its dimensions: no picture, and never a buffer sized
    // by the dimensions alone (the first claims 4 GiB with 27 bytes).
    cases.push_back({"4 GiB claimed by 27 bytes", message(65535, 65535, Fourcc::GRAY, {1}), 27});
    // YUYV takes two bytes per pixel, so these dimensions call for 32 MiB against a payload of one
    // byte.
    cases.push_back({"4096 x 4096 with one byte", message(4096, 4096, Fourcc::YUYV, {1}), 27});
    cases.push_back({"no payload for 2 x 2", message(2, 2, Fourcc::GRAY, {}), 26});
    // NV12 needs 4 luma bytes and 2 chroma bytes for 2 x 2, six in all; five cover the luma but
    // not the chroma.
    cases.push_back({"NV12 short of its chroma", message(2, 2, Fourcc::NV12, {1, 2, 3, 4, 5}), 31});
    // The receiving frame's own shape: its buffer would fit, the message is still short.
    cases.push_back({"same shape, short", message(3, 3, Fourcc::RGB3, std::vector<uint8_t>(26, 1)), 52});

    for (const auto& c : cases) {
        // Each case gets a fresh frame with recognisable contents, so damage done by one message
        // cannot be blamed on another.
        Frame frame(3, 3, Fourcc::RGB3, 0, nullptr);
        frame.data[0] = 42;
        frame.tag1 = 7;
        const Snapshot before(frame);
        EXPECT_FALSE(frame.deserialize(c.bytes.data(), c.size)) << c.what;
        SCOPED_TRACE(c.what);
        before.expectSame(frame);
    }

    Frame frame;
    const Snapshot before(frame);
    // A null pointer is refused even though the length given would suit a valid message.
    EXPECT_FALSE(frame.deserialize(nullptr, 30));
    before.expectSame(frame);
}

TEST(FrameDeserialize, SameShapeReusesOwnedOrBorrowedBuffer) {
    Frame frame;
    ASSERT_TRUE(frame.deserialize(kGray2x2.data(), 30));
    // The address is kept to tell reuse from a new allocation, which the contents alone would not
    // reveal.
    const uint8_t* buffer = frame.data;
    const auto second = message(2, 2, Fourcc::GRAY, {9, 8, 7, 6}, 5, 6);
    ASSERT_TRUE(frame.deserialize(second.data(), static_cast<int>(second.size())));
    EXPECT_EQ(frame.data, buffer);
    EXPECT_TRUE(frame.ownsData);
    EXPECT_EQ(frame.size, 4u);
    EXPECT_EQ(frame.tag1, 5);
    EXPECT_EQ(frame.tag2, 6);
    EXPECT_EQ(frame.data[0], 9);
    EXPECT_EQ(frame.data[1], 8);

    Frame view;
    // The view points at the buffer of frame without owning it. A message of the same shape is
    // therefore written through to frame, which must outlive the view's use of that memory.
    frame.cloneTo(view);
    const auto third = message(2, 2, Fourcc::GRAY, {7, 7, 7, 7});
    ASSERT_TRUE(view.deserialize(third.data(), static_cast<int>(third.size())));
    EXPECT_EQ(view.data, buffer);
    EXPECT_FALSE(view.ownsData);
    EXPECT_EQ(frame.data[3], 7);  // written into the borrowed buffer

    // Still within the shape's capacity: a 5-byte payload does not fit 2 x 2 GRAY.
    const auto tooLong = message(2, 2, Fourcc::GRAY, {1, 2, 3, 4, 5});
    const Snapshot before(view);
    EXPECT_FALSE(view.deserialize(tooLong.data(), static_cast<int>(tooLong.size())));
    before.expectSame(view);
}

// A borrowed buffer must be neither freed nor overwritten when the shape changes. The view goes
// from 4 x 4 GRAY to 3 x 2 YUYV, 3 * 2 * 2 = 12 bytes, and gets memory of its own, while the
// owner's first pixel stays 33.
TEST(FrameDeserialize, NewShapeLeavesBorrowedBufferToItsOwner) {
    Frame owner(4, 4, Fourcc::GRAY, 0, nullptr);
    owner.data[0] = 33;
    Frame view;
    owner.cloneTo(view);
    const auto msg = message(3, 2, Fourcc::YUYV, std::vector<uint8_t>(12, 1));
    ASSERT_TRUE(view.deserialize(msg.data(), static_cast<int>(msg.size())));
    EXPECT_TRUE(view.ownsData);
    EXPECT_NE(view.data, owner.data);
    EXPECT_EQ(owner.data[0], 33);
    EXPECT_EQ(view.size, 12u);
}

// A compressed payload may be shorter than the capacity its dimensions give, unlike an
// uncompressed one. For 4 x 4 JPEG the limit is 64 bytes: 10 and 64 are accepted, 65 is refused.
TEST(FrameDeserialize, CompressedPayloadShorterThanCapacity) {
    Frame frame;
    const auto msg = message(4, 4, Fourcc::JPEG, std::vector<uint8_t>(10, 0x5A));
    ASSERT_TRUE(frame.deserialize(msg.data(), static_cast<int>(msg.size())));
    EXPECT_EQ(frame.size, 10u);
    EXPECT_TRUE(frame.ownsData);
    // The buffer has the full capacity of 64 bytes: a later full-size payload reuses it.
    const uint8_t* buffer = frame.data;
    const auto full = message(4, 4, Fourcc::JPEG, std::vector<uint8_t>(64, 0x11));
    ASSERT_TRUE(frame.deserialize(full.data(), static_cast<int>(full.size())));
    EXPECT_EQ(frame.data, buffer);
    EXPECT_EQ(frame.data[63], 0x11);
    const auto over = message(4, 4, Fourcc::JPEG, std::vector<uint8_t>(65, 0x22));
    EXPECT_FALSE(frame.deserialize(over.data(), static_cast<int>(over.size())));
    EXPECT_EQ(frame.size, 64u);
    EXPECT_EQ(frame.data[0], 0x11);
}

// Zero dimensions with no payload make a valid message: the old 5 x 5 buffer is let go and the
// tags are still taken over.
TEST(FrameDeserialize, EmptyFrameMessageGivesFrameWithoutBuffer) {
    Frame frame(5, 5, Fourcc::GRAY, 0, nullptr);
    const auto msg = message(0, 0, Fourcc::GRAY, {}, 3, 4);
    ASSERT_TRUE(frame.deserialize(msg.data(), 26));
    EXPECT_EQ(frame.width, 0u);
    EXPECT_EQ(frame.height, 0u);
    EXPECT_EQ(frame.size, 0u);
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_FALSE(frame.ownsData);
    EXPECT_EQ(frame.tag1, 3);
    EXPECT_EQ(frame.tag2, 4);
}

// Unlike a malformed message, this failure does change the frame: it takes the new dimensions and
// format and loses its buffer, while its tag keeps the old value. A caller must not read false as
// a sign that the frame is as it was.
TEST(FrameDeserialize, UnlistedFormatFailsAndDropsBuffer) {
    Frame frame(4, 4, Fourcc::GRAY, 0, nullptr);
    frame.tag1 = 8;
    const auto msg = message(6, 5, kUnlisted, {1, 2, 3}, 1, 1);
    EXPECT_FALSE(frame.deserialize(msg.data(), static_cast<int>(msg.size())));
    EXPECT_EQ(frame.width, 6u);
    EXPECT_EQ(frame.height, 5u);
    EXPECT_EQ(frame.fourcc, kUnlisted);
    EXPECT_EQ(frame.size, 0u);
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_FALSE(frame.ownsData);
    EXPECT_EQ(frame.tag1, 8);

    // Now of that shape: an empty payload of the same shape is accepted, a non-empty one has
    // no buffer to go into.
    EXPECT_FALSE(frame.deserialize(msg.data(), static_cast<int>(msg.size())));
    EXPECT_EQ(frame.data, nullptr);
    const auto empty = message(6, 5, kUnlisted, {}, 2, 2);
    EXPECT_TRUE(frame.deserialize(empty.data(), 26));
    EXPECT_EQ(frame.tag1, 2);
    EXPECT_EQ(frame.size, 0u);
}

// A frame of an unlisted format may hold an older buffer that is smaller than its dimensions
// suggest: a message of that same shape is copied only if it fits the bytes the frame holds.
TEST(FrameDeserialize, UnlistedShapeWithOldBufferStaysInsideIt) {
    Frame frame(2, 2, Fourcc::GRAY, 0, nullptr);
    Frame unlisted;
    unlisted.width = 100;
    unlisted.height = 100;
    unlisted.fourcc = kUnlisted;
    frame = unlisted;  // keeps its 4-byte buffer and size 4
    ASSERT_EQ(frame.size, 4u);
    const uint8_t* buffer = frame.data;

    Frame view;
    frame.cloneTo(view);
    // 5000 bytes would be plausible for 100 x 100 pixels, but the buffer holds 4. The frame's size
    // has to be the limit here, because the format gives no capacity to check against.
    const auto big = message(100, 100, kUnlisted, std::vector<uint8_t>(5000, 1));
    const Snapshot before(view);
    EXPECT_FALSE(view.deserialize(big.data(), static_cast<int>(big.size())));
    before.expectSame(view);
    EXPECT_FALSE(frame.deserialize(big.data(), static_cast<int>(big.size())));
    EXPECT_EQ(frame.size, 4u);

    // Three bytes fit into the four held, so the message is accepted and written through the view
    // into the buffer that frame owns.
    const auto fits = message(100, 100, kUnlisted, {9, 9, 9}, 1, 2);
    ASSERT_TRUE(view.deserialize(fits.data(), static_cast<int>(fits.size())));
    EXPECT_EQ(view.data, buffer);
    EXPECT_EQ(frame.data[2], 9);
}

TEST(FrameDeserialize, RoundTripOfEveryListedFormat) {
    const Fourcc formats[] = {Fourcc::NV12, Fourcc::NV21, Fourcc::YU12, Fourcc::YV12, Fourcc::RGB3,
                              Fourcc::BGR3, Fourcc::YUV3, Fourcc::YUYV, Fourcc::UYVY, Fourcc::GRAY,
                              Fourcc::H264, Fourcc::HEVC, Fourcc::JPEG};
    Frame target;  // reused: every format changes the shape, so every message allocates anew
    for (const Fourcc fourcc : formats) {
        Frame source(6, 4, fourcc, 0, nullptr);
        // Since 13 is odd, the pattern runs through all 256 byte values before it repeats, so
        // shifted or swapped bytes show up. At i = 20 the value 261 is cut to 5.
        for (uint32_t i = 0; i < source.size; ++i) source.data[i] = static_cast<uint8_t>(i * 13 + 1);
        // A negative tag and the largest positive one show that the sign and all 32 bits survive
        // the trip.
        source.tag1 = -123456;
        source.tag2 = 2147483647;
        std::vector<uint8_t> out(26 + source.size);
        int size = 0;
        source.serialize(out.data(), size);
        ASSERT_EQ(size, static_cast<int>(out.size()));
        ASSERT_TRUE(target.deserialize(out.data(), size));
        EXPECT_TRUE(target == source) << static_cast<uint32_t>(fourcc);
    }
}

}  // namespace
