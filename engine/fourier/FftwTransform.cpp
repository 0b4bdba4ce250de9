#include <fftw3.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/SimdLoop.h"
#include "engine/support/ThreadTeam.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {
namespace {

constexpr int kSmallSide = 128;
constexpr int kTileRows = 16;
constexpr int kTileColumns = 16;
constexpr int kLargeSide = 256;

// Spectra rows are padded to whole 64-byte lines (129 complex values to 136, 65 to 72), and so
// are the rows of the thread's copy between the two passes; a column tile of kTileColumns complex
// values is two whole lines: the column tiles that threads run side by side never share a line,
// and neither does the last column alone. Narrower tiles than that cost more than they gain;
// wider ones leave a team of eight with fewer tiles than threads.
constexpr std::size_t strideOf(int width) { return static_cast<std::size_t>(FourierTransform::spectrumStride(width)); }
constexpr std::size_t kPaddedFloats = 2 * static_cast<std::size_t>(kLargeSide) * strideOf(kLargeSide);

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

// The copy between the row and the column pass of both directions. The forward's columns are not
// transformed in place in the caller's spectrum: FFTW plans such strided in-place columns with a
// buffered solver that allocates its buffer on every execution. One buffer per calling thread
// (the team's helpers work on their caller's), made on the thread's first call, so that
// concurrent calls never share it and no call allocates after that. A team's helper that runs a
// channel uses the scratch it was started with.
float* threadHalfSpectrum() {
    static_assert(kPaddedFloats <= ThreadTeam::kHelperScratchFloats, "the helpers' scratch holds the padded copy");
    if (float* scratch = ThreadTeam::helperScratch()) return scratch;
    thread_local AlignedBuffer<float> halfSpectrum(kPaddedFloats);
    return halfSpectrum.get();
}

// The two-dimensional transforms run as batches of one-dimensional ones over fixed tiles: kTileRows
// rows, or kTileColumns columns of the spectrum (and the single last column). Every tile is
// always transformed by the same plan, so a tile's result is the same whichever thread runs it
// and however many threads there are.
struct Plans {
    fftwf_plan rowForward = nullptr;      // real rows to the copy
    fftwf_plan columnForward = nullptr;   // copy to the caller's spectrum, kTileColumns columns
    fftwf_plan lastColumnForward = nullptr;
    fftwf_plan columnInverse = nullptr;   // caller's spectrum to the copy
    fftwf_plan lastColumnInverse = nullptr;
    fftwf_plan rowInverse = nullptr;      // copy's rows to real rows; overwrites its input
};

void destroy(Plans& plans) {
    for (fftwf_plan* plan : {&plans.rowForward, &plans.columnForward, &plans.lastColumnForward, &plans.columnInverse,
                             &plans.lastColumnInverse, &plans.rowInverse}) {
        if (*plan != nullptr) fftwf_destroy_plan(*plan);
        *plan = nullptr;
    }
}

// Plans are made with FFTW_MEASURE on private arrays (measuring overwrites them) that share the
// 64-byte alignment of the engine buffers and of the per-thread copies, which is what the
// new-array execute functions require of the arrays they are later given. Every tile starts on a
// 64-byte boundary too: tile rows are multiples of 16, tile columns of 8.
Plans makePlans(int width, int height) {
    const int padded = static_cast<int>(strideOf(width));
    const std::size_t real = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t floats = 2 * static_cast<std::size_t>(height) * strideOf(width);
    AlignedBuffer<float> image(real);
    AlignedBuffer<float> spectrum(floats);
    AlignedBuffer<float> copy(floats);
    auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.get());
    auto* copied = reinterpret_cast<fftwf_complex*>(copy.get());
    const int rowLength[] = {width};
    const int columnLength[] = {height};

