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

}  // namespace
}  // namespace ostrel
}  // namespace mq
