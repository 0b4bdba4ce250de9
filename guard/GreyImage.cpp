/*
 * Turns regions of a video frame into small images of block means. The frame's format decides
 * where a pixel's grey value lies; a row reader expands one row of columns into bytes, and the
 * reducer adds those bytes up into blocks, or takes the block sums from a shared table when one is
 * set and can serve the frame. Both ways use the same block edges and the same division. The
 * reducer's reserve must size the buffers before reduce writes to them.
 */
#include "guard/GreyImage.h"

#include "engine/support/SimdLoop.h"
#include "guard/GreyTable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mq {
namespace ostrel {

using mq::video::Fourcc;
using mq::video::Frame;

namespace {

/// Byte position of pixel p's grey value in formats with one such byte per pixel: `stride`
/// bytes per pixel, the byte at `offset`.
struct ByteLayout {
    std::size_t stride;
    std::size_t offset;
};

// False leaves `layout` untouched, and is also the answer for the RGB formats, whose grey value
// takes three bytes.
bool byteLayout(Fourcc fourcc, ByteLayout& layout) {
    switch (fourcc) {
        case Fourcc::GRAY:
        case Fourcc::NV12:
        case Fourcc::NV21:
        case Fourcc::YU12:
        case Fourcc::YV12:
            layout = {1, 0};
            return true;
        case Fourcc::YUV3:
            layout = {3, 0};
            return true;
        // The pairs run over the whole frame, so pixel p's luma is byte 2p (YUYV) or 2p + 1.
        case Fourcc::YUYV:
            layout = {2, 0};
            return true;
        case Fourcc::UYVY:
            layout = {2, 1};
            return true;
        default:
            return false;
    }
}

}  // namespace

bool hasGreyPlane(Fourcc fourcc) {
    ByteLayout layout{};
    return byteLayout(fourcc, layout) || fourcc == Fourcc::RGB3 || fourcc == Fourcc::BGR3;
}

void readGreyRow(const Frame& frame, int y, int x0, int count, uint8_t* out) {
    const std::size_t width = frame.width;
    const std::size_t size = frame.size;
    const uint8_t* data = frame.data;
    const int lastColumn = static_cast<int>(frame.width) - 1;
    const std::size_t rowStart = static_cast<std::size_t>(y) * width;
    const auto column = [&](int i) { return static_cast<std::size_t>(std::clamp(x0 + i, 0, lastColumn)); };
    ByteLayout layout{};
    if (byteLayout(frame.fourcc, layout)) {
        // A run of columns inside the frame and its bytes is read without a test per pixel.
        const int first = std::clamp(-x0, 0, count);
        // Columns first to last - 1 lie inside the frame: with width 100, x0 = 95 and count 10,
        // first is 0 and last is 5, and the other five take column 99.
        const int last = std::clamp(lastColumn + 1 - x0, first, count);
        // Byte positions grow with the column, so testing the run's last byte covers the whole
        // run. A negative x0 wraps in size_t, but adding `last` wraps it back, as x0 + last - 1 is
        // at least 0 here.
        if (last > first && (rowStart + x0 + last - 1) * layout.stride + layout.offset < size) {
            const uint8_t* in = data + (rowStart + x0 + first) * layout.stride + layout.offset;
            if (layout.stride == 1) {
                std::copy(in, in + (last - first), out + first);
            } else {
                for (int i = first; i < last; ++i, in += layout.stride) out[i] = *in;
            }
            const auto edgeValue = [&](int i) {
                const std::size_t at = (rowStart + column(i)) * layout.stride + layout.offset;
                return at < size ? data[at] : uint8_t{0};
            };
            if (first > 0) std::fill(out, out + first, edgeValue(0));
            if (last < count) std::fill(out + last, out + count, edgeValue(count - 1));
            return;
        }
        // Reached when frame.size cuts the run short or no column lies inside the frame, so each
        // byte is tested.
        for (int i = 0; i < count; ++i) {
            const std::size_t at = (rowStart + column(i)) * layout.stride + layout.offset;
            out[i] = at < size ? data[at] : 0;
        }
        return;
    }
    // The outer bytes weigh the same, so RGB3 and BGR3 share this path: 10, 20, 31 gives 81 / 4 =
    // 20. The largest sum, 1020, still gives 255.
    for (int i = 0; i < count; ++i) {
        const std::size_t at = (rowStart + column(i)) * 3;
        const unsigned a = at < size ? data[at] : 0;
        const unsigned g = at + 1 < size ? data[at + 1] : 0;
        const unsigned b = at + 2 < size ? data[at + 2] : 0;
        out[i] = static_cast<uint8_t>((a + 2 * g + b) / 4);
    }
}

void GreyReducer::reserve(int maxCols, double maxStep) {
    const std::size_t cols = static_cast<std::size_t>(std::max(1, maxCols));
    // Rounding can widen a region by one pixel: 4 columns at step 2.5 cover up to 11 pixels, and
    // the row gets 4 * 3 + 2 = 14.
    row_.resize(cols * static_cast<std::size_t>(std::ceil(std::max(1.0, maxStep))) + 2);
    columns_.resize(row_.size());
    sums_.resize(cols);
    edges_.reset(new int[cols + 1]);
}

void GreyReducer::reduce(const Frame& frame, double x0, double y0, int cols, int rows, double step, float* out) {
    const int lastRow = static_cast<int>(frame.height) - 1;
    uint8_t* row = row_.data();
    uint32_t* sums = sums_.data();
    int* edges = edges_.get();
    // Each edge is computed from the origin, so rounding errors do not add up: step 1.5 from 0
    // gives 0, 2, 3, 5.
    const auto edge = [step](double origin, int i) { return static_cast<int>(std::lround(origin + i * step)); };
    for (int c = 0; c <= cols; ++c) edges[c] = edge(x0, c);
    // Keeps each block at least one pixel wide, so the divisions below never meet a zero width.
    for (int c = 1; c <= cols; ++c) edges[c] = std::max(edges[c], edges[c - 1] + 1);
    const int left = edges[0];
    const int span = edges[cols] - left;
    int top = edge(y0, 0);
    // A large region costs more from the bytes than the table of the whole frame, which the
    // other guards of the stream then read too.
    const double pixels = static_cast<double>(span) * (edge(y0, rows) - top);
    const bool large = pixels * 4.0 >= static_cast<double>(frame.width) * frame.height;
    // A table already built serves small regions too. When acquire refuses, as for a frame of
    // another size, the byte path below takes over.
    if (table_ != nullptr && (table_->ready() || large) && table_->acquire(frame)) {
        for (int r = 0; r < rows; ++r) {
            const int bottom = std::max(edge(y0, r + 1), top + 1);
            const int height = bottom - top;
            float* line = out + static_cast<std::ptrdiff_t>(r) * cols;
            for (int c = 0; c < cols; ++c)
                line[c] = static_cast<float>(table_->sum(edges[c], top, edges[c + 1], bottom)) /
                          static_cast<float>(height * (edges[c + 1] - edges[c]));
            top = bottom;
        }
        return;
    }
    uint32_t* columns = columns_.data();
    for (int r = 0; r < rows; ++r) {
        const int bottom = std::max(edge(y0, r + 1), top + 1);
        // The block row's columns summed down first, a whole row at a time; then each block's.
        std::fill(columns, columns + span, 0u);
        for (int y = top; y < bottom; ++y) {
            // readGreyRow clamps columns only, so the row is clamped here, repeating the frame's
            // first or last row outside it.
            readGreyRow(frame, std::clamp(y, 0, lastRow), left, span, row);
            ORVALIS_SIMD()
            for (int i = 0; i < span; ++i) columns[i] += row[i];
        }
        for (int c = 0; c < cols; ++c) {
            uint32_t sum = 0;
            // `columns` counts from the region's left edge: with edges 5, 7, 8 the first block
            // adds entries 0 and 1, the second entry 2.
            for (int x = edges[c]; x < edges[c + 1]; ++x) sum += columns[x - left];
            sums[c] = sum;
        }
        const int height = bottom - top;
        float* line = out + static_cast<std::ptrdiff_t>(r) * cols;
        for (int c = 0; c < cols; ++c)
            line[c] = static_cast<float>(sums[c]) / static_cast<float>(height * (edges[c + 1] - edges[c]));
        top = bottom;
    }
}

}  // namespace ostrel
}  // namespace mq
