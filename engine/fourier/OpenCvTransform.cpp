#include <opencv2/core.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/ThreadTeam.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {
namespace {

// The two-dimensional transforms run as batches of one-dimensional ones (cv::dft with DFT_ROWS)
// over fixed tiles of kTileRows rows or kTileColumns columns, rows then columns as cv::dft itself
// goes, with the same one-dimensional transforms: the results are cv::dft's own (its columns
// 0 .. width / 2), bit for bit, whichever thread runs a tile and however many threads there are.
// Even on the calling thread alone the tiles are faster than the two-dimensional cv::dft, which
// would also transform and store the columns past width / 2 that the spectrum leaves out. A
// column tile of 16 complex values covers two whole lines of a padded spectrum row.
constexpr int kTileColumns = 16;
constexpr int kTileRows = 16;

// The row tiles of a batch, those with wanted rows spread among the others
// (detail::spreadRowTiles), for windows up to 256 rows; taller images keep their own order.
class RowTileOrder {
public:
    RowTileOrder(int height, int firstRow, int endRow) : tiles_(detail::tilesOf(height, kTileRows)) {
        if (tiles_ <= kMaxTiles) detail::spreadRowTiles(tiles_, kTileRows, firstRow, endRow, order_);
    }
    int tiles() const { return tiles_; }
    int operator[](int task) const { return tiles_ <= kMaxTiles ? order_[task] : task; }

private:
    static constexpr int kMaxTiles = 256 / kTileRows;
    int tiles_;
    int order_[kMaxTiles];
};

// The rows of row tile `tile` (tileFirst .. tileEnd - 1) and, among them, those inside
// firstRow .. endRow - 1 (first .. end - 1, empty with first == end).
struct RowRange {
    int tileFirst;
    int tileEnd;
    int first;
    int end;
};

RowRange rowsOf(int tile, int height, int firstRow, int endRow) {
    const int tileFirst = tile * kTileRows;
    const int tileEnd = std::min(height, tileFirst + kTileRows);
    const int first = std::clamp(firstRow, tileFirst, tileEnd);
    return {tileFirst, tileEnd, first, std::clamp(endRow, first, tileEnd)};
}

// Zeroes the rows of the tile outside the range, in an image of width-float rows.
void clearRowsOutside(float* image, int width, const RowRange& rows) {
    detail::clearRowsOutside(image + static_cast<std::size_t>(width) * static_cast<std::size_t>(rows.tileFirst), width,
                             rows.tileEnd - rows.tileFirst, rows.first - rows.tileFirst, rows.end - rows.tileFirst);
}

// Columns of a real image's spectrum that determine the rest by conjugate symmetry, and the
// padded length of a spectrum row.
int halfColumns(int width) { return FourierTransform::spectrumColumns(width); }
int strideOf(int width) { return FourierTransform::spectrumStride(width); }

// Columns up to this height go through a scratch on the stack (32 KB): any thread may run a
// column tile, and a scratch made on its first tile could be made in the middle of tracking.
constexpr int kStackColumnHeight = 256;

// Scratch for taller columns, grown on the thread's first call for a size and kept.
float* threadColumnScratch(int height) {
    thread_local std::vector<float> scratch;
    const std::size_t floats = 2 * static_cast<std::size_t>(kTileColumns) * static_cast<std::size_t>(height);
    if (scratch.size() < floats) scratch.resize(floats);
    return scratch.data();
}

// The intermediate between the two passes: the forward's packed rows (width floats each), the
// inverse's padded spectrum after its column pass. One per calling thread (the team's helpers
// work on their caller's), on a 64-byte boundary so that the tiles of different threads share no
// line. A team's helper that runs a channel uses the scratch it was started with; other threads
// make theirs on their first call for a size and keep it.
float* threadIntermediate(int width, int height) {
    const std::size_t floats = 2 * static_cast<std::size_t>(strideOf(width)) * static_cast<std::size_t>(height);
    if (floats <= ThreadTeam::kHelperScratchFloats) {
        if (float* scratch = ThreadTeam::helperScratch()) return scratch;
    }
    thread_local std::unique_ptr<AlignedBuffer<float>> intermediate;
    if (!intermediate || intermediate->count() < floats) intermediate = std::make_unique<AlignedBuffer<float>>(floats);
    return intermediate->get();
}

// Complex one-dimensional transforms of columns first .. first + count - 1 of `from` (rows of
// `fromColumns` complex values), written to the same columns of `to` (rows of `toColumns`).
void transformColumns(const float* from, int fromColumns, float* to, int toColumns, int first, int count,
                      int height, int flags) {
    float onStack[2 * kTileColumns * kStackColumnHeight];
    float* scratch = height <= kStackColumnHeight ? onStack : threadColumnScratch(height);
    const std::size_t h = static_cast<std::size_t>(height);
    for (int k = 0; k < height; ++k) {
        const float* row = from + 2 * (static_cast<std::size_t>(k) * fromColumns + first);
        for (int j = 0; j < count; ++j) {
            scratch[2 * (j * h + k)] = row[2 * j];
            scratch[2 * (j * h + k) + 1] = row[2 * j + 1];
        }
    }
    cv::Mat tile(count, height, CV_32FC2, scratch);
    cv::dft(tile, tile, flags | cv::DFT_ROWS);
    for (int k = 0; k < height; ++k) {
        float* row = to + 2 * (static_cast<std::size_t>(k) * toColumns + first);
        for (int j = 0; j < count; ++j) {
            row[2 * j] = scratch[2 * (j * h + k)];
            row[2 * j + 1] = scratch[2 * (j * h + k) + 1];
        }
    }
}

// Columns first .. first + count - 1 (at most width / 2) of the spectrum whose rows, transformed
// alone, are in `packed` as OpenCV's CCS rows (Re0, then Re, Im of each frequency, then Re of
// width / 2 for an even width), written to the same columns of `spectrum` (rows of `stride`
// complex values).
void transformPackedColumns(const float* packed, float* spectrum, int width, int stride, int height, int first,
                            int count) {
    float onStack[2 * kTileColumns * kStackColumnHeight];
    float* scratch = height <= kStackColumnHeight ? onStack : threadColumnScratch(height);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t w = static_cast<std::size_t>(width);
    const int nyquist = width % 2 == 0 ? width / 2 : -1;
    for (int k = 0; k < height; ++k) {
        const float* row = packed + w * static_cast<std::size_t>(k);
        for (int j = 0; j < count; ++j) {
            const int l = first + j;
            const bool real = l == 0 || l == nyquist;
            scratch[2 * (j * h + k)] = l == 0 ? row[0] : row[2 * l - 1];
            scratch[2 * (j * h + k) + 1] = real ? 0.0f : row[2 * l];
        }
    }
    cv::Mat tile(count, height, CV_32FC2, scratch);
    cv::dft(tile, tile, cv::DFT_ROWS);
    for (int k = 0; k < height; ++k) {
        float* row = spectrum + 2 * (static_cast<std::size_t>(k) * static_cast<std::size_t>(stride) + first);
        for (int j = 0; j < count; ++j) {
            row[2 * j] = scratch[2 * (j * h + k)];
            row[2 * j + 1] = scratch[2 * (j * h + k) + 1];
        }
    }
}

class OpenCvTransform final : public FourierTransform {
public:
    void prepare(int, int) override {}

