#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "engine/intake/FrameRing.h"

namespace mq {
namespace ostrel {
namespace {

constexpr std::size_t kPlaneBytes = 64;

bool planeIs(const uint8_t* plane, std::size_t bytes, uint8_t value) {
    for (std::size_t i = 0; i < bytes; ++i) {
        if (plane[i] != value) return false;
    }
    return true;
}

/// Marks every plane of the ring with 7, so a ring made anew shows as zero-filled.
void mark(FrameRing& ring) {
    for (int c = 0; c < kChannels; ++c) {
        for (int32_t k = 0; k < ring.slots(); ++k) {
            uint8_t* plane = ring.plane(c, k);
            for (std::size_t i = 0; i < kPlaneBytes; ++i) plane[i] = 7;
        }
    }
}

TEST(FrameRing, AdvanceStepsInRingOrderOrRemakesTheRingAtSlotZero) {
    struct Case {
        const char* name;
        bool made;        // a ring of three slots exists before the call
        int32_t slot;     // the slot of the previous frame
        bool remake;
        int32_t slots;    // the length asked for
        int32_t expected;
        bool remade;      // the planes come back zero-filled, `slots` of them
    };
    const Case cases[] = {
        {"next slot", true, 0, false, 5, 1, false},
        {"last slot wraps", true, 2, false, 5, 0, false},
        {"slot beyond a shorter ring wraps", true, 7, false, 5, 0, false},
        {"remake asked", true, 1, true, 5, 0, true},
        {"empty ring is made", false, 1, false, 4, 0, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FrameRing ring;
        if (test.made) {
            ring.create(3, kPlaneBytes);
            mark(ring);
        }
        EXPECT_EQ(ring.advance(test.slot, test.remake, test.slots, kPlaneBytes), test.expected);
        const int32_t length = test.remade ? test.slots : 3;
        ASSERT_EQ(ring.slots(), length);
        for (int c = 0; c < kChannels; ++c) {
            for (int32_t k = 0; k < length; ++k) {
                EXPECT_TRUE(planeIs(ring.plane(c, k), kPlaneBytes, test.remade ? 0 : 7)) << c << " " << k;
            }
            EXPECT_EQ(ring.plane(c, length), nullptr);
        }
    }
}

// A ring that follows another reads the other's planes, its slot 0 at the source's newest slot
// when it was made, and steps with it; made anew (a new frame size) it starts there again.
TEST(FrameRing, AFollowingRingReadsTheSourceFromItsNewestSlot) {
    FrameRing source;
    source.advance(0, true, 3, kPlaneBytes);
    EXPECT_EQ(source.advance(source.newest(), false, 3, kPlaneBytes), 1);
    FrameRing follower;
    follower.follow(&source);
    EXPECT_TRUE(follower.empty());
    EXPECT_EQ(follower.plane(0, 0), nullptr);
    int32_t slot = follower.advance(0, false, 3, kPlaneBytes);
    ASSERT_EQ(slot, 0);
    for (int step = 0; step < 5; ++step) {
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(follower.plane(c, slot), source.plane(c, source.newest())) << step << " " << c;
        }
        EXPECT_EQ(follower.plane(0, 3), nullptr);
        source.advance(source.newest(), false, 3, kPlaneBytes);
        slot = follower.advance(slot, false, 3, kPlaneBytes);
    }
    source.advance(source.newest(), true, 3, kPlaneBytes);
    EXPECT_EQ(follower.advance(slot, true, 3, kPlaneBytes), 0);
    EXPECT_EQ(follower.plane(2, 0), source.plane(2, 0));
    EXPECT_EQ(follower.plane(2, 1), source.plane(2, 1));
    // A ring that stops following holds planes of its own again.
    follower.follow(nullptr);
    follower.advance(0, true, 2, kPlaneBytes);
    EXPECT_NE(follower.plane(0, 0), source.plane(0, 0));
    EXPECT_TRUE(planeIs(follower.plane(0, 1), kPlaneBytes, 0));
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