    Plans plans;
    plans.rowForward = fftwf_plan_many_dft_r2c(1, rowLength, kTileRows, image.get(), nullptr, 1, width, copied,
                                               nullptr, 1, padded, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    plans.columnForward = fftwf_plan_many_dft(1, columnLength, kTileColumns, copied, nullptr, padded, 1, complex,
                                              nullptr, padded, 1, FFTW_FORWARD, FFTW_MEASURE);
    plans.lastColumnForward = fftwf_plan_many_dft(1, columnLength, 1, copied, nullptr, padded, 1, complex, nullptr,
                                                  padded, 1, FFTW_FORWARD, FFTW_MEASURE);
    plans.columnInverse = fftwf_plan_many_dft(1, columnLength, kTileColumns, complex, nullptr, padded, 1, copied,
                                              nullptr, padded, 1, FFTW_BACKWARD, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    plans.lastColumnInverse = fftwf_plan_many_dft(1, columnLength, 1, complex, nullptr, padded, 1, copied, nullptr,
                                                  padded, 1, FFTW_BACKWARD, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    plans.rowInverse = fftwf_plan_many_dft_c2r(1, rowLength, kTileRows, copied, nullptr, 1, padded, image.get(),
                                               nullptr, 1, width, FFTW_MEASURE);
    if (plans.rowForward == nullptr || plans.columnForward == nullptr || plans.lastColumnForward == nullptr ||
        plans.columnInverse == nullptr || plans.lastColumnInverse == nullptr || plans.rowInverse == nullptr) {
        destroy(plans);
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

fftwf_complex* complexAt(float* spectrum, std::size_t element) {
    return reinterpret_cast<fftwf_complex*>(spectrum + 2 * element);
}

class FftwTransform final : public FourierTransform {
public:
    // Plans for a shape are made by the first prepare (or the first call) that needs them.
    void prepare(int width, int height) override { plansFor(width, height); }

    void forward(const float* image, float* spectrum, int width, int height) const override {
        forwardNonzeroRows(image, spectrum, width, height, 0, height);
    }

    // A tile of zero rows has a zero spectrum: it is cleared instead of transformed. Tiles with
    // a nonzero row are transformed whole, so that their bits never depend on the range. The rows
    // go to the thread's copy, the columns from there to the caller's spectrum.
    void forwardNonzeroRows(const float* image, float* spectrum, int width, int height, int firstRow,
                            int endRow) const override {
        const Plans& plans = plansFor(width, height);
        float* work = threadHalfSpectrum();
        const std::size_t w = static_cast<std::size_t>(width);
        const std::size_t padded = strideOf(width);
        int order[kLargeSide / kTileRows];
        detail::spreadRowTiles(height / kTileRows, kTileRows, firstRow, endRow, order);
        detail::forEachTile(height / kTileRows, [&](int task) {
            const int first = order[task] * kTileRows;
            float* rows = work + 2 * padded * static_cast<std::size_t>(first);
            if (first + kTileRows <= firstRow || first >= endRow) {
                std::memset(rows, 0, 2 * padded * kTileRows * sizeof(float));
                return;
            }
            // The plan preserves its input, so the caller's image is only read.
            fftwf_execute_dft_r2c(plans.rowForward, const_cast<float*>(image) + w * static_cast<std::size_t>(first),
                                  reinterpret_cast<fftwf_complex*>(rows));
        });
        detail::forEachTile(columnTiles(width), [&](int tile) {
            const std::size_t column = static_cast<std::size_t>(tile) * kTileColumns;
            fftwf_execute_dft(isLastColumn(tile, width) ? plans.lastColumnForward : plans.columnForward,
                              complexAt(work, column), complexAt(spectrum, column));
        });
    }

    void inverse(const float* spectrum, float* image, int width, int height) const override {
        inverseRows(spectrum, image, width, height, 0, height);
    }

    // The complex-to-real transform overwrites its input, so the columns are transformed into the
    // thread's copy, which the rows then consume. The scale is applied to the copy: 1 / N is a
    // power of two for every supported size, so scaling there gives the same bits as at the end.
    // A row tile without a wanted row is cleared instead of transformed; one with any is
    // transformed whole (its plan is fixed) and its rows outside the range cleared afterwards.
    void inverseRows(const float* spectrum, float* image, int width, int height, int firstRow,
                     int endRow) const override {
        const Plans& plans = plansFor(width, height);
        float* work = threadHalfSpectrum();
        const std::size_t w = static_cast<std::size_t>(width);
        const std::size_t padded = strideOf(width);
        float* const source = const_cast<float*>(spectrum);
        detail::forEachTile(columnTiles(width), [&](int tile) {
            const std::size_t column = static_cast<std::size_t>(tile) * kTileColumns;
            // The plans preserve their input, so the caller's spectrum is only read.
            fftwf_execute_dft(isLastColumn(tile, width) ? plans.lastColumnInverse : plans.columnInverse,
                              complexAt(source, column), complexAt(work, column));
        });
        const float scale = 1.0f / static_cast<float>(width * height);
        const int count = static_cast<int>(2 * padded * kTileRows);
        int order[kLargeSide / kTileRows];
        detail::spreadRowTiles(height / kTileRows, kTileRows, firstRow, endRow, order);
        detail::forEachTile(height / kTileRows, [&](int task) {
            const int first = order[task] * kTileRows;
            float* out = image + w * static_cast<std::size_t>(first);
            if (first + kTileRows <= firstRow || first >= endRow) {
                std::memset(out, 0, w * kTileRows * sizeof(float));
                return;
            }
            float* rows = work + 2 * padded * static_cast<std::size_t>(first);
            ORVALIS_SIMD()
            for (int j = 0; j < count; ++j) rows[j] *= scale;
            fftwf_execute_dft_c2r(plans.rowInverse, reinterpret_cast<fftwf_complex*>(rows), out);
            detail::clearRowsOutside(out, width, kTileRows, firstRow - first, endRow - first);
        });
    }

private:
    // Tiles of kTileColumns columns, then one of the last column alone.
    static int columnTiles(int width) { return width / 2 / kTileColumns + 1; }
    static bool isLastColumn(int tile, int width) { return tile == width / 2 / kTileColumns; }
};

}  // namespace

std::unique_ptr<FourierTransform> makeFftwTransform() { return std::make_unique<FftwTransform>(); }

}  // namespace ostrel
}  // namespace mq
