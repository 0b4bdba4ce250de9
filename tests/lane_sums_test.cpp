// The peak search's lane sums: the vector variant against the portable one, bit for bit, over
// run lengths that leave every tail length and over every alignment of a run in a vector; and
// both against what the lanes stand for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/support/LaneSums.h"

namespace mq {
namespace ostrel {
namespace {

using detail::KernelIsa;

constexpr int kLongestRun = 256;
constexpr int kMaxShift = 8;

// Whether the processor runs the vector variant, which the sums then have.
bool hasSse2() { return detail::runsKernelIsa(KernelIsa::Sse2); }

// Runs of surface values: wide-ranging magnitudes of both signs (so that every rounding of the
// lanes shows), all negative (no positive maximum), and runs with signed zeros, infinities
// and NaN, which the maximum must pass over and the sums must carry.
std::vector<float> values(int pattern, std::mt19937& random) {
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> special(0, 15);
    std::vector<float> v(kLongestRun + kMaxShift);
    for (float& e : v) {
        e = std::ldexp(mantissa(random), exponent(random));
        if (pattern == 1) e = -std::fabs(e);
        if (pattern == 2) {
            switch (special(random)) {
                case 0: e = std::numeric_limits<float>::quiet_NaN(); break;
                case 1: e = -0.0f; break;
                case 2: e = std::numeric_limits<float>::infinity(); break;
                default: break;
            }
        }
    }
    return v;
}

struct Sums {
    double sum, squares;
    float largest;
};

Sums sums(KernelIsa isa, const float* data, std::size_t count, float centre) {
    Sums s{-1.0, -1.0, -1.0f};
    EXPECT_TRUE(detail::laneSumWith(isa, data, count, s.sum, s.largest));
    EXPECT_TRUE(detail::squaredLaneSumWith(isa, data, count, centre, s.squares));
    return s;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(LaneSums, VectorMatchesPortableOverLengthsAndAlignments) {
    if (!hasSse2()) GTEST_SKIP() << "no vector variant in this build";
    std::mt19937 random(31);
    for (int pattern = 0; pattern < 3; ++pattern) {
        const std::vector<float> v = values(pattern, random);
        for (int shift = 0; shift < kMaxShift; ++shift) {
            for (int count = 0; count <= kLongestRun; count += count < 40 ? 1 : 37) {
                for (float centre : {0.0f, 0.3f, -1.0e6f}) {
                    SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " shift " << shift << " count "
                                                      << count << " centre " << centre);
                    const float* data = v.data() + shift;
                    const std::size_t n = static_cast<std::size_t>(count);
                    const Sums portable = sums(KernelIsa::Portable, data, n, centre);
                    const Sums vector = sums(KernelIsa::Sse2, data, n, centre);
                    ASSERT_TRUE(sameBits(vector.sum, portable.sum)) << vector.sum << " " << portable.sum;
                    ASSERT_TRUE(sameBits(vector.squares, portable.squares)) << vector.squares << " " << portable.squares;
                    ASSERT_TRUE(sameBits(vector.largest, portable.largest)) << vector.largest << " " << portable.largest;
                }
            }
        }
    }
}

// Element i goes to lane i % 8, each lane a running sum in double precision, and the lanes meet
// pairwise (0 + 4, 1 + 5, ..., then 0 + 2, 1 + 3, then 0 + 1): written out here term by term.
double laneOrderSum(const std::vector<float>& terms) {
    double lanes[8] = {};
    for (std::size_t i = 0; i < terms.size(); ++i) lanes[i % 8] += static_cast<double>(terms[i]);
    const double a = lanes[0] + lanes[4], b = lanes[1] + lanes[5], c = lanes[2] + lanes[6], d = lanes[3] + lanes[7];
    return (a + c) + (b + d);
}

TEST(LaneSums, SumsFollowTheLaneOrderAndRoundEachSquareToSinglePrecision) {
    std::mt19937 random(8);
    const std::vector<float> v = values(0, random);
    const float centre = 0.37f;
    for (const std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{61}, std::size_t{256}}) {
        SCOPED_TRACE(count);
        std::vector<float> plain(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<float> squares;
        float largest = 0.0f;
        for (const float e : plain) {
            const float d = e - centre;
            squares.push_back(d * d);
            largest = std::fmax(largest, e);
        }
        for (const KernelIsa isa : {KernelIsa::Portable, detail::engineIsa(detail::kLaneSumIsas)}) {
            const Sums s = sums(isa, v.data(), count, centre);
            EXPECT_TRUE(sameBits(s.sum, laneOrderSum(plain))) << s.sum << " " << laneOrderSum(plain);
            EXPECT_TRUE(sameBits(s.squares, laneOrderSum(squares))) << s.squares << " " << laneOrderSum(squares);
            EXPECT_EQ(s.largest, largest);
        }
    }
}

TEST(LaneSums, LargestIsZeroWithoutAPositiveElementAndNeverNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> negative(19, -2.0f);
    std::vector<float> withNaN(19, nan);
    withNaN[3] = 0.5f;
    withNaN[17] = 0.25f;
    for (const KernelIsa isa : {KernelIsa::Portable, detail::engineIsa(detail::kLaneSumIsas)}) {
        EXPECT_TRUE(sameBits(sums(isa, negative.data(), negative.size(), 0.0f).largest, 0.0f));
        EXPECT_EQ(sums(isa, withNaN.data(), withNaN.size(), 0.0f).largest, 0.5f);
        EXPECT_EQ(sums(isa, withNaN.data(), 3, 0.0f).largest, 0.0f);
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
