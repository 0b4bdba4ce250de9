// End to end on synthetic frames written straight into the ring: capture, correlation and the
// surface analysis run exactly as the processing cycle runs them, slot after slot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::EngineSetup;
using fixture::kFree;
using fixture::kLost;
using fixture::kTracking;
using fixture::makeEngine;
using mq::video::Fourcc;

constexpr int kSide = 40;       // the square, in pixels
constexpr int kTexel = 4;       // its texture is made of 4 x 4 blocks
constexpr int kStartX = 170;    // centre of the square in frame 0
constexpr int kStartY = 130;
constexpr int kLostLimit = 30;  // maxFramesInLostMode

struct Scene {
    int channels;
    Fourcc format;
    bool threads;
};

class EngineTracking : public ::testing::TestWithParam<Scene> {
protected:
    void SetUp() override {
        const Scene scene = GetParam();
        EngineSetup setup;
        setup.channels = scene.channels;
        setup.bufferSize = 4;
        setup.maxLostFrames = kLostLimit;
        core = makeEngine(setup);
        EngineState::record(*core).multipleThreads = scene.threads;
        EngineState::frameFourcc(*core) = scene.format;
        std::mt19937 random(31337);
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& texture : textures) {
            texture.resize((kSide / kTexel) * (kSide / kTexel));
            for (uint8_t& v : texture) v = static_cast<uint8_t>(byte(random));
        }
    }

    // The square covers columns cx - 20 .. cx + 19 and rows cy - 20 .. cy + 19 on a black
    // background; without it the frame is black.
    void drawFrame(int slot, bool square, int cx, int cy) {
        const int width = EngineState::record(*core).frameWidth;
        for (int c = 0; c < kChannels; ++c) {
            uint8_t* plane = EngineState::frameRing(*core).plane(c, slot);
            std::fill(plane, plane + width * EngineState::record(*core).frameHeight, uint8_t{0});
            if (!square) continue;
            for (int v = 0; v < kSide; ++v) {
                uint8_t* row = plane + (cy - kSide / 2 + v) * width + (cx - kSide / 2);
                for (int u = 0; u < kSide; ++u) row[u] = textures[c][(v / kTexel) * (kSide / kTexel) + u / kTexel];
            }
        }
    }

    // A new frame in the next ring slot, as the intake stores it.
    int storeFrame(bool square, int cx, int cy) {
        const int slot = (EngineState::record(*core).frameBufferIndex + 1) % EngineState::record(*core).frameBufferSize;
        drawFrame(slot, square, cx, cy);
        EngineState::record(*core).frameBufferIndex = slot;
        return slot;
    }

    // The catch-up loop: every slot after the tracked one up to the newest, while tracking.
    void trackPendingSlots() {
        while (EngineState::record(*core).trackingBufferIndex != EngineState::record(*core).frameBufferIndex &&
               EngineState::record(*core).mode != kFree) {
            int next = EngineState::record(*core).trackingBufferIndex + 1;
            if (next >= EngineState::record(*core).frameBufferSize) next = 0;
            EngineState::record(*core).trackingBufferIndex = next;
            core->calculateCorrelationSurface(EngineState::record(*core).searchWindowX,
                                              EngineState::record(*core).searchWindowY);
            core->analyzeCorrelationSurface();
        }
    }

    std::unique_ptr<LumoCore> core;
    std::vector<uint8_t> textures[kChannels];
};

TEST_P(EngineTracking, FollowsAMovingSquareAndDropsItAfterTheLostLimit) {
    storeFrame(true, kStartX, kStartY);
    core->capture(kStartX, kStartY, -1, false);
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);

    for (int frame = 1; frame <= 200; ++frame) {
        const int cx = kStartX + frame;
        const int cy = kStartY + frame;
        storeFrame(true, cx, cy);
        trackPendingSlots();
        ASSERT_EQ(EngineState::record(*core).mode, kTracking) << "frame " << frame;
        // The square's centre lies at (cx - 0.5, cy - 0.5).
        ASSERT_LE(std::fabs(EngineState::rectangle(*core).centerX - (cx - 0.5f)), 2.0f) << "frame " << frame;
        ASSERT_LE(std::fabs(EngineState::rectangle(*core).centerY - (cy - 0.5f)), 2.0f) << "frame " << frame;
        ASSERT_LE(std::abs(EngineState::record(*core).rectX - cx), 2) << "frame " << frame;
    }
    // One pixel per frame on each axis is what the filter reports once it has settled.
    EXPECT_NEAR(EngineState::record(*core).velX, 1.0f, 0.05f);
    EXPECT_NEAR(EngineState::record(*core).velY, 1.0f, 0.05f);

    const int rectX = EngineState::record(*core).rectX;
    const int rectY = EngineState::record(*core).rectY;
    for (int frame = 1; frame <= kLostLimit; ++frame) {
        storeFrame(false, 0, 0);
        trackPendingSlots();
        ASSERT_EQ(EngineState::record(*core).mode, kLost) << "frame " << frame << " without the square";
        EXPECT_EQ(EngineState::record(*core).lostModeFrameCounter, frame);
        EXPECT_EQ(EngineState::record(*core).rectX, rectX);
        EXPECT_EQ(EngineState::record(*core).rectY, rectY);
    }
    storeFrame(false, 0, 0);
    trackPendingSlots();
    EXPECT_EQ(EngineState::record(*core).mode, kFree);
}

TEST_P(EngineTracking, CatchesUpFromACaptureInAnOlderSlot) {
    // Slots 1, 2, 3, 0 receive frames 0 .. 3; the capture is made in frame 0 afterwards.
    int first = -1;
    for (int frame = 0; frame < 4; ++frame) {
        const int slot = storeFrame(true, kStartX + 2 * frame, kStartY - frame);
        if (frame == 0) first = slot;
    }
    core->capture(kStartX, kStartY, first, false);
    ASSERT_EQ(EngineState::record(*core).mode, kTracking);
    ASSERT_EQ(EngineState::record(*core).trackingBufferIndex, first);
    trackPendingSlots();
    EXPECT_EQ(EngineState::record(*core).mode, kTracking);
    EXPECT_EQ(EngineState::record(*core).trackingBufferIndex, EngineState::record(*core).frameBufferIndex);
    EXPECT_EQ(EngineState::record(*core).frameCounter, 3);
    EXPECT_LE(std::fabs(EngineState::rectangle(*core).centerX - (kStartX + 6 - 0.5f)), 2.0f);
    EXPECT_LE(std::fabs(EngineState::rectangle(*core).centerY - (kStartY - 3 - 0.5f)), 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Scenes, EngineTracking,
                         ::testing::Values(Scene{1, Fourcc::GRAY, false}, Scene{3, Fourcc::RGB3, true},
                                           Scene{2, Fourcc::YUV3, false}),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             return std::to_string(info.param.channels) + (info.param.threads ? "ChannelsThreads" : "Channels");
                         });

}  // namespace
}  // namespace ostrel
}  // namespace mq
