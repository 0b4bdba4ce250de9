/*
 * Checks the Fourier transform backends in two ways: within a tolerance against a slow
 * double-precision DFT, and bit for bit against results that must not depend on threads, row hints
 * or padding. The parameterised tests run once for each entry of the backend table, and each makes
 * a transform of its own. Data goes from a seeded random image through forward into a half
 * spectrum and back through inverse. The fixture helpers translate between a backend's spectrum
 * layout and plain row and column indices, so the tests assume no layout themselves. In the
 * parameterised tests prepare is called for a size before any transform of that size, and in the
 * threaded one before the threads start.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/ThreadTeam.h"
#include "tests/support/FourierLayout.h"

namespace mq {
namespace ostrel {
namespace {

using Complex = std::complex<double>;

// Width comes first, so {128, 256} is an image 128 wide and 256 high; cv::Mat takes the two the
// other way round.
struct Size {
    int width;
    int height;
};

// Both oblong shapes are here because a backend that swaps width and height would still pass on
// the square ones.
const Size kSizes[] = {{128, 128}, {128, 256}, {256, 128}, {256, 256}};

// Two-dimensional DFT in double precision, rows first, then columns; sign -1 forward, +1 inverse
// (unscaled either way).
std::vector<Complex> naiveDft(const std::vector<Complex>& in, int width, int height, int sign) {
    // Working in rows and then columns costs width * height * (width + height) steps. For 256 x
    // 256 that is about 34 million, where the direct double sum would need over 4 billion.
    const double pi = std::acos(-1.0);
    std::vector<Complex> twiddleX(width), twiddleY(height);
    // Entry k holds exp(sign * 2 * pi * i * k / width), so each factor the sums need is one of
    // width precomputed values.
    for (int k = 0; k < width; ++k) twiddleX[k] = std::polar(1.0, sign * 2.0 * pi * k / width);
    for (int k = 0; k < height; ++k) twiddleY[k] = std::polar(1.0, sign * 2.0 * pi * k / height);
    std::vector<Complex> rows(in.size());
    for (int y = 0; y < height; ++y) {
        for (int u = 0; u < width; ++u) {
            Complex sum = 0.0;
            // The factors repeat every width steps, so the product u * x is reduced to a table
            // index: for width 128, u = 100 and x = 3 the product 300 gives entry 44. Reducing the
            // integer first also keeps large angles, and their rounding, out of the oracle.
            for (int x = 0; x < width; ++x) sum += in[y * width + x] * twiddleX[(static_cast<long>(u) * x) % width];
            rows[y * width + u] = sum;
        }
    }
    std::vector<Complex> out(in.size());
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            Complex sum = 0.0;
            // The second pass runs down column u of the row results, so it must read rows and not
            // in; v picks the vertical frequency.
            for (int y = 0; y < height; ++y) sum += rows[y * width + u] * twiddleY[(static_cast<long>(v) * y) % height];
            out[v * width + u] = sum;
        }
    }
    return out;
}

// The same seed gives the same image on every run of a build, so a failure can be repeated. The
// values lie around zero, from -0.5 up to 0.5, which keeps the sum in element 0 from dwarfing the
// rest of the spectrum.
void randomImage(float* image, int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (int i = 0; i < count; ++i) image[i] = value(random);
}

// Every backend the build has, each against the oracle in its own spectrum layout.
struct Backend {
    // Becomes the suffix of the test names, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A factory and not an instance, so that no plan or buffer one test leaves in a transform can
    // reach the next.
    std::unique_ptr<FourierTransform> (*make)();
};

const Backend kBackends[] = {
    {"opencv", makeOpenCvTransform},
#if defined(ORVALIS_TEST_FFTW)
    {"fftw", makeFftwTransform},
#endif
};

class FourierTransformOracle : public ::testing::TestWithParam<Backend> {};

TEST_P(FourierTransformOracle, ForwardGivesTheUnscaledSpectrumAndKeepsItsInput) {
    const auto transform = GetParam().make();
    for (const Size& size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        const int n = size.width * size.height;
        AlignedBuffer<float> image(n);
        // The size is counted in floats, two for each complex value, and comes from the fixture
        // because it depends on the backend's layout.
        AlignedBuffer<float> spectrum(fixture::spectrumFloats(*transform, size.width, size.height));
        // Adding the width to the seed gives the two oblong sizes different images although their
        // pixel counts are equal.
        randomImage(image, n, static_cast<uint32_t>(n + size.width));
        const std::vector<float> before(image.get(), image.get() + n);
        transform->prepare(size.width, size.height);
        transform->forward(image, spectrum, size.width, size.height);
        EXPECT_EQ(std::vector<float>(image.get(), image.get() + n), before);

        std::vector<Complex> in(n);
        for (int i = 0; i < n; ++i) in[i] = image[i];
        const std::vector<Complex> expected = naiveDft(in, size.width, size.height, -1);
        const int columns = transform->spectrumColumns(size.width);
        // The input is real, so the value at (-v, -u) is the conjugate of the one at (v, u) and
        // the columns beyond width / 2 carry nothing new. A width of 128 leaves 65 columns.
        ASSERT_EQ(columns, size.width / 2 + 1);
        double largestError = 0.0;
        for (int v = 0; v < size.height; ++v) {
            for (int u = 0; u < columns; ++u) {
                // The index counts complex elements, hence the factor 2 to reach the real part;
                // the imaginary part follows it.
                const float* e = spectrum + 2 * fixture::spectrumIndex(*transform, size.width, v, u);
                largestError = std::max(largestError, std::abs(Complex(e[0], e[1]) - expected[v * size.width + u]));
            }
        }
        // The spectrum is unscaled, so for 256 x 256 a typical value has a magnitude near 74, the
        // root of 65536 / 12. The bound is thus a relative error of roughly one in a million,
        // about what single precision can give.
        EXPECT_LT(largestError, 1e-4);
        // Element 0 is the plain sum.
        EXPECT_NEAR(spectrum[0], expected[0].real(), 1e-4);
    }
}

// Rows are padded to whole 64-byte lines and no further: 8 complex values to a line.
TEST(FourierTransformLayout, RowsArePaddedToTheNextWholeLine) {
    // Width 128 has 65 columns, which round up to 72. Width 14 has exactly 8 and needs no padding,
    // while 16 has 9 and takes a second line, so the pair pins both sides of a line boundary.
    const struct {
        int width;
        int stride;
    } cases[] = {{128, 72}, {256, 136}, {2, 8}, {14, 8}, {16, 16}, {30, 16}, {32, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(FourierTransform::spectrumColumns(c.width), c.width / 2 + 1);
        EXPECT_EQ(FourierTransform::spectrumStride(c.width), c.stride);
        // The element count is in complex values and includes the padding of each row: three rows
        // of width 128 take 3 * 72 = 216.
        EXPECT_EQ(FourierTransform::spectrumElements(c.width, 3), 3 * c.stride);
    }
}

TEST_P(FourierTransformOracle, InverseGivesTheScaledRealImageAndKeepsItsInput) {
    const auto transform = GetParam().make();
    for (const Size& size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        const int n = size.width * size.height;
        std::vector<float> original(n);
        randomImage(original.data(), n, static_cast<uint32_t>(3 * n + size.height));
        std::vector<Complex> in(n);
        for (int i = 0; i < n; ++i) in[i] = original[i];
        // The spectrum comes from the oracle and not from the backend's own forward, so an error
        // made in both directions cannot cancel out.
        const std::vector<Complex> exactSpectrum = naiveDft(in, size.width, size.height, -1);

        AlignedBuffer<float> spectrum(fixture::spectrumFloats(*transform, size.width, size.height));
        AlignedBuffer<float> image(n);
        // Elements that storeSpectrum may leave alone get a known value. The whole buffer is
        // compared below, and a stray NaN would make even an untouched buffer compare unequal to
        // its copy.
        std::fill(spectrum.get(), spectrum.get() + fixture::spectrumFloats(*transform, size.width, size.height), 0.0f);
        std::vector<std::complex<float>> rounded(n);
        for (int i = 0; i < n; ++i) rounded[i] = std::complex<float>(exactSpectrum[i]);
        fixture::storeSpectrum(*transform, rounded, size.width, size.height, spectrum);
        const std::size_t held = fixture::spectrumFloats(*transform, size.width, size.height);
        const std::vector<float> before(spectrum.get(), spectrum.get() + held);
        transform->prepare(size.width, size.height);
        transform->inverse(spectrum, image, size.width, size.height);
        EXPECT_EQ(std::vector<float>(spectrum.get(), spectrum.get() + held), before);

        // Oracle on the float spectrum as given (its full form), scaled by 1 / N.
        const std::vector<std::complex<float>> full = fixture::fullSpectrum(*transform, spectrum, size.width, size.height);
        std::vector<Complex> given(n);
        for (int i = 0; i < n; ++i) given[i] = Complex(full[i]);
        const std::vector<Complex> expected = naiveDft(given, size.width, size.height, +1);
        double largestError = 0.0;
        double largestFromOriginal = 0.0;
        for (int i = 0; i < n; ++i) {
            // The oracle's inverse is unscaled, so its value is divided by the pixel count here,
            // while the backend's image must already be scaled.
            largestError = std::max(largestError, std::abs(image[i] - expected[i].real() / n));
            // The first error concerns the inverse alone, as the oracle was given the same rounded
            // spectrum. This second one also includes what rounding the spectrum to float has
            // cost.
            largestFromOriginal = std::max(largestFromOriginal, std::abs(static_cast<double>(image[i]) - original[i]));
        }
        EXPECT_LT(largestError, 1e-6);
        EXPECT_LT(largestFromOriginal, 1e-6);
    }
}

// One transform is shared by all the threads, and each thread has its own image, spectrum and
// result. The sequential pass records the expected bits, then the threads repeat the same work
// into the same buffers; any scratch memory the calls shared could show up as a difference.
TEST_P(FourierTransformOracle, ConcurrentCallsOnDistinctBuffersMatchSequentialOnes) {
    const auto transform = GetParam().make();
    constexpr int kThreads = 3;
    const int width = 128;
    const int height = 256;
    const int n = width * height;
    // Preparing once, before any thread exists, means the concurrent part consists of forward and
    // inverse calls alone.
    transform->prepare(width, height);
    const std::size_t held = fixture::spectrumFloats(*transform, width, height);
    std::vector<std::unique_ptr<AlignedBuffer<float>>> images, spectra, results;
    std::vector<std::vector<float>> sequentialSpectra, sequentialResults;
    for (int t = 0; t < kThreads; ++t) {
        images.push_back(std::make_unique<AlignedBuffer<float>>(n));
        spectra.push_back(std::make_unique<AlignedBuffer<float>>(held));
        std::fill(spectra[t]->get(), spectra[t]->get() + held, 0.0f);
        results.push_back(std::make_unique<AlignedBuffer<float>>(n));
        randomImage(*images[t], n, static_cast<uint32_t>(100 + t));
        transform->forward(*images[t], *spectra[t], width, height);
        transform->inverse(*spectra[t], *results[t], width, height);
        // The results are copied out, because the threads write to these same buffers again.
        sequentialSpectra.emplace_back(spectra[t]->get(), spectra[t]->get() + held);
        sequentialResults.emplace_back(results[t]->get(), results[t]->get() + n);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value: the loop goes on changing t while the thread runs, and t
        // is gone by the time the threads are joined.
        threads.emplace_back([&, t] {
            // Several rounds make it likelier that the threads really overlap, as starting one may
            // take longer than a single transform.
            for (int repeat = 0; repeat < 5; ++repeat) {
                transform->forward(*images[t], *spectra[t], width, height);
                transform->inverse(*spectra[t], *results[t], width, height);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(std::vector<float>(spectra[t]->get(), spectra[t]->get() + held), sequentialSpectra[t]);
        EXPECT_EQ(std::vector<float>(results[t]->get(), results[t]->get() + n), sequentialResults[t]);
    }
}

// Split over a team of any size, forward and inverse give the calling thread's bits; so does a
// forward told which rows hold the nonzeros, and an inverse told which rows are wanted (those
// rows, the others zero), wherever the rows start and end (tile boundaries or not, none at all,
// all of them).
TEST_P(FourierTransformOracle, TeamsAndZeroRowHintsGiveTheCallingThreadsBits) {
    const auto transform = GetParam().make();
    // Neither 3 nor 5 divides the heights 128 and 256, so those teams have to cope with uneven
    // shares.
    ThreadTeam teams[] = {ThreadTeam(2), ThreadTeam(3), ThreadTeam(5)};
    for (const Size& size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        const int n = size.width * size.height;
        transform->prepare(size.width, size.height);
        const std::size_t held = fixture::spectrumFloats(*transform, size.width, size.height);
        // The ranges are half open: {37, 41} means rows 37 to 40, and {0, 0} means no rows, so the
        // image is entirely zero and so is the expected output of inverseRows.
        const struct {
            int first;
            int end;
        } ranges[] = {{0, size.height}, {size.height / 4, 3 * size.height / 4}, {37, 41}, {5, 6}, {0, 0},
                      {size.height - 1, size.height}};
        for (const auto& range : ranges) {
            SCOPED_TRACE(::testing::Message() << "nonzero rows " << range.first << " .. " << range.end - 1);
            AlignedBuffer<float> image(n);
            randomImage(image, n, static_cast<uint32_t>(n + range.first));
            // The rows outside the range are cleared so that the hint given to forwardNonzeroRows
            // is true; with nonzeros there its result could not be expected to equal the full
            // forward.
            for (int r = 0; r < size.height; ++r) {
                if (r >= range.first && r < range.end) continue;
                std::fill(image + r * size.width, image + (r + 1) * size.width, 0.0f);
            }
            AlignedBuffer<float> spectrum(held);
            AlignedBuffer<float> back(n);
            std::fill(spectrum.get(), spectrum.get() + held, 0.0f);
            transform->forward(image, spectrum, size.width, size.height);
            transform->inverse(spectrum, back, size.width, size.height);
            // Captures by reference, so each call reads what the spectrum holds at that moment. It
            // is called once for the expected values and again after each forward.
            const auto values = [&] { return fixture::spectrumValues(*transform, spectrum, size.width, size.height); };
            const std::vector<float> expectedSpectrum = values();
            const std::vector<float> expectedBack(back.get(), back.get() + n);

            // What inverseRows must give is built from the full inverse by clearing the rows that
            // were not asked for.
            std::vector<float> expectedRows = expectedBack;
            for (int r = 0; r < size.height; ++r) {
                if (r >= range.first && r < range.end) continue;
                std::fill(expectedRows.begin() + r * size.width, expectedRows.begin() + (r + 1) * size.width, 0.0f);
            }
            const auto expectInverseRows = [&](const char* where) {
                // The image is filled with -1 first, so a row that inverseRows skips is noticed,
                // including the unwanted rows, which it must set to zero itself.
                std::fill(back.get(), back.get() + n, -1.0f);
                transform->inverseRows(spectrum, back, size.width, size.height, range.first, range.end);
                EXPECT_EQ(std::vector<float>(back.get(), back.get() + n), expectedRows) << where;
            };

            transform->forwardNonzeroRows(image, spectrum, size.width, size.height, range.first, range.end);
            EXPECT_EQ(values(), expectedSpectrum) << "alone";
            expectInverseRows("alone");
            for (ThreadTeam& team : teams) {
                SCOPED_TRACE(::testing::Message() << team.size() << " threads");
                // The transform calls take no team argument; the team reaches them through this
                // object, which lasts for one pass of the loop. The calls above ran before any
                // team was lent.
                const ThreadTeam::Lend lend(&team);
                // The spectrum already holds the right answer from the call before, so it is
                // overwritten; otherwise a tile that no thread computed would pass unnoticed.
                std::fill(spectrum.get(), spectrum.get() + held, -1.0f);
                transform->forward(image, spectrum, size.width, size.height);
                EXPECT_EQ(values(), expectedSpectrum);
                std::fill(spectrum.get(), spectrum.get() + held, -1.0f);
                transform->forwardNonzeroRows(image, spectrum, size.width, size.height, range.first, range.end);
                EXPECT_EQ(values(), expectedSpectrum);
                expectInverseRows("team");
                transform->inverse(spectrum, back, size.width, size.height);
                EXPECT_EQ(std::vector<float>(back.get(), back.get() + n), expectedBack);
            }
        }
    }
}

// The padding at the end of each spectrum row is never read: whatever it holds (NaN, infinity,
// huge values), an inverse gives the same image bits and leaves the spectrum as it was, and a
// forward writes the same values into a spectrum that held garbage everywhere; alone or on a team.
TEST_P(FourierTransformOracle, RowPaddingNeverInfluencesAResult) {
    const auto transform = GetParam().make();
    ThreadTeam team(3);
    // NaN and infinity survive nearly any arithmetic, so one stray read would spread through the
    // output. The large finite value covers code in which those two might be lost, for example in
    // a comparison.
    const float fillers[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -1e30f};
    for (const Size& size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        const int n = size.width * size.height;
        const std::size_t held = fixture::spectrumFloats(*transform, size.width, size.height);
        const int firstRow = size.height / 4;
        const int endRow = 3 * size.height / 4;
        transform->prepare(size.width, size.height);
        AlignedBuffer<float> image(n);
        randomImage(image, n, static_cast<uint32_t>(7 * n + size.width));
        // Clears the rows before firstRow and from endRow on, so the row hint used below is true.
        // For a height of 256, rows 64 to 191 keep their values.
        std::fill(image.get(), image + firstRow * size.width, 0.0f);
        std::fill(image + endRow * size.width, image + n, 0.0f);

        AlignedBuffer<float> clean(held);
        AlignedBuffer<float> back(n);
        // The reference results come from a spectrum with zero padding and no team lent, and both
        // kinds of filler run are compared with them.
        std::fill(clean.get(), clean.get() + held, 0.0f);
        transform->forward(image, clean, size.width, size.height);
        const std::vector<float> expectedValues = fixture::spectrumValues(*transform, clean, size.width, size.height);
        transform->inverse(clean, back, size.width, size.height);
        const std::vector<float> expectedBack(back.get(), back.get() + n);
        transform->inverseRows(clean, back, size.width, size.height, firstRow, endRow);
        const std::vector<float> expectedRows(back.get(), back.get() + n);

        AlignedBuffer<float> dirty(held);
        // The null entry stands for running alone. It needs the cast because the braced list must
        // have a single element type, and a bare nullptr has a type of its own.
        for (ThreadTeam* lent : {static_cast<ThreadTeam*>(nullptr), &team}) {
            const ThreadTeam::Lend lend(lent);
            for (const float filler : fillers) {
                SCOPED_TRACE(::testing::Message() << "padding " << filler << (lent ? " on a team" : " alone"));
                // The spectrum is restored for each filler, because the forward calls at the end
                // of the loop overwrite it.
                std::copy(clean.get(), clean.get() + held, dirty.get());
                fixture::fillPadding(*transform, dirty, size.width, size.height, filler);
                const std::vector<float> given(dirty.get(), dirty.get() + held);
                transform->inverse(dirty, back, size.width, size.height);
                EXPECT_EQ(std::vector<float>(back.get(), back.get() + n), expectedBack);
                transform->inverseRows(dirty, back, size.width, size.height, firstRow, endRow);
                EXPECT_EQ(std::vector<float>(back.get(), back.get() + n), expectedRows);
                // Bytes are compared and not floats: NaN is unequal to itself, so a vector
                // comparison would fail on padding that was never touched.
                EXPECT_EQ(std::memcmp(dirty.get(), given.data(), held * sizeof(float)), 0);

                // Here the whole spectrum is garbage, value columns included, so a forward that
                // added to old contents or left an element unwritten would show.
                std::fill(dirty.get(), dirty.get() + held, filler);
                transform->forward(image, dirty, size.width, size.height);
                EXPECT_EQ(fixture::spectrumValues(*transform, dirty, size.width, size.height), expectedValues);
                std::fill(dirty.get(), dirty.get() + held, filler);
                transform->forwardNonzeroRows(image, dirty, size.width, size.height, firstRow, endRow);
                EXPECT_EQ(fixture::spectrumValues(*transform, dirty, size.width, size.height), expectedValues);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FourierTransformOracle, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// The OpenCV backend's tiles give the two-dimensional cv::dft's bits: its forward the value
// columns of cv::dft's full spectrum, its inverse cv::idft's image of that full spectrum.
TEST(OpenCvTransform, GivesTheTwoDimensionalDftsBits) {
    const auto transform = makeOpenCvTransform();
    for (const Size& size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        const int n = size.width * size.height;
        AlignedBuffer<float> image(n);
        randomImage(image, n, static_cast<uint32_t>(5 * n + size.height));
        // The matrix is a header over the buffer and copies nothing, so image must outlive it.
        // OpenCV takes rows before columns, hence height first.
        const cv::Mat source(size.height, size.width, CV_32FC1, image.get());
        cv::Mat full;
        cv::dft(source, full, cv::DFT_COMPLEX_OUTPUT);
        cv::Mat expectedImage;
        // DFT_SCALE divides by the pixel count, which matches the scaled image that the backend's
        // inverse returns.
        cv::idft(full, expectedImage, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
        // The expected image is read below as one run of n floats from its first row, which is
        // valid only if no gaps separate the rows.
        ASSERT_TRUE(full.isContinuous() && expectedImage.isContinuous());

        const std::size_t held = fixture::spectrumFloats(*transform, size.width, size.height);
        AlignedBuffer<float> spectrum(held);
        std::fill(spectrum.get(), spectrum.get() + held, 0.0f);
        transform->forward(image, spectrum, size.width, size.height);
        const int columns = transform->spectrumColumns(size.width);
        int mismatches = 0;
        for (int k = 0; k < size.height; ++k) {
            const float* expected = full.ptr<float>(k);
            const float* actual = spectrum + 2 * fixture::spectrumIndex(*transform, size.width, k, 0);
            // cv::dft gives all width columns, but only the first width / 2 + 1 exist in the
            // backend's spectrum, two floats each. Counting the mismatches yields one failure per
            // size instead of thousands.
            for (int j = 0; j < 2 * columns; ++j) mismatches += expected[j] != actual[j];
        }
        EXPECT_EQ(mismatches, 0);

        AlignedBuffer<float> back(n);
        transform->inverse(spectrum, back, size.width, size.height);
        const float* expected = expectedImage.ptr<float>(0);
        EXPECT_EQ(std::vector<float>(back.get(), back.get() + n), std::vector<float>(expected, expected + n));
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
