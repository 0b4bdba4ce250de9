/*
 * Checks the 256 x 256 grey images that LumoCore::getImage writes: type 0 shows the window image,
 * type 1 the object mask, type 2 the surface, and the other types tried here give black. The tests
 * set the search window size through EngineState, fill one of the engine's images with known
 * values, call getImage and compare the result with a picture built independently by the fixture.
 * The window size must be set first, since it is the row length of the engine's images. Two tests
 * cover the frame passed in: a fitting one keeps its buffer, any other tried is replaced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineState.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

using fixture::EngineState;

constexpr std::size_t kBytes = 256 * 256;

// The ASSERT at the end leaves only this helper, so a calling test carries on even after a null
// buffer.
void expectGrey256(const Frame& image) {
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 256u);
    EXPECT_EQ(image.fourcc, Fourcc::GRAY);
    EXPECT_EQ(image.size, kBytes);
    ASSERT_NE(image.data, nullptr);
}

std::vector<uint8_t> bytesOf(const Frame& image) { return std::vector<uint8_t>(image.data, image.data + image.size); }

class DiagnosticImages : public ::testing::Test {
protected:
    // Changes only the two sizes in the engine's record; the images keep their old contents, so a
    // test fills them for the new size itself.
    void setWindow(int sw, int sh) {
        EngineState::record(core).searchWindowWidth = sw;
        EngineState::record(core).searchWindowHeight = sh;
    }

    // The engine image scattered into the top-left corner of a zero 256 x 256 image.
    template <typename Pixel>
    std::vector<uint8_t> expected(Pixel pixel) const {
        std::vector<uint8_t> out(kBytes, 0);
        const int sw = EngineState::record(core).searchWindowWidth;
        const int sh = EngineState::record(core).searchWindowHeight;
        for (int r = 0; r < sh; ++r) {
            // The engine packs rows at the window width, the output at 256. With a 128 wide
            // window, row 1 column 0 is engine element 128 but output byte 256.
            for (int c = 0; c < sw; ++c) out[r * 256 + c] = pixel(r * sw + c);
        }
        return out;
    }

    LumoCore core;
};

TEST_F(DiagnosticImages, AnyFrameThatIsNotA256GreyImageIsReplaced) {
    Frame empty;
    core.getImage(0, empty);
    expectGrey256(empty);
    EXPECT_TRUE(empty.ownsData);

    Frame colour(640, 480, Fourcc::BGR3, 0, nullptr);
    core.getImage(1, colour);
    expectGrey256(colour);
    EXPECT_TRUE(colour.ownsData);

    Frame wrongFormat(256, 256, Fourcc::YUV3, 0, nullptr);
    core.getImage(2, wrongFormat);
    expectGrey256(wrongFormat);

    Frame wrongHeight(256, 255, Fourcc::GRAY, 0, nullptr);
    core.getImage(2, wrongHeight);
    expectGrey256(wrongHeight);

    // Holding one byte too few.
    Frame shortFrame(256, 256, Fourcc::GRAY, 0, nullptr);
    // Only the claimed size drops, to 65535; the buffer behind it still has all 65536 bytes. The
    // claim alone must be enough to reject the frame.
    shortFrame.size = kBytes - 1;
    core.getImage(0, shortFrame);
    expectGrey256(shortFrame);

    // Claiming the bytes without a buffer.
    Frame noBuffer;
    noBuffer.width = 256;
    noBuffer.height = 256;
    noBuffer.fourcc = Fourcc::GRAY;
    noBuffer.size = kBytes;
    core.getImage(0, noBuffer);
    expectGrey256(noBuffer);
    EXPECT_TRUE(noBuffer.ownsData);
}

TEST_F(DiagnosticImages, AMatchingFrameIsReusedOwnedOrBorrowed) {
    Frame owned(256, 256, Fourcc::GRAY, 0, nullptr);
    // A nonzero fill, so that bytes left over from before the call would show up against the
    // expected black.
    for (std::size_t i = 0; i < kBytes; ++i) owned.data[i] = 0x5A;
    uint8_t* const buffer = owned.data;
    core.getImage(3, owned);
    EXPECT_EQ(owned.data, buffer);
    EXPECT_TRUE(owned.ownsData);
    EXPECT_EQ(bytesOf(owned), std::vector<uint8_t>(kBytes, 0));

    Frame source(256, 256, Fourcc::GRAY, 0, nullptr);
    Frame view;
    // The view borrows the buffer of source, so what getImage writes through the view is read back
    // from source below.
    source.cloneTo(view);
    for (std::size_t i = 0; i < kBytes; ++i) source.data[i] = 0x77;
    setWindow(128, 128);
    for (int i = 0; i < 128 * 128; ++i) EngineState::maskModel(core).images().windowImage.get()[i] = 9;
    core.getImage(0, view);
    EXPECT_EQ(view.data, source.data);
    EXPECT_FALSE(view.ownsData);
    EXPECT_EQ(source.data[0], 9);
    // Column 128 of row 0 is the first pixel right of the window: it must have gone from 0x77 to
    // 0.
    EXPECT_EQ(source.data[128], 0);

    // A larger buffer: its whole `size` is cleared.
    std::vector<uint8_t> big(kBytes + 100, 0xEE);
    Frame hand;
    hand.width = 256;
    hand.height = 256;
    hand.fourcc = Fourcc::GRAY;
    // 65636 bytes, more than the image needs. A size above kBytes still counts as a match, so the
    // buffer is kept.
    hand.size = static_cast<uint32_t>(big.size());
    hand.data = big.data();
    core.getImage(-1, hand);
    EXPECT_EQ(hand.data, big.data());
    EXPECT_EQ(big, std::vector<uint8_t>(big.size(), 0));
}

TEST_F(DiagnosticImages, WindowImageFillsOnlyTheWindowCorner) {
    // The two oblong windows would expose a swap of width and height, or a wrong row length, which
    // square ones can hide.
    const std::pair<int, int> windows[] = {{128, 128}, {256, 256}, {128, 256}, {256, 128}};
    for (const auto& w : windows) {
        setWindow(w.first, w.second);
        // The values run from 1 to 251, so no window pixel looks like the black around it. Since
        // 251 divides neither 128 nor 256, neighbouring rows differ: in a 128 wide window row 0
        // starts at 1 and row 1 at 129.
        for (int i = 0; i < w.first * w.second; ++i)
            EngineState::maskModel(core).images().windowImage.get()[i] = static_cast<uint8_t>(1 + i % 251);
        Frame image;
        core.getImage(0, image);
        expectGrey256(image);
        EXPECT_EQ(bytesOf(image),
                  expected([this](int i) { return EngineState::maskModel(core).images().windowImage.get()[i]; }))
            << w.first << " x " << w.second;
    }
}

TEST_F(DiagnosticImages, MaskIsWhiteExactlyWherePositive) {
    setWindow(128, 128);
    // Entries 3 to 5 are the positive ones. 1e-30f shows that the test is strictly above zero,
    // without a tolerance, and -0.0f must count as zero.
    const float values[] = {0.0f, -0.0f, -1.0f, 1e-30f, 0.5f, 1.0f};
    for (int i = 0; i < 128 * 128; ++i) EngineState::maskModel(core).images().objectMask.get()[i] = values[i % 6];
    Frame image;
    core.getImage(1, image);
    EXPECT_EQ(bytesOf(image), expected([](int i) -> uint8_t { return i % 6 >= 3 ? 255 : 0; }));

    setWindow(256, 256);
    core.reset();
    // The image still holds the white pixels of the previous call, so black here needs both a mask
    // cleared by reset and a frame that is fully rewritten.
    core.getImage(1, image);
    EXPECT_EQ(bytesOf(image), std::vector<uint8_t>(kBytes, 0));
}

TEST_F(DiagnosticImages, SurfaceIsScaledBetweenItsBoundsOfAtMostOneHundredThousandAndAtLeastZero) {
    setWindow(256, 128);
    const int n = 256 * 128;
    Frame image;

    // With all zeros the minimum and maximum are both 0; the empty range has to give black rather
    // than a division by zero.
    for (int i = 0; i < n; ++i) EngineState::surface(core).values[i] = 0.0f;
    core.getImage(2, image);
    EXPECT_EQ(bytesOf(image), std::vector<uint8_t>(kBytes, 0));

    // Random values: the minimum maps to 0, the maximum to 255, the rest by the formula.
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> value(-3.0f, 40.0f);
    // The starting values are part of the expected result: they cap the minimum at 100000 and keep
    // the maximum from falling below 0.
    float lo = 100000.0f;
    float hi = 0.0f;
    for (int i = 0; i < n; ++i) {
        EngineState::surface(core).values[i] = value(random);
        lo = std::min(lo, EngineState::surface(core).values[i]);
        hi = std::max(hi, EngineState::surface(core).values[i]);
    }
    core.getImage(2, image);
    const std::vector<uint8_t> scaled = expected([&](int i) {
        // The order of the float operations matters, because the bytes are compared exactly after
        // truncation and another order could round to a different integer.
        return static_cast<uint8_t>(static_cast<int>((EngineState::surface(core).values[i] - lo) * 255.0f / (hi - lo)));
    });
    EXPECT_EQ(bytesOf(image), scaled);
    int darkest = 255;
    int brightest = 0;
    // Only the 128 window rows are searched; the black rows below would make the darkest value 0
    // whatever the scaling did.
    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 256; ++c) {
            darkest = std::min<int>(darkest, image.data[r * 256 + c]);
            brightest = std::max<int>(brightest, image.data[r * 256 + c]);
        }
    }
    EXPECT_EQ(darkest, 0);
    EXPECT_EQ(brightest, 255);
    for (int r = 128; r < 256; ++r) ASSERT_EQ(image.data[r * 256 + 5], 0);

    // All negative: hi stays 0, so the largest value maps below 255.
    for (int i = 0; i < n; ++i) EngineState::surface(core).values[i] = -1.0f - static_cast<float>(i % 5);
    core.getImage(2, image);
    EXPECT_EQ(image.data[0], 204);  // (-1 - -5) * 255 / 5
    EXPECT_EQ(image.data[4], 0);

    // Constant and positive: hi equals lo, black. Constant above 100000: lo stays 100000.
    for (int i = 0; i < n; ++i) EngineState::surface(core).values[i] = 7.0f;
    core.getImage(2, image);
    EXPECT_EQ(bytesOf(image), std::vector<uint8_t>(kBytes, 0));
    // The minimum stays at 100000 and the maximum becomes 200000, so each window pixel is 100000 *
    // 255 / 100000 = 255.
    for (int i = 0; i < n; ++i) EngineState::surface(core).values[i] = 200000.0f;
    core.getImage(2, image);
    EXPECT_EQ(bytesOf(image), expected([](int) -> uint8_t { return 255; }));
}

TEST_F(DiagnosticImages, UnknownTypesGiveBlack) {
    setWindow(256, 256);
    // With the window image at 200 and the frame at 1, both a fallback to type 0 and a frame left
    // untouched would differ from black.
    for (int i = 0; i < 256 * 256; ++i) EngineState::maskModel(core).images().windowImage.get()[i] = 200;
    for (int type : {3, -1, 1000}) {
        Frame image(256, 256, Fourcc::GRAY, 0, nullptr);
        for (std::size_t i = 0; i < kBytes; ++i) image.data[i] = 1;
        core.getImage(type, image);
        EXPECT_EQ(bytesOf(image), std::vector<uint8_t>(kBytes, 0)) << "type " << type;
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