    void forward(const float* image, float* spectrum, int width, int height) const override {
        forwardNonzeroRows(image, spectrum, width, height, 0, height);
    }

    // Rows outside the range have a zero spectrum: they are cleared instead of transformed. A row
    // transform's bits do not depend on the other rows of its batch, so a tile transforms just
    // its rows inside the range. The rows go to OpenCV's packed real layout (CCS) in the thread's
    // intermediate, which holds half the floats of complex rows; the column pass unpacks the
    // columns it transforms.
    void forwardNonzeroRows(const float* image, float* spectrum, int width, int height, int firstRow,
                            int endRow) const override {
        const std::size_t w = static_cast<std::size_t>(width);
        float* packed = threadIntermediate(width, height);
        const RowTileOrder order(height, firstRow, endRow);
        detail::forEachTile(order.tiles(), [&](int task) {
            const RowRange rows = rowsOf(order[task], height, firstRow, endRow);
            clearRowsOutside(packed, width, rows);
            if (rows.first == rows.end) return;
            const std::size_t offset = w * static_cast<std::size_t>(rows.first);
            const cv::Mat src(rows.end - rows.first, width, CV_32FC1, const_cast<float*>(image) + offset);
            cv::Mat dst(rows.end - rows.first, width, CV_32FC1, packed + offset);
            cv::dft(src, dst, cv::DFT_ROWS);
        });
        const int half = halfColumns(width);
        const int stride = strideOf(width);
        detail::forEachTile(detail::tilesOf(half, kTileColumns), [&](int tile) {
            const int first = tile * kTileColumns;
            transformPackedColumns(packed, spectrum, width, stride, height, first,
                                   std::min(kTileColumns, half - first));
        });
    }

