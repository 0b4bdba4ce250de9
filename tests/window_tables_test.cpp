/*
 * Checks the tables that initMatrices() builds for a search window: the window itself, the shift
 * tables with their inverses, and the target spectrum. Each test sets a size through useWindow()
 * and then reads the tables back from the core. The window and spectrum are compared with
 * references computed here in double precision, exactly for the window and within a tolerance for
 * the spectrum. The shift tables are checked against fixed values and as permutations. The last
 * test fills other buffers with a marker value to show that building the tables leaves them alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/LumoCore.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FourierLayout.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::fullSpectrum;
using fixture::kWindowSizes;
using fixture::WindowSize;

// The size has to be in the record before initMatrices() runs, since the tables are built for the
// size found there. It may be called again on the same core to change the window.
void useWindow(LumoCore& core, int sw, int sh) {
    EngineState::record(core).searchWindowWidth = sw;
    EngineState::record(core).searchWindowHeight = sh;
    core.initMatrices();
}

// The one-dimensional raised cosine, in double precision with the engine's constant, as float.
std::vector<float> raisedCosine(int length) {
    std::vector<float> w(length);
    // Dividing by length - 1 puts both ends of the cosine on the first and last element, so length
    // must be at least 2. The value is rounded to float once, at the end; rounding earlier could
    // break the exact comparisons below.
    for (int i = 0; i < length; ++i) w[i] = static_cast<float>((1.0 - std::cos(i * 6.283186 / (length - 1))) * 0.5);
    return w;
}

TEST(WindowTables, WindowIsTheSinglePrecisionOuterProductOfTheTwoRaisedCosines) {
    for (const WindowSize& size : kWindowSizes) {
        SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh);
        LumoCore core;
        useWindow(core, size.sw, size.sh);
        const std::vector<float> winX = raisedCosine(size.sw);
        const std::vector<float> winY = raisedCosine(size.sh);
        int mismatches = 0;
        for (int r = 0; r < size.sh; ++r) {
            for (int c = 0; c < size.sw; ++c) {
                // Row-major, with the row length equal to the window width. Equality is exact, so
                // the product must be taken in float. Mismatches are counted to give one failure a
                // size instead of one an element.
                if (EngineState::windowTables(core).hannWindow[r * size.sw + c] != winX[c] * winY[r]) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(EngineState::windowTables(core).hannWindow[0], 0.0f);
        // The constant is slightly below two pi, so the last element is tiny but not zero.
        const float last = EngineState::windowTables(core).hannWindow[(size.sh / 2) * size.sw + size.sw - 1];
        // The last angle misses a full turn by about 7e-7, and (1 - cos) / 2 of that is about
        // 1.2e-13. Row sh / 2 multiplies it by nearly 1, which keeps it between the bounds.
        EXPECT_GT(last, 1e-14f);
        EXPECT_LT(last, 1e-12f);
    }
}

TEST(WindowTables, WindowCentreValuesFor256) {
    LumoCore core;
    useWindow(core, 256, 256);
    // The cosine peaks at 127.5, between two elements, so neither reaches 1. Each factor is about
    // 1 - 3.8e-5 and their product about 0.999924, the same at 127 and 128 by symmetry.
    EXPECT_NEAR(EngineState::windowTables(core).hannWindow[127 * 256 + 127], 0.99992f, 5e-6f);
    EXPECT_NEAR(EngineState::windowTables(core).hannWindow[128 * 256 + 128], 0.99992f, 5e-6f);
}

TEST(WindowTables, MixedWindowUsesThe128PointCosineForColumnsAndThe256PointForRows) {
    LumoCore core;
    useWindow(core, 128, 256);
    const std::vector<float> win128 = raisedCosine(128);
    const std::vector<float> win256 = raisedCosine(256);
    // Row 128 of 256 and column 64 of 128 are the nearest to the middle of their cosines.
    EXPECT_EQ(EngineState::windowTables(core).hannWindow[128 * 128 + 10], win128[10] * win256[128]);
    // Row 10, column 64, with a row length of 128. Together with the check before it, this catches
    // swapped axes.
    EXPECT_EQ(EngineState::windowTables(core).hannWindow[10 * 128 + 64], win128[64] * win256[10]);
    // Guards the two checks above: with about 0.060 against 0.015 at element 10, exchanging the
    // cosines cannot go unnoticed.
    EXPECT_NE(win128[10], win256[10]);
}

TEST(WindowTables, ShiftTablesFor256And128) {
    LumoCore core;
    useWindow(core, 256, 256);
    auto& tables = EngineState::windowTables(core);
    // The expected values follow (i + length / 2 + 1) mod length. For 256, 0 goes to 129, 127 to
    // 256 mod 256 = 0, and 255 to 384 mod 256 = 128.
    EXPECT_EQ(tables.shiftTableX[0], 129);
    EXPECT_EQ(tables.shiftTableX[127], 0);
    EXPECT_EQ(tables.shiftTableX[128], 1);
    EXPECT_EQ(tables.shiftTableX[255], 128);
    EXPECT_EQ(tables.inverseShiftTableX[0], 127);
    EXPECT_EQ(tables.inverseShiftTableX[129], 0);
    EXPECT_EQ(tables.shiftTableY[0], 129);
    EXPECT_EQ(tables.inverseShiftTableY[129], 0);

    // The same core goes to a smaller window, and the reference taken earlier now has to show the
    // rebuilt tables.
    useWindow(core, 128, 128);
    EXPECT_EQ(tables.shiftTableX[0], 65);
    EXPECT_EQ(tables.shiftTableX[63], 0);
    EXPECT_EQ(tables.shiftTableX[127], 64);
    EXPECT_EQ(tables.inverseShiftTableX[0], 63);
    EXPECT_EQ(tables.shiftTableY[0], 65);
    EXPECT_EQ(tables.inverseShiftTableY[0], 63);
}

TEST(WindowTables, MixedWindowShiftTablesFollowTheirOwnAxis) {
    LumoCore core;
    useWindow(core, 128, 256);
    auto& tables = EngineState::windowTables(core);
    EXPECT_EQ(tables.shiftTableX[0], 65);
    EXPECT_EQ(tables.shiftTableX[127], 64);
    EXPECT_EQ(tables.inverseShiftTableX[0], 63);
    EXPECT_EQ(tables.shiftTableY[0], 129);
    EXPECT_EQ(tables.shiftTableY[255], 128);
    EXPECT_EQ(tables.inverseShiftTableY[0], 127);
}

TEST(WindowTables, ShiftTablesArePermutationsWithTheirInverses) {
    for (const WindowSize& size : kWindowSizes) {
        SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh);
        LumoCore core;
        useWindow(core, size.sw, size.sh);
        const struct {
            const int32_t* forward;
            const int32_t* inverse;
            int length;
        } axes[] = {
            {EngineState::windowTables(core).shiftTableX, EngineState::windowTables(core).inverseShiftTableX, size.sw},
            {EngineState::windowTables(core).shiftTableY, EngineState::windowTables(core).inverseShiftTableY, size.sh}};
        for (const auto& axis : axes) {
            std::vector<int> seen(axis.length, 0);
            for (int i = 0; i < axis.length; ++i) {
                // The range checks are fatal because the value indexes seen and the inverse table
                // just below.
                ASSERT_GE(axis.forward[i], 0);
                ASSERT_LT(axis.forward[i], axis.length);
                ++seen[axis.forward[i]];
                EXPECT_EQ(axis.inverse[axis.forward[i]], i);
            }
            // Every target hit exactly once makes the table a permutation.
            for (int count : seen) EXPECT_EQ(count, 1);
            // Zero displacement goes to length/2 + 1, displacement -1 to length/2, and
            // displacement length/2 - 1 to column 0.
            EXPECT_EQ(axis.forward[0], axis.length / 2 + 1);
            EXPECT_EQ(axis.forward[axis.length - 1], axis.length / 2);
            EXPECT_EQ(axis.forward[axis.length / 2 - 1], 0);
        }
    }
}

// The spectrum of the circularly stored unit Gaussian at one frequency, in double precision.
double targetAt(int sw, int sh, int u, int v, double& imaginary) {
    const double pi = std::acos(-1.0);
    double re = 0.0;
    double im = 0.0;
    // Signed displacements, for 256 from -127 to 128, visit each circular position once. A
    // displacement of -1 is stored at the last index, and the phase is the same for both because u
    // and v are whole numbers.
    for (int y = 1 - sh / 2; y <= sh / 2; ++y) {
        for (int x = 1 - sw / 2; x <= sw / 2; ++x) {
            // Samples are rounded to float, but the sums stay in double.
            const double g = static_cast<float>(std::exp(-0.5 * (x * x + y * y)));
            const double phase = -2.0 * pi * (static_cast<double>(u) * x / sw + static_cast<double>(v) * y / sh);
            re += g * std::cos(phase);
            im += g * std::sin(phase);
        }
    }
    imaginary = im;
    return re;
}

TEST(WindowTables, TargetSpectrumIsTheTransformOfTheCircularGaussian) {
    for (const WindowSize& size : kWindowSizes) {
        SCOPED_TRACE(::testing::Message() << size.sw << " x " << size.sh);
        LumoCore core;
        useWindow(core, size.sw, size.sh);
        // Expands the stored spectrum to sw * sh complex values, with frequency (u, v) at v * sw +
        // u.
        const std::vector<std::complex<float>> t =
            fullSpectrum(*EngineState::patternModel(core).transform(), EngineState::windowTables(core).targetSpectrum,
                         size.sw, size.sh);
        // The zero frequency is the plain sum of the samples, which for a unit Gaussian is very
        // nearly two pi.
        EXPECT_NEAR(t[0].real(), 6.2832f, 1e-4f);
        EXPECT_NEAR(t[0].imag(), 0.0f, 1e-6f);

        float largestImaginary = 0.0f;
        // The Gaussian is symmetric about displacement zero, so the sine terms cancel and only
        // rounding is left.
        for (const std::complex<float>& e : t) largestImaginary = std::max(largestImaginary, std::fabs(e.imag()));
        EXPECT_LT(largestImaginary, 1e-5f);

        // Covers zero, each axis alone, a mixed pair, the half-way frequency on both axes, and a
        // column in the upper half that stands for -7.
        const int frequencies[][2] = {{0, 0}, {1, 0}, {0, 1}, {5, 3}, {size.sw / 2, size.sh / 2}, {size.sw - 7, 2}};
        for (const auto& f : frequencies) {
            double im = 0.0;
            const double re = targetAt(size.sw, size.sh, f[0], f[1], im);
            const int index = f[1] * size.sw + f[0];
            EXPECT_NEAR(t[index].real(), re, 1e-5) << "u " << f[0] << " v " << f[1];
            EXPECT_NEAR(t[index].imag(), im, 1e-5) << "u " << f[0] << " v " << f[1];
        }
        // Real symmetric input: element (u, v) equals element (-u, -v).
        for (const auto& f : frequencies) {
            // The remainder keeps frequency 0 at 0 instead of one past the end. For 256 x 256, (5,
            // 3) mirrors to (251, 253).
            const int mirror = ((size.sh - f[1]) % size.sh) * size.sw + (size.sw - f[0]) % size.sw;
            EXPECT_NEAR(t[f[1] * size.sw + f[0]].real(), t[mirror].real(), 1e-5f);
        }
    }
}

TEST(WindowTables, InitMatricesWritesOnlyTheTables) {
    LumoCore core;
    auto& pattern = EngineState::patternModel(core);
    // Spectra hold two floats an element, hence twice the capacity; the images hold one.
    std::fill(pattern.images(0).patternSpectrum.get(), pattern.images(0).patternSpectrum.get() + 2 * kImageCapacity,
              3.0f);
    std::fill(pattern.images(1).windowedImage.get(), pattern.images(1).windowedImage.get() + kImageCapacity, 3.0f);
    std::fill(pattern.images(2).windowedSpectrum.get(), pattern.images(2).windowedSpectrum.get() + 2 * kImageCapacity,
              3.0f);
    auto maskImages = EngineState::maskModel(core).images();
    std::fill(maskImages.objectMask.get(), maskImages.objectMask.get() + kImageCapacity, 3.0f);
    useWindow(core, 128, 256);
    // Checks the full capacity, not just the 128 x 256 window, so a stray write beyond the window
    // shows too. The assertions are fatal to stop at the first one.
    for (int i = 0; i < 2 * kImageCapacity; ++i) {
        ASSERT_EQ(pattern.images(0).patternSpectrum.get()[i], 3.0f);
        ASSERT_EQ(pattern.images(2).windowedSpectrum.get()[i], 3.0f);
    }
    for (int i = 0; i < kImageCapacity; ++i) {
        ASSERT_EQ(pattern.images(1).windowedImage.get()[i], 3.0f);
        ASSERT_EQ(maskImages.objectMask[i], 3.0f);
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
