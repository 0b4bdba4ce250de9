#include <fftw3.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>

#include "engine/support/AlignedBuffer.h"
#include "engine/fourier/FourierTransform.h"

namespace mq {
namespace ostrel {
namespace {

constexpr int kSmallSide = 128;
constexpr int kLargeSide = 256;

// Largest half spectrum: 256 rows of 129 complex values.
constexpr std::size_t kHalfSpectrumFloats = 2 * static_cast<std::size_t>(kLargeSide) * (kLargeSide / 2 + 1);

// FFTW's planner (and plan destruction) shares global state and is not thread-safe; only the
// execute functions are. Every planner call in the process goes through this one lock.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

bool isSide(int side) { return side == kSmallSide || side == kLargeSide; }

// Plans exist for the four window shapes only; slot 2 * (width is large) + (height is large).
int slotOf(int width, int height) {
    if (!isSide(width) || !isSide(height)) {
        throw std::invalid_argument("FFTW transform: window sides must be 128 or 256");
    }
    return 2 * (width == kLargeSide) + (height == kLargeSide);
}

// The complex-to-real transform overwrites its input, so the inverse runs on a scaled copy of
// the caller's spectrum. One buffer per thread, made on the thread's first call, so that
// concurrent calls never share it and no call allocates after that.
float* threadHalfSpectrum() {
    thread_local AlignedBuffer<float> halfSpectrum(kHalfSpectrumFloats);
    return halfSpectrum.get();
}

struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// Plans are made with FFTW_MEASURE on private arrays (measuring overwrites them) that share the
// 64-byte alignment of the engine buffers and of the per-thread half spectra, which is what the
// new-array execute functions require of the arrays they are later given.
Plans makePlans(int width, int height) {
    const std::size_t real = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t half = 2 * static_cast<std::size_t>(height) * static_cast<std::size_t>(width / 2 + 1);
    AlignedBuffer<float> image(real);
    AlignedBuffer<float> spectrum(half);
    auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.get());

    Plans plans;
    plans.forward =
        fftwf_plan_dft_r2c_2d(height, width, image.get(), complex, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    plans.inverse = fftwf_plan_dft_c2r_2d(height, width, complex, image.get(), FFTW_MEASURE);
    if (plans.forward == nullptr || plans.inverse == nullptr) {
        if (plans.forward != nullptr) fftwf_destroy_plan(plans.forward);
        if (plans.inverse != nullptr) fftwf_destroy_plan(plans.inverse);
        throw std::runtime_error("FFTW transform: the planner refused the window size");
    }
    return plans;
}

// Plans are shared by every instance in the process: they are made once per window shape and
// never change, and the execute functions may run them concurrently. Sharing them also means
// that every instance computes with the very same plans, so two engines in one process give
// identical results (plans measured separately could differ in their rounding).
const Plans& plansFor(int width, int height) {
    static Plans plans[4];
    static std::atomic<bool> ready[4];
    const int slot = slotOf(width, height);
    if (!ready[slot].load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        if (!ready[slot].load(std::memory_order_relaxed)) {
            plans[slot] = makePlans(width, height);
            ready[slot].store(true, std::memory_order_release);
        }
    }
    return plans[slot];
}

class FftwTransform final : public FourierTransform {
public:
    // Plans for a shape are made by the first prepare (or the first call) that needs them.
    void prepare(int width, int height) override { plansFor(width, height); }

    // Half spectra: the real-to-complex transform's own output layout.
    int spectrumColumns(int width) const override { return width / 2 + 1; }

    void forward(const float* image, float* spectrum, int width, int height) const override {
        const Plans& plans = plansFor(width, height);
        // The plan preserves its input, so the caller's image is only read.
        fftwf_execute_dft_r2c(plans.forward, const_cast<float*>(image), reinterpret_cast<fftwf_complex*>(spectrum));
    }

    // The scale is folded into the copy: 1 / N is a power of two for every supported size, so
    // scaling before the transform gives the same bits as scaling after it.
    void inverse(const float* spectrum, float* image, int width, int height) const override {
        const Plans& plans = plansFor(width, height);
        float* half = threadHalfSpectrum();
        const float scale = 1.0f / static_cast<float>(width * height);
        const int count = 2 * height * spectrumColumns(width);
#pragma omp simd
        for (int j = 0; j < count; ++j) half[j] = spectrum[j] * scale;
        fftwf_execute_dft_c2r(plans.inverse, reinterpret_cast<fftwf_complex*>(half), image);
    }
};

}  // namespace

std::unique_ptr<FourierTransform> makeFftwTransform() { return std::make_unique<FftwTransform>(); }

}  // namespace ostrel
}  // namespace mq
