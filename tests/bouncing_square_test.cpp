#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "benchmark/BouncingSquare.h"

namespace {

using mq::benchmark::BouncingSquare;

constexpr int kSide = 640;
constexpr int kStride = kSide * 3;

/// The drawing of one frame as the benchmark describes it, written out plainly for a square
/// that lies inside the frame.
std::vector<uint8_t> referenceFrame(int x, int y, int s) {
    std::vector<uint8_t> image(static_cast<std::size_t>(kSide) * kStride,
                               static_cast<uint8_t>(std::rand() % 10 + 123));
    if (-s < s) {
        for (int r = y - s; r <= y + s - 1; ++r) {
            for (int c = x - s; c <= x + s - 1; ++c) {
                uint8_t* p = &image[static_cast<std::size_t>(r) * kStride + static_cast<std::size_t>(c) * 3];
                p[0] = static_cast<uint8_t>(std::rand() % 10 - 26);
                p[1] = static_cast<uint8_t>(std::rand() % 10 - 56);
                p[2] = static_cast<uint8_t>(std::rand() % 10 + 30);
            }
        }
    }
    return image;
}

std::vector<uint8_t> pixelsOf(const mq::video::Frame& frame) {
    return std::vector<uint8_t>(frame.data, frame.data + frame.size);
}

TEST(BouncingSquareTest, FrameIsTheYuv3FrameOfTheBenchmark) {
    BouncingSquare scene(128, 256);
    EXPECT_EQ(scene.frame().width, 640u);
    EXPECT_EQ(scene.frame().height, 640u);
    EXPECT_EQ(scene.frame().fourcc, mq::video::Fourcc::YUV3);
    EXPECT_EQ(scene.frame().size, 1228800u);
    EXPECT_EQ(scene.halfSide(), 32);
}

// The centre starts at the window size, takes one step before the first drawing and reverses
// on reaching either bound: for 128 256 it runs 257 .. 384, back to 256, and up again.
TEST(BouncingSquareTest, CentreBouncesBetweenTheWindowBounds) {
    BouncingSquare scene(128, 256);
    std::vector<int64_t> xs;
    for (int i = 0; i < 300; ++i) {
        scene.step();
        xs.push_back(scene.x());
        ASSERT_EQ(scene.x(), scene.y());
    }
    EXPECT_EQ(xs[0], 257);
    EXPECT_EQ(xs[127], 384);
    EXPECT_EQ(xs[128], 383);
    EXPECT_EQ(xs[255], 256);
    EXPECT_EQ(xs[256], 257);
    EXPECT_EQ(xs[299], 300);
}

struct DrawingCase {
    int rectangleSize;
    int searchWindowSize;
};

class BouncingSquareDrawingTest : public ::testing::TestWithParam<DrawingCase> {};

// Frame after frame the pixels, and the rand() values left for the next caller, are those of
// the plain drawing: the background value first, then three values per pixel in byte order,
// rows then columns ascending.
TEST_P(BouncingSquareDrawingTest, DrawsTheWrittenSequence) {
    const DrawingCase param = GetParam();
    BouncingSquare scene(param.rectangleSize, param.searchWindowSize);
    int x = param.searchWindowSize;
    int dx = 1;
    const int low = param.searchWindowSize;
    const int high = kSide - param.searchWindowSize;
    unsigned int seed = 1;
    for (int frame = 0; frame < 3; ++frame) {
        x += dx;
        if (x <= low || x >= high) dx = -dx;
        std::srand(seed);
        const std::vector<uint8_t> expected = referenceFrame(x, x, param.rectangleSize / 4);
        const int expectedNext = std::rand();

        std::srand(seed);
        scene.drawNextFrame();
        const int next = std::rand();
        ASSERT_EQ(scene.x(), x);
        ASSERT_EQ(pixelsOf(scene.frame()), expected) << "frame " << frame;
        EXPECT_EQ(next, expectedNext) << "frame " << frame;
        seed = static_cast<unsigned int>(next);
    }
}

INSTANTIATE_TEST_SUITE_P(PromptedAnswers, BouncingSquareDrawingTest,
                         ::testing::Values(DrawingCase{128, 256}, DrawingCase{64, 128}, DrawingCase{256, 128},
                                           DrawingCase{16, 256}, DrawingCase{3, 256}, DrawingCase{0, 128},
                                           DrawingCase{-20, 256}));

TEST(BouncingSquareTest, TinyRectangleDrawsOnlyTheBackground) {
    BouncingSquare scene(3, 256);
    BouncingSquare::restartRandomSequence();
    scene.drawNextFrame();
    const uint8_t background = scene.frame().data[0];
    EXPECT_GE(background, 123);
    EXPECT_LE(background, 132);
    for (uint32_t i = 0; i < scene.frame().size; ++i) {
        ASSERT_EQ(scene.frame().data[i], background) << i;
    }
}

// Answers beyond the prompted ranges put the square partly or wholly outside the frame: only
// the inside part is drawn, with its own rand() values, and nothing outside the buffer is
// touched (the sanitizer build checks the latter).
TEST(BouncingSquareTest, SquareIsClippedToTheFrame) {
    // Window 0: the centre starts at (1, 1); the square of half side 100 covers -99 .. 100.
    BouncingSquare scene(400, 0);
    std::srand(7);
    scene.drawNextFrame();
    const int after = std::rand();
    std::srand(7);
    const auto background = static_cast<uint8_t>(std::rand() % 10 + 123);
    std::vector<uint8_t> expected(static_cast<std::size_t>(kSide) * kStride, background);
    for (int r = 0; r <= 100; ++r) {
        for (int c = 0; c <= 100; ++c) {
            uint8_t* p = &expected[static_cast<std::size_t>(r) * kStride + static_cast<std::size_t>(c) * 3];
            p[0] = static_cast<uint8_t>(std::rand() % 10 - 26);
            p[1] = static_cast<uint8_t>(std::rand() % 10 - 56);
            p[2] = static_cast<uint8_t>(std::rand() % 10 + 30);
        }
    }
    EXPECT_EQ(std::rand(), after);
    EXPECT_EQ(pixelsOf(scene.frame()), expected);
}

// The centre and its bounds are kept in 64 bits: a window answer of INT_MAX puts the centre
// one past the int range after the first step. A window of 320 or more leaves no room between
// the bounds, and the centre then swings between the answer and one above it.
TEST(BouncingSquareTest, ExtremeAnswersStayInsideTheFrame) {
    struct ExtremeCase {
        int rectangleSize;
        int searchWindowSize;
        int64_t xAfterThreeFrames;
    };
    const ExtremeCase cases[] = {
        {INT_MAX, 256, 259},
        {INT_MIN, 256, 259},
        {1000000, INT_MAX, int64_t{INT_MAX} + 1},
        {1000000, INT_MIN, int64_t{INT_MIN} + 3},
        {256, 1000, 1001},
        {2000, -5000, -4997},
    };
    for (const ExtremeCase& c : cases) {
        BouncingSquare scene(c.rectangleSize, c.searchWindowSize);
        for (int frame = 0; frame < 3; ++frame) {
            scene.drawNextFrame();
        }
        EXPECT_EQ(scene.x(), c.xAfterThreeFrames) << c.rectangleSize << " " << c.searchWindowSize;
        EXPECT_EQ(scene.y(), c.xAfterThreeFrames) << c.rectangleSize << " " << c.searchWindowSize;
    }
}

}  // namespace
