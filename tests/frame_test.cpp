/*
 * Checks how a video frame sizes, fills, copies, shares, compares and releases its pixel buffer.
 * Width, height and format give the capacity, while size counts the valid bytes and may be
 * smaller; ownsData tells whether the buffer belongs to the frame or is borrowed. Tests of
 * copying, assignment and comparison often start from a seeded byte pattern, or set the public
 * fields by hand to reach states the constructors don't give. One shared helper checks frames
 * without a buffer, another looks for stray bytes behind the valid ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/Frame.h"

namespace {

using mq::video::Fourcc;
using mq::video::Frame;

// Has no capacity rule in Frame, so it drives the paths where no buffer size can be worked out.
const Fourcc kUnlisted = static_cast<Fourcc>(0x44434241);  // "ABCD"

// The range is half-open: from = 5, to = 210 checks bytes 5 to 209. An empty range gives true
// without reading data.
bool allZero(const uint8_t* data, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

// The tags are left out on purpose of the check: a copy can end up empty and still carry its
// source's tags, so callers test those themselves.
void expectEmpty(const Frame& frame, Fourcc fourcc) {
    EXPECT_EQ(frame.width, 0u);
    EXPECT_EQ(frame.height, 0u);
    EXPECT_EQ(frame.fourcc, fourcc);
    EXPECT_EQ(frame.size, 0u);
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_FALSE(frame.ownsData);
}

TEST(FrameFormat, FourccValuesAreTheirLettersFirstLetterLowest) {
    const struct {
        Fourcc fourcc;
        const char* letters;
    } cases[] = {{Fourcc::NV12, "NV12"}, {Fourcc::NV21, "NV21"}, {Fourcc::YU12, "YU12"}, {Fourcc::YV12, "YV12"},
                 {Fourcc::RGB3, "RGB3"}, {Fourcc::BGR3, "BGR3"}, {Fourcc::YUV3, "YUV3"}, {Fourcc::YUYV, "YUYV"},
                 {Fourcc::UYVY, "UYVY"}, {Fourcc::GRAY, "GRAY"}, {Fourcc::H264, "H264"}, {Fourcc::HEVC, "HEVC"},
                 {Fourcc::JPEG, "JPEG"}};
    for (const auto& c : cases) {
        // Each letter goes through uint8_t first, so a signed char can't spread its sign bit, and
        // is widened before the shift, so << 24 stays unsigned. "GRAY" gives 0x47 | 0x52 << 8 |
        // 0x41 << 16 | 0x59 << 24 = 0x59415247.
        const uint32_t expected = static_cast<uint32_t>(static_cast<uint8_t>(c.letters[0])) |
                                  static_cast<uint32_t>(static_cast<uint8_t>(c.letters[1])) << 8 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(c.letters[2])) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(c.letters[3])) << 24;
        EXPECT_EQ(static_cast<uint32_t>(c.fourcc), expected) << c.letters;
    }
}

TEST(FrameConstruction, CapacityOfEveryListedFormat) {
    // The odd height shows the rounding of the 4:2:0 formats: 10 x (7 + 7 / 2) = 10 x 10 = 100,
    // with the half rounded down. The packed formats take 3 or 2 bytes per pixel, GRAY one, and
    // the compressed ones get 4 bytes per pixel as room, 280 here.
    const struct {
        uint32_t width, height;
        Fourcc fourcc;
        uint32_t capacity;
    } cases[] = {
        {10, 7, Fourcc::NV12, 100}, {10, 7, Fourcc::NV21, 100}, {10, 7, Fourcc::YU12, 100},
        {10, 7, Fourcc::YV12, 100}, {10, 7, Fourcc::RGB3, 210}, {10, 7, Fourcc::BGR3, 210},
        {10, 7, Fourcc::YUV3, 210}, {10, 7, Fourcc::YUYV, 140}, {10, 7, Fourcc::UYVY, 140},
        {10, 7, Fourcc::GRAY, 70},  {10, 7, Fourcc::H264, 280}, {10, 7, Fourcc::HEVC, 280},
        {10, 7, Fourcc::JPEG, 280}, {4, 7, Fourcc::NV12, 40},   {640, 640, Fourcc::YUV3, 1228800},
    };
    for (const auto& c : cases) {
        Frame frame(c.width, c.height, c.fourcc, 0, nullptr);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << static_cast<uint32_t>(c.fourcc));
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.fourcc, c.fourcc);
        // Without a source the whole zeroed buffer counts as valid, so size equals the capacity.
        EXPECT_EQ(frame.size, c.capacity);
        // Must stop the test on null, because allZero reads through the pointer below.
        ASSERT_NE(frame.data, nullptr);
        EXPECT_TRUE(frame.ownsData);
        EXPECT_EQ(frame.tag1, 0);
        EXPECT_EQ(frame.tag2, 0);
        EXPECT_TRUE(allZero(frame.data, 0, c.capacity));
    }
}

TEST(FrameConstruction, DefaultFrameIsEmptyYuv3) {
    Frame frame;
    expectEmpty(frame, Fourcc::YUV3);
    EXPECT_EQ(frame.tag1, 0);
    EXPECT_EQ(frame.tag2, 0);
    EXPECT_EQ(Frame::getVersion(), "5.0.6");
}

// A zero width or height keeps the requested format, unlike an unlisted format or an overflowing
// capacity, which both fall back to YUV3. A source passed along is ignored.
TEST(FrameConstruction, ZeroDimensionGivesBufferlessFrameOfThatFormat) {
    const uint8_t source[4] = {1, 2, 3, 4};
    expectEmpty(Frame(0, 7, Fourcc::RGB3, 0, nullptr), Fourcc::RGB3);
    expectEmpty(Frame(9, 0, Fourcc::GRAY, 4, source), Fourcc::GRAY);
    expectEmpty(Frame(0, 0, Fourcc::JPEG, 0, nullptr), Fourcc::JPEG);
}

TEST(FrameConstruction, UnlistedFormatGivesDefaultFrame) {
    const uint8_t source[4] = {1, 2, 3, 4};
    expectEmpty(Frame(10, 7, kUnlisted, 0, nullptr), Fourcc::YUV3);
    // A source with a plausible size doesn't help: without a capacity rule the dimensions are
    // dropped too.
    expectEmpty(Frame(10, 7, static_cast<Fourcc>(0), 4, source), Fourcc::YUV3);
}

// Capacities are 32-bit: larger dimensions must not allocate a wrapped-around, too small buffer.
TEST(FrameConstruction, CapacityBeyond32BitsGivesDefaultFrame) {
    const struct {
        uint32_t width, height;
        Fourcc fourcc;
    } cases[] = {
        {70000, 70000, Fourcc::RGB3},          // 14.7e9 bytes, wraps to about 1.8e9
        {65536, 65536, Fourcc::GRAY},          // exactly 2^32
        {65536, 43691, Fourcc::NV12},          // w x h fits, w x (h + h / 2) is 2^32
        {32768, 32768, Fourcc::JPEG},          // w x h x 4 is 2^32, wraps to 0
        {UINT32_MAX, UINT32_MAX, Fourcc::H264} // the largest dimensions
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The fallback is the whole default frame, so the requested dimensions and format are
        // gone; a caller can recognise the failure by the null data.
        expectEmpty(Frame(c.width, c.height, c.fourcc, 0, nullptr), Fourcc::YUV3);
    }
}

TEST(FrameConstruction, SourceBytesCopiedOnlyWhenTheyFit) {
    std::vector<uint8_t> source(300);
    // Bytes 0 to 209 become 1 to 210, none of them zero, so a single byte copied by mistake shows
    // up in the allZero checks below.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);

    Frame partial(10, 7, Fourcc::RGB3, 5, source.data());
    EXPECT_EQ(partial.size, 5u);
    ASSERT_TRUE(partial.ownsData);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(partial.data[i], i + 1);
    // The buffer has the full capacity of 10 x 7 x 3 = 210 bytes even though only 5 are valid, and
    // the rest is zeroed.
    EXPECT_TRUE(allZero(partial.data, 5, 210));

    Frame exact(10, 7, Fourcc::RGB3, 210, source.data());
    EXPECT_EQ(exact.size, 210u);
    EXPECT_EQ(exact.data[209], 210);

    // A source longer than the capacity is refused as a whole, not cut to 210 bytes; size still
    // reports the full, zeroed buffer.
    Frame tooLong(10, 7, Fourcc::RGB3, 300, source.data());
    EXPECT_EQ(tooLong.size, 210u);
    EXPECT_TRUE(allZero(tooLong.data, 0, 210));

    // A given source with size 0 means no valid bytes, whereas a null source means a full blank
    // frame.
    Frame none(10, 7, Fourcc::RGB3, 0, source.data());
    EXPECT_EQ(none.size, 0u);
    ASSERT_NE(none.data, nullptr);
    EXPECT_TRUE(allZero(none.data, 0, 210));

    // Without a source the size argument plays no part.
    Frame noSource(10, 7, Fourcc::RGB3, 5, nullptr);
    EXPECT_EQ(noSource.size, 210u);
}

// Fills the whole capacity with seed, seed + 7, seed + 14 and so on modulo 256. As 7 is odd,
// values repeat only after 256 bytes, so shifted or missing bytes are noticed. Different seeds
// also give different tags, which matters when frames are compared.
Frame patterned(uint32_t width, uint32_t height, Fourcc fourcc, uint8_t seed) {
    Frame frame(width, height, fourcc, 0, nullptr);
    for (uint32_t i = 0; i < frame.size; ++i) frame.data[i] = static_cast<uint8_t>(seed + i * 7);
    frame.tag1 = seed;
    frame.tag2 = -seed;
    return frame;
}

TEST(FrameCopy, CopyConstructorMakesDeepCopy) {
    Frame source = patterned(10, 7, Fourcc::YUYV, 3);
    Frame copy(source);
    EXPECT_TRUE(copy == source);
    EXPECT_TRUE(copy.ownsData);
    EXPECT_NE(copy.data, source.data);
    // Writing to the copy must leave the source alone; with a shared buffer the two would still
    // compare equal.
    copy.data[0] ^= 0xFF;
    EXPECT_TRUE(copy != source);
}

TEST(FrameCopy, CopyConstructorOfShortAndOversizedSources) {
    Frame shortSource = patterned(10, 7, Fourcc::GRAY, 5);
    // Only the valid count shrinks; the buffer still holds 70 patterned bytes. Byte 3 is 5 + 21 =
    // 26, so a zero there in the copy proves that copying stopped at size.
    shortSource.size = 3;
    Frame shortCopy(shortSource);
    EXPECT_EQ(shortCopy.size, 3u);
    EXPECT_EQ(shortCopy.data[2], shortSource.data[2]);
    EXPECT_TRUE(allZero(shortCopy.data, 3, 70));

    // A bufferless source claiming bytes: the size is taken, nothing is read.
    Frame claimed;
    claimed.width = 10;
    claimed.height = 7;
    claimed.fourcc = Fourcc::GRAY;
    claimed.size = 20;
    Frame claimedCopy(claimed);
    EXPECT_EQ(claimedCopy.size, 20u);
    ASSERT_TRUE(claimedCopy.ownsData);
    EXPECT_TRUE(allZero(claimedCopy.data, 0, 70));

    // A source whose size exceeds the capacity: nothing copied, size is the capacity.
    std::vector<uint8_t> big(500, 9);
    Frame oversized;
    oversized.width = 10;
    oversized.height = 7;
    oversized.fourcc = Fourcc::GRAY;
    oversized.size = 500;
    // ownsData is still false from the default constructor, so the frame doesn't free memory that
    // belongs to the vector.
    oversized.data = big.data();
    Frame oversizedCopy(oversized);
    EXPECT_EQ(oversizedCopy.size, 70u);
    EXPECT_TRUE(allZero(oversizedCopy.data, 0, 70));
}

// Copying is more lenient than constructing from arguments: the header survives an unlisted format
// and only the buffer is left out.
TEST(FrameCopy, CopyConstructorOfUnlistedFormatKeepsHeaderWithoutBuffer) {
    Frame source;
    source.width = 10;
    source.height = 7;
    source.fourcc = kUnlisted;
    source.tag1 = 11;
    source.tag2 = 12;
    Frame copy(source);
    EXPECT_EQ(copy.width, 10u);
    EXPECT_EQ(copy.height, 7u);
    EXPECT_EQ(copy.fourcc, kUnlisted);
    EXPECT_EQ(copy.tag1, 11);
    EXPECT_EQ(copy.tag2, 12);
    EXPECT_EQ(copy.size, 0u);
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_FALSE(copy.ownsData);
}

// Overflowing dimensions reset the header to the default in both copying and assigning, but the
// tags are still taken over.
TEST(FrameCopy, CopyOfOutOfRangeDimensionsIsEmpty) {
    Frame source;
    source.width = 70000;
    source.height = 70000;
    source.fourcc = Fourcc::RGB3;
    source.tag1 = 4;
    Frame copy(source);
    expectEmpty(copy, Fourcc::YUV3);
    EXPECT_EQ(copy.tag1, 4);

    // Starts with a 16-byte buffer, so the null data afterwards shows that assignment let it go.
    Frame target = patterned(4, 4, Fourcc::GRAY, 1);
    target = source;
    expectEmpty(target, Fourcc::YUV3);
    EXPECT_EQ(target.tag1, 4);
}

TEST(FrameAssignment, SameShapeReusesBuffer) {
    Frame target = patterned(10, 7, Fourcc::BGR3, 1);
    const uint8_t* buffer = target.data;
    Frame source = patterned(10, 7, Fourcc::BGR3, 2);
    // Leaves 100 of 210 bytes valid; the comparison below covers just those, as the reused
    // buffer's tail isn't promised to match.
    source.size = 100;
    target = source;
    EXPECT_EQ(target.data, buffer);
    EXPECT_TRUE(target.ownsData);
    EXPECT_TRUE(target == source);
    EXPECT_EQ(target.tag2, -2);
}

// Assigning to a view of the same shape writes through to the owner's pixels. Code that wants to
// detach a view can't do it with such an assignment.
TEST(FrameAssignment, SameShapeWritesIntoBorrowedBuffer) {
    Frame owner = patterned(8, 8, Fourcc::GRAY, 1);
    Frame view;
    owner.cloneTo(view);
    const Frame source = patterned(8, 8, Fourcc::GRAY, 9);
    view = source;
    EXPECT_FALSE(view.ownsData);
    EXPECT_EQ(view.data, owner.data);
    EXPECT_TRUE(view == source);
    EXPECT_EQ(std::vector<uint8_t>(owner.data, owner.data + 64), std::vector<uint8_t>(source.data, source.data + 64));
}

TEST(FrameAssignment, NewShapeAllocatesOwnBuffer) {
    Frame owner = patterned(8, 8, Fourcc::GRAY, 1);
    Frame view;
    owner.cloneTo(view);
    // 6 x 4 UYVY needs 48 bytes and would fit into the borrowed 64, yet a new shape still moves
    // the view to a buffer of its own.
    const Frame source = patterned(6, 4, Fourcc::UYVY, 3);
    view = source;
    EXPECT_TRUE(view.ownsData);
    EXPECT_NE(view.data, owner.data);
    EXPECT_TRUE(view == source);
    EXPECT_EQ(owner.data[0], 1);  // the former owner keeps its pixels

    Frame shortSource = patterned(6, 4, Fourcc::YUV3, 3);
    shortSource.size = 10;
    Frame target = patterned(2, 2, Fourcc::GRAY, 1);
    target = shortSource;
    EXPECT_EQ(target.size, 10u);
    // The new buffer holds 6 x 4 x 3 = 72 bytes, zeroed behind the 10 copied ones.
    EXPECT_TRUE(allZero(target.data, 10, 72));
}

TEST(FrameAssignment, EmptySourceReleasesLargeBuffer) {
    Frame target(640, 640, Fourcc::YUV3, 0, nullptr);
    target = Frame();
    expectEmpty(target, Fourcc::YUV3);
}

TEST(FrameAssignment, SelfAssignmentChangesNothing) {
    Frame frame = patterned(5, 5, Fourcc::RGB3, 4);
    const uint8_t* buffer = frame.data;
    const Frame& alias = frame;
    // Freeing or clearing before copying would destroy the only copy of the pixels here.
    frame = alias;
    EXPECT_EQ(frame.data, buffer);
    EXPECT_EQ(frame.size, 75u);
    EXPECT_EQ(frame.data[3], static_cast<uint8_t>(4 + 21));
}

// An unlisted format keeps the old buffer under new dimensions; a later copy of the same shape
// must stay within that buffer, not within what the dimensions would suggest.
TEST(FrameAssignment, UnlistedFormatKeepsOldBufferAndLaterCopiesStayInside) {
    Frame target = patterned(2, 2, Fourcc::GRAY, 1);
    const uint8_t* buffer = target.data;

    std::vector<uint8_t> large(10000, 0xAB);
    Frame unlisted;
    unlisted.width = 100;
    unlisted.height = 100;
    unlisted.fourcc = kUnlisted;
    unlisted.tag1 = 77;
    // The source has no data and size 0, yet the target keeps its 4 bytes and its size, because no
    // new capacity can be worked out.
    target = unlisted;
    EXPECT_EQ(target.width, 100u);
    EXPECT_EQ(target.height, 100u);
    EXPECT_EQ(target.fourcc, kUnlisted);
    EXPECT_EQ(target.tag1, 77);
    EXPECT_EQ(target.data, buffer);
    EXPECT_TRUE(target.ownsData);
    EXPECT_EQ(target.size, 4u);

    unlisted.data = large.data();
    unlisted.size = 10000;
    target = unlisted;  // same shape: the copy is bounded by the 4 bytes the frame holds
    EXPECT_EQ(target.data, buffer);
    EXPECT_EQ(target.size, 4u);
    // Here an overlong source is cut to what fits, unlike in the constructor, which copies
    // nothing.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(target.data[i], 0xAB);

    unlisted.size = 2;
    target = unlisted;
    EXPECT_EQ(target.size, 2u);

    // Going back to a listed format gives a proper buffer again.
    const Frame listed = patterned(100, 100, Fourcc::GRAY, 6);
    // The 4-byte buffer can't hold 100 x 100 = 10000 bytes, so equality over the full size needs a
    // new allocation.
    target = listed;
    EXPECT_TRUE(target == listed);
}

TEST(FrameClone, ViewSharesPixelsAndNeverReleasesThem) {
    Frame owner = patterned(4, 4, Fourcc::RGB3, 2);
    {
        Frame view;
        owner.cloneTo(view);
        EXPECT_EQ(view.data, owner.data);
        EXPECT_FALSE(view.ownsData);
        EXPECT_TRUE(view == owner);
        view.data[7] = 0xEE;
        EXPECT_EQ(owner.data[7], 0xEE);
        // On a view, release just drops the pointer; the owner's buffer stays.
        view.release();
        EXPECT_EQ(view.data, nullptr);
    }
    {
        Frame view;
        owner.cloneTo(view);
    }
    // Still readable after one view was released and another was destroyed at the end of its
    // scope.
    EXPECT_EQ(owner.data[7], 0xEE);
    EXPECT_TRUE(owner.ownsData);

    // Cloning onto itself must not turn the owner into a view, or its buffer would have no owner
    // left.
    owner.cloneTo(owner);
    EXPECT_TRUE(owner.ownsData);
}

TEST(FrameCompare, FieldsAndBytesDecide) {
    const Frame base = patterned(6, 6, Fourcc::GRAY, 3);
    // Each change runs on a fresh deep copy, so base stays intact and every row tests one
    // difference alone. The 6 x 6 frame has 36 bytes, hence index 35 for the last.
    const struct {
        const char* what;
        void (*change)(Frame&);
        bool equal;
    } cases[] = {
        {"identical copy", [](Frame&) {}, true},
        {"width", [](Frame& f) { f.width = 4; }, false},
        {"height", [](Frame& f) { f.height = 4; }, false},
        {"fourcc", [](Frame& f) { f.fourcc = Fourcc::YUV3; }, false},
        {"tag1", [](Frame& f) { f.tag1 += 1; }, false},
        {"tag2", [](Frame& f) { f.tag2 += 1; }, false},
        {"size", [](Frame& f) { f.size -= 1; }, false},
        {"first byte", [](Frame& f) { f.data[0] ^= 1; }, false},
        {"last valid byte", [](Frame& f) { f.data[35] ^= 1; }, false},
    };
    for (const auto& c : cases) {
        Frame other(base);
        c.change(other);
        EXPECT_EQ(other == base, c.equal) << c.what;
        EXPECT_EQ(base == other, c.equal) << c.what;
        EXPECT_EQ(other != base, !c.equal) << c.what;
    }
}

TEST(FrameCompare, OnlyValidBytesOfEitherBufferCount) {
    Frame a = patterned(6, 6, Fourcc::GRAY, 3);
    Frame b = patterned(6, 6, Fourcc::GRAY, 3);
    a.size = 4;
    b.size = 4;
    b.data[10] ^= 0xFF;  // beyond the valid bytes
    EXPECT_TRUE(a == b);

    // With size 0 the buffers play no part.
    a.size = 0;
    // Seed 9 gives other pixels and other tags; the tags are aligned with a's so that only the
    // bytes differ.
    Frame c = patterned(6, 6, Fourcc::GRAY, 9);
    c.size = 0;
    c.tag1 = a.tag1;
    c.tag2 = a.tag2;
    EXPECT_TRUE(a == c);

    // Ownership plays no part: a view equals its owner, and differs from it once the owner
    // changes a header field.
    Frame owner = patterned(3, 3, Fourcc::RGB3, 5);
    Frame view;
    owner.cloneTo(view);
    EXPECT_TRUE(view == owner);
    EXPECT_FALSE(view != owner);
    // The view took its own copy of the header when cloned, so only pixel changes reach it, not
    // this one.
    owner.tag1 = 99;
    EXPECT_TRUE(view != owner);
}

TEST(FrameRelease, EmptiesFrameAndKeepsFormat) {
    Frame frame = patterned(4, 4, Fourcc::NV21, 1);
    frame.release();
    expectEmpty(frame, Fourcc::NV21);
    EXPECT_EQ(frame.tag1, 0);
    EXPECT_EQ(frame.tag2, 0);
    // A second release must do no harm, since the first already left data null.
    frame.release();
    expectEmpty(frame, Fourcc::NV21);
}

}  // namespace
