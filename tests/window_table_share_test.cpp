// The window tables a tracker set's engines share: one copy a window size, read only by engines
// whose own tables hold the same bits.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/correlation/WindowTableShare.h"

namespace mq {
namespace ostrel {
namespace {

// Stands in for an engine: it owns a window of w * h floats and a target of twice that, and holds
// the two pointers the share fills in. Values depend only on seed and index, so equal sizes give
// equal bits. hann must stay declared before target, whose length is taken from it.
struct OwnTables {
    int width;
    int height;
    std::vector<float> hann;
    std::vector<float> target;
    const float* hannInUse{nullptr};
    const float* targetInUse{nullptr};

    OwnTables(int w, int h, float seed) : width(w), height(h), hann(static_cast<std::size_t>(w * h)), target(2 * hann.size()) {
        for (std::size_t i = 0; i < hann.size(); ++i) hann[i] = seed + 0.001f * static_cast<float>(i);
        for (std::size_t i = 0; i < target.size(); ++i) target[i] = seed - 0.002f * static_cast<float>(i);
    }
    void adopt(WindowTableShare& share) {
        share.adopt(width, height, hann.data(), target.data(), target.size(), hannInUse, targetInUse);
    }
    bool readsOwn() const { return hannInUse == hann.data() && targetInUse == target.data(); }
    // Reads through the in-use pointers, which are null until adopt() has run.
    bool readsSameBits() const {
        return std::memcmp(hannInUse, hann.data(), hann.size() * sizeof(float)) == 0 &&
               std::memcmp(targetInUse, target.data(), target.size() * sizeof(float)) == 0;
    }
};

TEST(WindowTableShare, EnginesOfOneSizeReadOneCopyOfTheirOwnBits) {
    WindowTableShare share;
    OwnTables first(16, 8, 1.0f);
    OwnTables second(16, 8, 1.0f);
    // Same seed, so its leading elements match the 16 x 8 tables bit for bit; only the size tells
    // them apart.
    OwnTables wider(32, 8, 1.0f);
    first.adopt(share);
    second.adopt(share);
    wider.adopt(share);
    for (const OwnTables* t : {&first, &second, &wider}) {
        EXPECT_FALSE(t->readsOwn());
        EXPECT_TRUE(t->readsSameBits());
    }
    EXPECT_EQ(first.hannInUse, second.hannInUse);
    EXPECT_EQ(first.targetInUse, second.targetInUse);
    EXPECT_NE(first.hannInUse, wider.hannInUse);
    // The copy outlives the engine that offered it and does not follow its later changes.
    first.hann[3] = -5.0f;
    EXPECT_TRUE(second.readsSameBits());
}

TEST(WindowTableShare, TablesDifferingInOneBitFromTheSharedCopyAreReadFromTheEngine) {
    WindowTableShare share;
    OwnTables first(16, 8, 1.0f);
    first.adopt(share);
    struct Change {
        bool inHann;
        std::size_t at;
    };
    // First and last element of each table: 16 * 8 - 1 = 127 and 2 * 128 - 1 = 255. A comparison
    // that stopped short would miss the last ones.
    for (const Change change : {Change{true, 0}, Change{true, 127}, Change{false, 0}, Change{false, 255}}) {
        OwnTables other(16, 8, 1.0f);
        std::vector<float>& table = change.inHann ? other.hann : other.target;
        uint32_t bits = 0;
        std::memcpy(&bits, &table[change.at], sizeof bits);
        // Flips the lowest mantissa bit, a change that a comparison with a tolerance would let
        // through.
        bits ^= 1u;
        std::memcpy(&table[change.at], &bits, sizeof bits);
        other.adopt(share);
        // Both pointers must be the engine's own, although only one table differs.
        EXPECT_TRUE(other.readsOwn()) << (change.inHann ? "window" : "target") << " element " << change.at;
    }
    // The share's copy stays the first engine's.
    OwnTables again(16, 8, 1.0f);
    again.adopt(share);
    EXPECT_EQ(again.hannInUse, first.hannInUse);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
