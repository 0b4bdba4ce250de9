// The FFTW backend against the OpenCV one, on the same seeded-random inputs, for every window
// shape the engine uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/support/AlignedBuffer.h"
#include "engine/fourier/FourierTransform.h"
#include "tests/support/FourierLayout.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::fullSpectrum;
using fixture::spectrumFloats;
using fixture::spectrumValues;
using fixture::storeSpectrum;
using Spectrum = std::vector<std::complex<float>>;

// One transform window, width first. The mixed shapes 128x256 and 256x128 hold the same number of
// pixels, so swapping the two sides goes unnoticed by size and shows only in the values.
struct Shape {
    int width;
    int height;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Shape. Without it a failing parameter is printed as raw bytes instead of, say, 128x256.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.width << "x" << s.height; }

// Both sides are widened before the multiplication, so the product is formed in size_t: 128x256
// gives 32768. A negative side would wrap to a huge count, so pass only valid shapes.
std::size_t pixels(Shape s) { return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height); }

// The generator is seeded on entry, so equal seeds and counts give equal data within a build. Only
// the first count floats are written; the rest of a larger buffer keeps what it held.
void fillRandom(AlignedBuffer<float>& buffer, std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (std::size_t i = 0; i < count; ++i) buffer[i] = value(random);
}

// Largest complex magnitude of a full spectrum and largest complex distance between two.
float largestMagnitude(const Spectrum& spectrum) {
    float largest = 0.0f;
    for (const std::complex<float>& e : spectrum) largest = std::max(largest, std::abs(e));
    return largest;
}

// The length comes from a, so b must have at least as many entries.
float largestDistance(const Spectrum& a, const Spectrum& b) {
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

float largestAbsolute(const float* image, std::size_t count) {
    float largest = 0.0f;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(image[i]));
    return largest;
}