    void inverse(const float* spectrum, float* image, int width, int height) const override {
        inverseRows(spectrum, image, width, height, 0, height);
    }

    // Columns first, into the padded intermediate; then each wanted row, packed as OpenCV's
    // conjugate-symmetric row (CCS), goes back to real values in place and is scaled.
    void inverseRows(const float* spectrum, float* image, int width, int height, int firstRow,
                     int endRow) const override {
        const int half = halfColumns(width);
        const int stride = strideOf(width);
        float* intermediate = threadIntermediate(width, height);
        detail::forEachTile(detail::tilesOf(half, kTileColumns), [&](int tile) {
            const int first = tile * kTileColumns;
            transformColumns(spectrum, stride, intermediate, stride, first, std::min(kTileColumns, half - first),
                             height, cv::DFT_INVERSE);
        });
        const float scale = 1.0f / static_cast<float>(width * height);
        const std::size_t w = static_cast<std::size_t>(width);
        const RowTileOrder order(height, firstRow, endRow);
        detail::forEachTile(order.tiles(), [&](int task) {
            const RowRange rows = rowsOf(order[task], height, firstRow, endRow);
            clearRowsOutside(image, width, rows);
            if (rows.first == rows.end) return;
            for (int k = rows.first; k < rows.end; ++k) {
                packRow(intermediate + 2 * static_cast<std::size_t>(stride) * k, width, image + w * k);
            }
            float* out = image + w * static_cast<std::size_t>(rows.first);
            cv::Mat packed(rows.end - rows.first, width, CV_32FC1, out);
            cv::dft(packed, packed, cv::DFT_INVERSE | cv::DFT_ROWS);
            const std::size_t count = w * static_cast<std::size_t>(rows.end - rows.first);
            for (std::size_t i = 0; i < count; ++i) out[i] *= scale;
        });
    }

private:
    // One row of the intermediate as OpenCV's packed real row: Re0, then Re, Im of each
    // frequency up to (width - 1) / 2, then Re of width / 2 for an even width.
    static void packRow(const float* half, int width, float* packed) {
        packed[0] = half[0];
        std::memcpy(packed + 1, half + 2, static_cast<std::size_t>(2 * ((width - 1) / 2)) * sizeof(float));
        if (width % 2 == 0) packed[width - 1] = half[width];
    }
};

}  // namespace

std::unique_ptr<FourierTransform> makeOpenCvTransform() { return std::make_unique<OpenCvTransform>(); }

}  // namespace ostrel
}  // namespace mq
