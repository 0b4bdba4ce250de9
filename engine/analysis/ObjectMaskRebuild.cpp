#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/analysis/EdgeKernels.h"
#include "engine/analysis/ObjectMaskModel.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/FloatToInt.h"
#include "engine/support/SimdLoop.h"
#include "engine/support/Tiles.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {
namespace {

// The mask is rebuilt from the means of kBoxSide x kBoxSide boxes of the edge map that start from
// kBoxSide pixels before the rectangle to kBoxSide past its end, each written at the box's centre,
// kBoxCentre pixels in from its first row and column; a box's sum takes the summed-area table's
// rows and columns kBoxReach apart. Boxes start more than kBoxSide pixels before the window's
// far edges (kBoxEndMargin), so that every box and its centre lie inside the window.
constexpr int kBoxSide = 12;
constexpr int kBoxReach = kBoxSide - 1;
constexpr int kBoxCentre = kBoxSide / 2;
constexpr int kBoxEndMargin = kBoxSide + 1;
// The object's measured size on each axis: the extent of the mask's pixels plus kExtentMargin.
constexpr int kExtentMargin = 8;

/// Mean of a 12 x 12 box of bytes from its sum (0 .. 144 * 255, so it fits 16 bits unsigned):
/// sum / 144 = (sum / 16) / 9 in integer division, and (q * 7282) >> 16 = q / 9 for every q up
/// to 2295: 7282 / 65536 exceeds 1 / 9 by 1 / 294912, so q * 7282 / 65536 exceeds q / 9 by less
/// than 1 / 128, while q / 9 lies at least 1 / 9 below the next whole number. Sixteen-bit lanes
/// with a high multiply, instead of a signed 32-bit division.
static_assert(kBoxSide == 12, "boxMean divides by 144");
inline uint8_t boxMean(uint16_t sum) {
    const uint32_t sixteenths = static_cast<uint32_t>(sum >> 4);
    return static_cast<uint8_t>((sixteenths * 7282u) >> 16);
}

/// Box means of one output row from the summed-area table; `top` is null for the first
/// table row, whose upper neighbour counts as 0. Column -1 likewise counts as 0, which only
/// the first column can need, so it is split off instead of tested per pixel. The sums are
/// taken modulo 2^16: the table's entries exceed 16 bits, a box sum never does.
int boxMeanRow(const int32_t* top, const int32_t* bottom, int cb, int ce, uint8_t* out) {
    uint8_t largest = 0;
    int begin = cb;
    if (begin == 0 && begin < ce) {
        const uint8_t mean = boxMean(static_cast<uint16_t>(bottom[kBoxReach] - (top != nullptr ? top[kBoxReach] : 0)));
        out[0] = mean;
        largest = mean;
        begin = 1;
    }
    if (top != nullptr) {
        ORVALIS_SIMD(reduction(max : largest))
        for (int c = begin; c < ce; ++c) {
            const uint16_t sum = static_cast<uint16_t>(static_cast<uint16_t>(bottom[c + kBoxReach]) -
                                                       static_cast<uint16_t>(bottom[c - 1]) -
                                                       static_cast<uint16_t>(top[c + kBoxReach]) +
                                                       static_cast<uint16_t>(top[c - 1]));
            const uint8_t mean = boxMean(sum);
            out[c] = mean;
            largest = std::max(largest, mean);
        }
    } else {
        ORVALIS_SIMD(reduction(max : largest))
        for (int c = begin; c < ce; ++c) {
            const uint16_t sum =
                static_cast<uint16_t>(static_cast<uint16_t>(bottom[c + kBoxReach]) - static_cast<uint16_t>(bottom[c - 1]));
            const uint8_t mean = boxMean(sum);
            out[c] = mean;
            largest = std::max(largest, mean);
        }
    }
    return largest;
}

/// Count, position sums and extent of the pixels set (above 0.5) in the rectangle of a mask.
struct MaskExtent {
    int count = 0;
    int64_t columnSum = 0;
    int64_t rowSum = 0;
    int minColumn = std::numeric_limits<int>::max();
    int maxColumn = -1;
    int minRow = std::numeric_limits<int>::max();
    int maxRow = -1;
};

/// The extent of the rows [first, last) of the rectangle.
MaskExtent measureRows(const float* image, int sw, int c0, int c1, int first, int last) {
    MaskExtent e;
    for (int r = first; r < last; ++r) {
        const float* mask = image + r * sw;
        int rowCount = 0;
        int rowColumns = 0;
        ORVALIS_SIMD(reduction(+ : rowCount, rowColumns))
        for (int c = c0; c < c1; ++c) {
            const int on = mask[c] > 0.5f ? 1 : 0;
            rowCount += on;
            rowColumns += on * c;
        }
        if (rowCount == 0) continue;
        // The first and last set pixels by scans from either end, which stop at them: SSE2 has
        // no 32-bit minimum or maximum for a vector reduction.
        int firstColumn = c0;
        while (!(mask[firstColumn] > 0.5f)) ++firstColumn;
        int lastColumn = c1 - 1;
        while (!(mask[lastColumn] > 0.5f)) --lastColumn;
        e.count += rowCount;
        e.columnSum += rowColumns;
        e.rowSum += static_cast<int64_t>(rowCount) * r;
        e.minColumn = std::min(e.minColumn, firstColumn);
        e.maxColumn = std::max(e.maxColumn, lastColumn);
        e.minRow = std::min(e.minRow, r);
        e.maxRow = r;
    }
    return e;
}

/// The extents of tiles combined: whole-number counts, sums and bounds, the same however the
/// rows were split.
MaskExtent combineExtents(const MaskExtent* ofTile, int tiles) {
    MaskExtent e;
    for (int tile = 0; tile < tiles; ++tile) {
        const MaskExtent& t = ofTile[tile];
        e.count += t.count;
        e.columnSum += t.columnSum;
        e.rowSum += t.rowSum;
        e.minColumn = std::min(e.minColumn, t.minColumn);
        e.maxColumn = std::max(e.maxColumn, t.maxColumn);
        e.minRow = std::min(e.minRow, t.minRow);
        e.maxRow = std::max(e.maxRow, t.maxRow);
    }
    return e;
}

/// The boxes whose means are taken: box rows [rb, re) and columns [cb, ce) of the rectangle's
/// surroundings, each box's mean written at its centre (+kBoxCentre, +kBoxCentre).
struct BoxRegion {
    int cb, ce, rb, re;
    bool empty() const { return cb >= ce || rb >= re; }
};

BoxRegion boxRegion(int sw, int sh, const detail::RectRegion& rect) {
    return {std::max(rect.c0 - kBoxSide, 0), std::min(rect.c1 + kBoxSide, sw - kBoxEndMargin),
            std::max(rect.r0 - kBoxSide, 0), std::min(rect.r1 + kBoxSide, sh - kBoxEndMargin)};
}

// The measurement, the summed-area table and the box means take two batches of row tiles, on
// a team or on the calling thread alone. The first measures the mask and sums each tile's
// columns of the edge map; the totals of the tiles above a tile then give it its starting column
// totals. The second fills each tile's rows of the table and takes the means of the boxes
// starting in its rows: a box reaches up to kBoxReach rows below the tile, whose table rows the
// tile sums again itself rather than wait for the tile below. Whole numbers throughout: the same
// table, means and extent however the rows are split.
using TileColumnTotals = int32_t[detail::kMaxRowTiles][kMaxWindow];

/// First batch: the extent of the mask over the rectangle's rows, and each tile's column totals
/// of `edge`, turned into the totals of the rows above the tile.
MaskExtent measureAndSumColumns(const float* mask, const uint8_t* edge, int sw, int sh, const detail::RectRegion& rect,
                                TileColumnTotals& totalsOfTile) {
    MaskExtent extentOfTile[detail::kMaxRowTiles];
    detail::forEachRowTile(0, sh, [&](int tile, int first, int last) {
        extentOfTile[tile] =
            measureRows(mask, sw, rect.c0, rect.c1, std::max(first, rect.r0), std::min(last, rect.r1));
        int32_t* totals = totalsOfTile[tile];
        std::fill(totals, totals + sw, 0);
        for (int r = first; r < last; ++r) {
            const uint8_t* row = edge + r * sw;
            ORVALIS_SIMD()
            for (int c = 0; c < sw; ++c) totals[c] += row[c];
        }
    });
    int32_t above[kMaxWindow];
    std::fill(above, above + sw, 0);
    const int tiles = detail::rowTiles(0, sh);
    for (int tile = 0; tile < tiles; ++tile) {
        int32_t* totals = totalsOfTile[tile];
        ORVALIS_SIMD()
        for (int c = 0; c < sw; ++c) {
            const int32_t own = totals[c];
            totals[c] = above[c];
            above[c] += own;
        }
    }
    return combineExtents(extentOfTile, tiles);
}

/// Second batch: the table's rows and the box means, with `out` a copy of `edge` elsewhere.
/// Each tile writes the work-image rows of its own boxes' centres, and of its own rows where no
/// box centre lies. Returns the largest box mean.
int tableAndBoxMeans(const uint8_t* edge, int sw, int sh, const BoxRegion& box, TileColumnTotals& totalsOfTile,
                     int32_t* integral, uint8_t* out) {
    // Summing a row of zeros leaves the totals as they are and gives their running sums: the
    // table row just above a tile.
    static constexpr uint8_t kZeroRow[kMaxWindow] = {};
    const std::size_t stride = static_cast<std::size_t>(sw);
    int peakOfTile[detail::kMaxRowTiles];
    detail::forEachRowTile(0, sh, [&](int tile, int first, int last) {
        int32_t* totals = totalsOfTile[tile];
        const int boxFirst = box.empty() ? first : std::max(first, box.rb);
        const int boxEnd = box.empty() ? first : std::min(last, box.re);
        const bool boxes = boxFirst < boxEnd;
        int32_t rowAbove[kMaxWindow];
        int32_t rowsBelow[kBoxReach][kMaxWindow];
        if (boxes && boxFirst == first && first > 0) {
            detail::summedAreaRowWith(detail::engineIsa(detail::kEdgeKernelIsas), kZeroRow, sw, totals, rowAbove);
        }
        for (int r = first; r < last; ++r) {
            detail::summedAreaRowWith(detail::engineIsa(detail::kEdgeKernelIsas), edge + r * sw, sw, totals,
                                      integral + r * sw);
        }
        for (int r = last; boxes && r < boxEnd + kBoxReach; ++r) {
            detail::summedAreaRowWith(detail::engineIsa(detail::kEdgeKernelIsas), edge + r * sw, sw, totals,
                                      rowsBelow[r - last]);
        }
        const auto tableRow = [&](int r) -> const int32_t* {
            if (r < first) return rowAbove;
            return r < last ? integral + r * sw : rowsBelow[r - last];
        };
        for (int o = first; o < last; ++o) {
            const bool centre = !box.empty() && o - kBoxCentre >= box.rb && o - kBoxCentre < box.re;
            if (!centre) std::memcpy(out + o * sw, edge + o * sw, stride);
        }
        int peak = 0;
        for (int r = boxFirst; r < boxEnd; ++r) {
            uint8_t* row = out + (r + kBoxCentre) * sw;
            const uint8_t* copy = edge + (r + kBoxCentre) * sw;
            std::memcpy(row, copy, static_cast<std::size_t>(box.cb + kBoxCentre));
            std::memcpy(row + box.ce + kBoxCentre, copy + box.ce + kBoxCentre,
                        static_cast<std::size_t>(sw - box.ce - kBoxCentre));
            // Output column c + kBoxCentre: the row pointer is shifted so that boxMeanRow writes
            // out[c] for the box starting at column c.
            peak = std::max(peak, boxMeanRow(r > 0 ? tableRow(r - 1) : nullptr, tableRow(r + kBoxReach), box.cb,
                                             box.ce, row + kBoxCentre));
        }
        peakOfTile[tile] = peak;
    });
    int peak = 0;
    for (int tile = 0; tile < detail::rowTiles(0, sh); ++tile) peak = std::max(peak, peakOfTile[tile]);
    return peak;
}

/// Per rectangle row and column, the span [begin, end) between the first and the last pixel
/// above the threshold (the last one excluded), empty unless they lie more than two pixels apart.
struct MaskSpans {
    int beginOfRow[kMaxWindow];
    int endOfRow[kMaxWindow];
    int beginOfColumn[kMaxWindow];
    int endOfColumn[kMaxWindow];
};

// kNone as a first index and -1 as a last one mark a line without counting pixels; their
// difference is negative, so such a line gets no span.
constexpr int16_t kNone = 2 * kMaxWindow;

/// The row spans of rows [firstRow, lastRow) and, for columns [c0, c1), the first and last of
/// those rows that count.
void spanRows(const uint8_t* values, int sw, int threshold, int c0, int c1, int firstRow, int lastRow,
              const int16_t* columnNumber, int16_t* firstRowOf, int16_t* lastRowOf, MaskSpans& spans) {
    for (int c = c0; c < c1; ++c) {
        firstRowOf[c] = kNone;
        lastRowOf[c] = -1;
    }
    for (int r = firstRow; r < lastRow; ++r) {
        const uint8_t* line = values + r * sw;
        const int16_t row = static_cast<int16_t>(r);
        int16_t first = kNone;
        int16_t last = -1;
        ORVALIS_SIMD(reduction(min : first) reduction(max : last))
        for (int c = c0; c < c1; ++c) {
            const bool counts = line[c] > threshold;
            const int16_t column = columnNumber[c];
            first = std::min(first, counts ? column : kNone);
            last = std::max(last, counts ? column : static_cast<int16_t>(-1));
            // Minimum and maximum of loaded values, not of references into the tile's arrays,
            // which the compiler would not turn into vector selects.
            const int16_t earliest = firstRowOf[c];
            const int16_t latest = lastRowOf[c];
            const int16_t asFirst = counts ? row : kNone;
            const int16_t asLast = counts ? row : static_cast<int16_t>(-1);
            firstRowOf[c] = asFirst < earliest ? asFirst : earliest;
            lastRowOf[c] = asLast > latest ? asLast : latest;
        }
        spans.beginOfRow[r] = first;
        spans.endOfRow[r] = last - first > 2 ? last : first;
    }
}

void findSpans(const uint8_t* values, int sw, int sh, int threshold, const detail::RectRegion& rect,
               MaskSpans& spans) {
    // Column numbers as loaded 16-bit values: narrowing the loop's int counter costs shuffles.
    int16_t columnNumber[kMaxWindow];
    for (int c = rect.c0; c < rect.c1; ++c) columnNumber[c] = static_cast<int16_t>(c);
    // Each tile of rows finds the first and last counting row of every column among its own rows
    // of the rectangle; the tiles' bounds then meet by minimum and maximum, whatever the split.
    // The tiles are those of the window's rows, as in the passes before and after, so that a
    // tile's rows stay with one thread.
    int16_t firstRowOf[detail::kMaxRowTiles][kMaxWindow];
    int16_t lastRowOf[detail::kMaxRowTiles][kMaxWindow];
    const int tiles = detail::rowTiles(0, sh);
    detail::forEachRowTile(0, sh, [&](int tile, int firstRow, int lastRow) {
        spanRows(values, sw, threshold, rect.c0, rect.c1, std::max(firstRow, rect.r0), std::min(lastRow, rect.r1),
                 columnNumber, firstRowOf[tile], lastRowOf[tile], spans);
    });
    // The tiles' bounds meet into the first tile's, a tile at a time along the columns, so that
    // the minima and maxima run in vector lanes.
    int16_t* first = firstRowOf[0];
    int16_t* last = lastRowOf[0];
    for (int tile = 1; tile < tiles; ++tile) {
        const int16_t* tileFirst = firstRowOf[tile];
        const int16_t* tileLast = lastRowOf[tile];
        ORVALIS_SIMD()
        for (int c = rect.c0; c < rect.c1; ++c) {
            first[c] = tileFirst[c] < first[c] ? tileFirst[c] : first[c];
            last[c] = tileLast[c] > last[c] ? tileLast[c] : last[c];
        }
    }
    ORVALIS_SIMD()
    for (int c = rect.c0; c < rect.c1; ++c) {
        spans.beginOfColumn[c] = first[c];
        spans.endOfColumn[c] = last[c] - first[c] > 2 ? last[c] : first[c];
    }
}

/// Row r of the mask: the union of the spans over columns [c0, c1), zero elsewhere.
void rebuildRow(const MaskSpans& spans, int sw, int c0, int c1, int r, float* mask) {
    std::fill(mask, mask + c0, 0.0f);
    std::fill(mask + c1, mask + sw, 0.0f);
    const int rowBegin = spans.beginOfRow[r];
    const int rowEnd = spans.endOfRow[r];
    const int* beginOfColumn = spans.beginOfColumn;
    const int* endOfColumn = spans.endOfColumn;
    ORVALIS_SIMD()
    for (int c = c0; c < c1; ++c) {
        // Bitwise rather than short-circuit tests keep the loop free of branches.
        const int inRowSpan = static_cast<int>(c >= rowBegin) & static_cast<int>(c < rowEnd);
        const int inColumnSpan = static_cast<int>(r >= beginOfColumn[c]) & static_cast<int>(r < endOfColumn[c]);
        mask[c] = (inRowSpan | inColumnSpan) != 0 ? 1.0f : 0.0f;
    }
}

/// The mask becomes the union of the spans, zero outside the rectangle.
void rebuildMask(const MaskSpans& spans, int sw, int sh, const detail::RectRegion& rect, float* image) {
    detail::forEachRowTile(0, sh, [&](int, int first, int last) {
        for (int r = first; r < last; ++r) {
            float* mask = image + r * sw;
            if (r < rect.r0 || r >= rect.r1) {
                std::fill(mask, mask + sw, 0.0f);
            } else {
                rebuildRow(spans, sw, rect.c0, rect.c1, r, mask);
            }
        }
    });
}

}  // namespace

