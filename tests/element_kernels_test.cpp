// The correlation stage's element-wise loops: the AVX2 variant against the baseline, bit for bit,
// over lengths that leave every tail and every alignment of the data in a vector; and the
// baseline against the formula each loop stands for, element by element.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/correlation/ElementKernels.h"

namespace mq {
namespace ostrel {
namespace {

using detail::KernelIsa;

constexpr int kLongest = 300;
constexpr int kMaxShift = 16;

// The same bits in every element, except that any NaN matches any NaN: the sign and payload of a
// NaN made from infinities or NaN inputs follow the operand order the compiler picks for each
// variant. No engine buffer holds one, every value coming from the frame's bytes.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
    }
    return true;
}

// Values of wide-ranging magnitude and both signs, with runs of zeros, signed zeros, values whose
// squared magnitude falls either side of the quotient's threshold, infinities and NaN.
std::vector<float> values(std::size_t n, std::mt19937& random) {
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::uniform_int_distribution<int> special(0, 19);
    std::vector<float> v(n);
    for (float& e : v) {
        e = std::ldexp(mantissa(random), exponent(random));
        switch (special(random)) {
            case 0: e = 0.0f; break;
            case 1: e = -0.0f; break;
            case 2: e = 0.00223f; break;
            case 3: e = -0.00224f; break;
            case 4: e = std::numeric_limits<float>::infinity(); break;
            case 5: e = std::numeric_limits<float>::quiet_NaN(); break;
            default: break;
        }
    }
    return v;
}

std::vector<uint8_t> bytes(std::size_t n, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(byte(random));
    return v;
}

// One loop run by a variant on data starting `shift` elements into the buffers, over `count`
// elements; returns the output buffer whole.
using Run = std::function<std::vector<float>(KernelIsa isa, int shift, int count)>;

// Every kernel with its inputs, run the way the engine runs it.
struct Kernel {
    const char* name;
    Run run;
};

std::vector<Kernel> kernels(std::mt19937& random) {
    const std::size_t complexFloats = 2 * (kLongest + kMaxShift);
    const std::size_t floats = kLongest + kMaxShift;
    const auto spectrum = std::make_shared<std::vector<float>>(values(complexFloats, random));
    const auto target = std::make_shared<std::vector<float>>(values(complexFloats, random));
    const auto window = std::make_shared<std::vector<float>>(values(floats, random));
    const auto frame = std::make_shared<std::vector<uint8_t>>(bytes(floats, random));
    // A quarter of the spectrum's elements zero in both parts, so that the quotient's scaled
    // branch is taken for whole vectors as well as single lanes.
    for (std::size_t i = 0; i < complexFloats / 2; i += 4) (*spectrum)[2 * i] = (*spectrum)[2 * i + 1] = 0.0f;
    return {
        {"filterQuotient",
         [=](KernelIsa isa, int shift, int count) {
             std::vector<float> out(*spectrum);
             EXPECT_TRUE(detail::filterQuotientWith(isa, out.data() + 2 * shift, target->data() + 2 * shift, count));
             return out;
         }},
        {"conjugateProduct",
         [=](KernelIsa isa, int shift, int count) {
             std::vector<float> out(complexFloats, -7.0f);
             EXPECT_TRUE(detail::conjugateProductWith(isa, spectrum->data() + 2 * shift, target->data() + 2 * shift,
                                                      out.data() + 2 * shift, count));
             return out;
         }},
        {"normaliseRow",
         [=](KernelIsa isa, int shift, int count) {
             std::vector<float> out(floats, -7.0f);
             EXPECT_TRUE(detail::normaliseRowWith(isa, frame->data() + shift, window->data() + shift,
                                                  out.data() + shift, count));
             return out;
         }},
        {"blendFloats",
         [=](KernelIsa isa, int shift, int count) {
             std::vector<float> out(*window);
             EXPECT_TRUE(detail::blendFloatsWith(isa, out.data() + shift, spectrum->data() + shift, 0.9f,
                                                 1.0f - 0.9f, count));
             return out;
         }},
    };
}

TEST(ElementKernels, Avx2MatchesTheBaselineOverLengthsAndAlignments) {
    if (!detail::runsKernelIsa(KernelIsa::Avx2)) GTEST_SKIP() << "no AVX2 variant in this build or on this processor";
    std::mt19937 random(20270103u);
    for (const Kernel& kernel : kernels(random)) {
        for (int shift = 0; shift < kMaxShift; ++shift) {
            for (int count = 0; count <= kLongest; count += count < 40 ? 1 : 29) {
                SCOPED_TRACE(::testing::Message() << kernel.name << " shift " << shift << " count " << count);
                ASSERT_TRUE(sameBits(kernel.run(KernelIsa::Avx2, shift, count), kernel.run(KernelIsa::Portable, shift, count)));
            }
        }
    }
}

TEST(ElementKernels, EngineUsesAVariantThatRuns) {
    EXPECT_TRUE(detail::runsKernelIsa(KernelIsa::Portable));
    EXPECT_TRUE(detail::runsKernelIsa(detail::engineIsa(detail::kElementLoopIsas)));
}

// What each loop stands for, one element at a time in single precision.
TEST(ElementKernels, BaselineComputesTheFormulaOfEachElement) {
    std::mt19937 random(7u);
    const int n = 97;
    const std::vector<float> a = values(2 * n, random);
    std::vector<float> p = values(2 * n, random);
    for (int i = 0; i < n; i += 5) p[2 * i] = p[2 * i + 1] = 0.0f;
    const std::vector<uint8_t> frame = bytes(n, random);

    std::vector<float> quotient(p);
    ASSERT_TRUE(detail::filterQuotientWith(KernelIsa::Portable, quotient.data(), a.data(), n));
    std::vector<float> product(2 * n);
    ASSERT_TRUE(detail::conjugateProductWith(KernelIsa::Portable, p.data(), a.data(), product.data(), n));
    std::vector<float> normalised(n);
    ASSERT_TRUE(detail::normaliseRowWith(KernelIsa::Portable, frame.data(), a.data(), normalised.data(), n));
    std::vector<float> blended(a.begin(), a.begin() + n);
    ASSERT_TRUE(detail::blendFloatsWith(KernelIsa::Portable, blended.data(), p.data(), 0.75f, 0.125f, n));

    std::vector<float> expectedQuotient(2 * n);
    std::vector<float> expectedProduct(2 * n);
    std::vector<float> expectedNormalised(n);
    std::vector<float> expectedBlended(n);
    for (int i = 0; i < n; ++i) {
        const float pre = p[2 * i];
        const float pim = p[2 * i + 1];
        const float tre = a[2 * i];
        const float tim = a[2 * i + 1];
        const float s = pre * pre + pim * pim;
        const float k = s < 0.00001f ? 100000.0f : 1.0f / s;
        expectedQuotient[2 * i] = (pre * tre + pim * tim) * k;
        expectedQuotient[2 * i + 1] = (pim * tre - pre * tim) * k;
        expectedProduct[2 * i] = pre * tre + pim * tim;
        expectedProduct[2 * i + 1] = pre * tim - pim * tre;
        expectedNormalised[i] = (static_cast<float>(frame[i]) / 255.0f - 0.5f) * a[i];
        expectedBlended[i] = a[i] * 0.75f + p[i] * 0.125f;
    }
    EXPECT_TRUE(sameBits(quotient, expectedQuotient));
    EXPECT_TRUE(sameBits(product, expectedProduct));
    EXPECT_TRUE(sameBits(normalised, expectedNormalised));
    EXPECT_TRUE(sameBits(blended, expectedBlended));
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