float largestDifference(const float* a, const float* b, std::size_t count) {
    float largest = 0.0f;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

// Relative to the largest value of the reference result, not to each element: a peak of 200 allows
// an error of 0.002 anywhere. Bins that are nearly zero would fail an element-wise relative limit
// through rounding alone.
constexpr float kTolerance = 1e-5f;
// Sized for the largest shape, 65536 floats, so smaller shapes use only the front of each buffer.
// The spectrum size below doubles it to fit a real and an imaginary part per pixel.
constexpr std::size_t kImageFloats = 256 * 256;
constexpr std::size_t kSpectrumFloats = 2 * kImageFloats;

// One FFTW instance for the whole suite with all four shapes prepared, so that a shape served by
// another shape's plans shows up as a mismatch.
class FourierBackends : public ::testing::TestWithParam<Shape> {
protected:
    // Runs once before the first test of the suite. The raw static pointer takes ownership through
    // release(), and TearDownTestSuite must delete it.
    static void SetUpTestSuite() {
        fftw_ = makeFftwTransform().release();
        for (int width : {128, 256}) {
            for (int height : {128, 256}) fftw_->prepare(width, height);
        }
    }
    static void TearDownTestSuite() {
        delete fftw_;
        fftw_ = nullptr;
    }

    static FourierTransform* fftw_;
    // GoogleTest builds a new fixture object per test, so this backend is fresh every time, while
    // fftw_ carries its plans from test to test.
    std::unique_ptr<FourierTransform> opencv_ = makeOpenCvTransform();
};

FourierTransform* FourierBackends::fftw_ = nullptr;

TEST_P(FourierBackends, ForwardGivesTheSameSpectrumAndKeepsTheImage) {
    const Shape s = GetParam();
    const std::size_t n = pixels(s);
    AlignedBuffer<float> image(kImageFloats);
    AlignedBuffer<float> expected(kSpectrumFloats);
    AlignedBuffer<float> actual(kSpectrumFloats);
    for (unsigned seed : {1u, 2u, 3u}) {
        fillRandom(image, n, seed);
        // Copied before either backend runs, so the byte comparison at the end of the round
        // catches a write to the input by either of them.
        const std::vector<float> original(image.get(), image.get() + n);
        opencv_->forward(image, expected, s.width, s.height);
        fftw_->forward(image, actual, s.width, s.height);

        // The raw buffers can't be compared directly because the layouts may differ; fullSpectrum
        // brings both to one common form first.
        const Spectrum full = fullSpectrum(*opencv_, expected, s.width, s.height);
        const float largest = largestMagnitude(full);
        EXPECT_LE(largestDistance(full, fullSpectrum(*fftw_, actual, s.width, s.height)), kTolerance * largest)
            << "seed " << seed;
        EXPECT_EQ(0, std::memcmp(original.data(), image.get(), n * sizeof(float))) << "seed " << seed;
    }
}

// Two conjugate-symmetric inputs of the kind the engine inverts: the spectrum of a real image
// and the product conj(A) * Z of two such spectra, each given to a backend in its own layout.
TEST_P(FourierBackends, InverseGivesTheSameScaledImageAndKeepsTheSpectrum) {
    const Shape s = GetParam();
    const std::size_t n = pixels(s);
    AlignedBuffer<float> image(kImageFloats);
    AlignedBuffer<float> a(kSpectrumFloats);
    AlignedBuffer<float> z(kSpectrumFloats);
    AlignedBuffer<float> product(kSpectrumFloats);
    const std::size_t held = spectrumFloats(*fftw_, s.width, s.height);
    // The product loop and the copies below read all held floats, so these get a defined value
    // here, whichever of them forward fills.
    for (AlignedBuffer<float>* spectrum : {&a, &z}) std::fill(spectrum->get(), spectrum->get() + held, 0.0f);
    fillRandom(image, n, 11);
    opencv_->forward(image, a, s.width, s.height);
    fillRandom(image, n, 12);
    opencv_->forward(image, z, s.width, s.height);
    // Multiplies interleaved real and imaginary pairs, conjugating a. With a = 1 + 2i and z = 3 +
    // 4i the real part is 3 + 8 = 11 and the imaginary part 4 - 6 = -2.
    for (std::size_t i = 0; i < held / 2; ++i) {
        product[2 * i] = a[2 * i] * z[2 * i] + a[2 * i + 1] * z[2 * i + 1];
        product[2 * i + 1] = a[2 * i] * z[2 * i + 1] - a[2 * i + 1] * z[2 * i];
    }

    AlignedBuffer<float> expected(kImageFloats);
    AlignedBuffer<float> actual(kImageFloats);
    AlignedBuffer<float> given(kSpectrumFloats);
    std::fill(given.get(), given.get() + held, 0.0f);
    for (const float* spectrum : {a.get(), product.get()}) {
        const std::vector<float> original(spectrum, spectrum + held);
        opencv_->inverse(spectrum, expected, s.width, s.height);
        EXPECT_EQ(0, std::memcmp(original.data(), spectrum, held * sizeof(float)));

        // The spectrum is in the OpenCV layout, so it goes through the full form into the FFTW
        // layout before fftw_ may read it.
        storeSpectrum(*fftw_, fullSpectrum(*opencv_, spectrum, s.width, s.height), s.width, s.height, given);
        // Taken after the conversion, so the check below sees only what inverse does to its input.
        const std::vector<float> stored(given.get(), given.get() + held);
        fftw_->inverse(given, actual, s.width, s.height);
        EXPECT_EQ(0, std::memcmp(stored.data(), given.get(), held * sizeof(float)));

        const float largest = largestAbsolute(expected, n);
        // With an all-zero reference the tolerance would be zero too, and two backends that both
        // return nothing but zeros would agree.
        EXPECT_GT(largest, 0.0f);
        EXPECT_LE(largestDifference(expected, actual, n), kTolerance * largest);
    }

    // The inverse of the image's own spectrum is the image, scaled back by 1 / N.
    fftw_->forward(image, given, s.width, s.height);
    // The image still holds the data of seed 12, the last fill, and the result must come back
    // without any further scaling by the caller.
    fftw_->inverse(given, actual, s.width, s.height);
    EXPECT_LE(largestDifference(image, actual, n), kTolerance * largestAbsolute(image, n));
}

// Threads running forward and inverse at once on their own buffers get exactly what one thread
// gets alone: nothing is shared between concurrent calls.
TEST_P(FourierBackends, ConcurrentCallsMatchSequentialOnes) {
    const Shape s = GetParam();
    const std::size_t n = pixels(s);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    const std::size_t held = spectrumFloats(*fftw_, s.width, s.height);

    // One per thread. The flag is written only by its own thread and read after the join, so it
    // needs no lock.
    struct Work {
        AlignedBuffer<float> image{kImageFloats};
        AlignedBuffer<float> spectrum{kSpectrumFloats};
        AlignedBuffer<float> back{kImageFloats};
        std::vector<float> spectrumAlone;
        std::vector<float> backAlone;
        bool same = true;
    };
    std::vector<std::unique_ptr<Work>> work;
    for (int t = 0; t < kThreads; ++t) {
        work.push_back(std::make_unique<Work>());
        Work& w = *work.back();
        fillRandom(w.image, n, 100 + static_cast<unsigned>(t));
        fftw_->forward(w.image, w.spectrum, s.width, s.height);
        fftw_->inverse(w.spectrum, w.back, s.width, s.height);
        // The threads reuse the same spectrum and back buffers, so the single-threaded results are
        // copied out first.
        w.spectrumAlone.assign(w.spectrum.get(), w.spectrum.get() + held);
        w.backAlone.assign(w.back.get(), w.back.get() + n);
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value; by reference, a thread could see it after the loop has
        // moved on.
        threads.emplace_back([&, t] {
            Work& w = *work[t];
            for (int round = 0; round < kRounds; ++round) {
                fftw_->forward(w.image, w.spectrum, s.width, s.height);
                fftw_->inverse(w.spectrum, w.back, s.width, s.height);
                // Once false it stays false, so a mismatch in an early round isn't hidden by later
                // matching ones.
                w.same = w.same &&
                         std::memcmp(w.spectrumAlone.data(), w.spectrum.get(), held * sizeof(float)) == 0 &&
                         std::memcmp(w.backAlone.data(), w.back.get(), n * sizeof(float)) == 0;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(work[t]->same) << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(WindowShapes, FourierBackends,
                         ::testing::Values(Shape{128, 128}, Shape{128, 256}, Shape{256, 128}, Shape{256, 256}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             // Test name suffixes may hold only letters, digits and underscores,
                             // which a form such as 128x256 satisfies.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A size that was never prepared is planned by its first call and still comes out right.
TEST(FftwTransform, WorksWithoutPrepare) {
    const std::unique_ptr<FourierTransform> fftw = makeFftwTransform();
    const std::unique_ptr<FourierTransform> opencv = makeOpenCvTransform();
    const Shape s{256, 128};
    const std::size_t n = pixels(s);
    // These buffers fit the shape exactly, 32768 floats for an image and twice that for a
    // spectrum, unlike the suite's maximum-sized ones.
    AlignedBuffer<float> image(n);
    AlignedBuffer<float> expected(2 * n);
    AlignedBuffer<float> actual(2 * n);
    fillRandom(image, n, 7);
    opencv->forward(image, expected, s.width, s.height);
    fftw->forward(image, actual, s.width, s.height);
    const Spectrum full = fullSpectrum(*opencv, expected, s.width, s.height);
    EXPECT_LE(largestDistance(full, fullSpectrum(*fftw, actual, s.width, s.height)), kTolerance * largestMagnitude(full));
}

// Engines compared with one another (threaded against single-threaded, one configuration
// against another) each own a transform: instances must not differ even in rounding.
TEST(FftwTransform, SeparateInstancesGiveIdenticalBits) {
    for (const Shape s : {Shape{128, 128}, Shape{128, 256}, Shape{256, 128}, Shape{256, 256}}) {
        const std::size_t n = pixels(s);
        AlignedBuffer<float> image(n);
        fillRandom(image, n, 21);
        AlignedBuffer<float> spectrum[2] = {AlignedBuffer<float>(2 * n), AlignedBuffer<float>(2 * n)};
        AlignedBuffer<float> back[2] = {AlignedBuffer<float>(n), AlignedBuffer<float>(n)};
        std::vector<float> values[2];
        for (int i = 0; i < 2; ++i) {
            // Created inside the loop, so each pass plans anew and the first instance is destroyed
            // before the second exists.
            const std::unique_ptr<FourierTransform> fftw = makeFftwTransform();
            fftw->prepare(s.width, s.height);
            fftw->forward(image, spectrum[i], s.width, s.height);
            fftw->inverse(spectrum[i], back[i], s.width, s.height);
            values[i] = spectrumValues(*fftw, spectrum[i], s.width, s.height);
        }
        // Float equality treats 0.0 and -0.0 as equal; the memcmp on the images below is stricter
        // and tells them apart.
        EXPECT_EQ(values[0], values[1]) << s.width << "x" << s.height;
        EXPECT_EQ(0, std::memcmp(back[0].get(), back[1].get(), n * sizeof(float))) << s.width << "x" << s.height;
    }
}

TEST(FftwTransform, RefusesSidesOtherThan128Or256) {
    const std::unique_ptr<FourierTransform> fftw = makeFftwTransform();
    // Each shape pairs one bad side with a valid one, so neither side can go unchecked: too small,
    // too large, zero and negative.
    for (const Shape s : {Shape{64, 128}, Shape{128, 512}, Shape{0, 256}, Shape{-128, 128}}) {
        EXPECT_THROW(fftw->prepare(s.width, s.height), std::invalid_argument) << s.width << "x" << s.height;
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