void ObjectMaskModel::calculate(OstrelParams& params) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    const detail::RectRegion rect = detail::centredRect(params);

    // The mask as it stands (built by the previous call, by capture or by a shift); an empty
    // mask stays empty until the next capture, its table and work image untouched.
    // Every pass splits its rows over the frame's team.
    const ThreadTeam::Lend lend(frameTeam(params.multipleThreads));
    TileColumnTotals totalsOfTile;
    const MaskExtent extent = measureAndSumColumns(objectMask, edgeImage, sw, sh, rect, totalsOfTile);
    if (extent.count == 0) return;
    updateObjectFields(params, extent.maxColumn - extent.minColumn + kExtentMargin,
                       extent.maxRow - extent.minRow + kExtentMargin, extent.columnSum / extent.count,
                       extent.rowSum / extent.count);
    const int boxPeak =
        tableAndBoxMeans(edgeImage, sw, sh, boxRegion(sw, sh, rect), totalsOfTile, integralImage, workImage);
    // A pixel counts when its value exceeds a quarter of the largest box mean B. Both are whole
    // numbers and B * 0.25 is exact in float, so value > B / 4 is value > B >> 2, which keeps
    // the span pass in narrow integer lanes.
    MaskSpans spans;
    findSpans(workImage, sw, sh, boxPeak >> 2, rect, spans);
    rebuildMask(spans, sw, sh, rect, objectMask);
}

void ObjectMaskModel::updateObjectFields(OstrelParams& params, int measuredWidth, int measuredHeight,
                                         int64_t meanColumn, int64_t meanRow) {
    // The estimates move half a pixel per call toward the measured extent.
    if (params.objectWidth < measuredWidth) {
        objectWidthEstimate += 0.5f;
    } else if (params.objectWidth > measuredWidth) {
        objectWidthEstimate -= 0.5f;
    }
    if (params.objectHeight < measuredHeight) {
        objectHeightEstimate += 0.5f;
    } else if (params.objectHeight > measuredHeight) {
        objectHeightEstimate -= 0.5f;
    }
    params.objectWidth = detail::saturateToInt(objectWidthEstimate);
    params.objectHeight = detail::saturateToInt(objectHeightEstimate);
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    params.objectX = detail::saturateToInt(static_cast<int64_t>(params.rectX) - sw / 2 + meanColumn);
    params.objectY = detail::saturateToInt(static_cast<int64_t>(params.rectY) - sh / 2 + meanRow);
}

}  // namespace ostrel
}  // namespace mq
