#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/support/SimdLoop.h"
#include "engine/correlation/WindowExtraction.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;

/// How many planes the grey value averages: colour frames keep R, G, B in separate planes
/// (one plane already holds the grey conversion when only one channel is in use); every other
/// format carries luma or grey in plane 0.
int greyPlaneCount(const LumoCore& core) {
    if (core.frameFourcc == Fourcc::RGB3 || core.frameFourcc == Fourcc::BGR3) {
        if (core.params.numChannels == 2) return 2;
        if (core.params.numChannels == 3) return 3;
    }
    return 1;
}

/// The planes of the tracked slot that the grey value reads (null beyond `count`).
struct GreyPlanes {
    const uint8_t* plane[kChannels];
    int count;
};

/// False when the tracked slot has no such planes (no ring, or a slot outside it).
bool greyPlanes(const LumoCore& core, GreyPlanes& planes) {
    planes.count = greyPlaneCount(core);
    for (int c = 0; c < kChannels; ++c) planes.plane[c] = nullptr;
    for (int c = 0; c < planes.count; ++c) {
        planes.plane[c] = detail::trackedPlane(core, c);
        if (planes.plane[c] == nullptr) return false;
    }
    return true;
}

/// Grey value of plane element i; the plane count is a template argument so that row loops
/// carry no branch on the format.
template <int Planes>
uint32_t greyOf(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, std::size_t i) {
    if (Planes == 1) return p0[i];
    if (Planes == 2) return (p0[i] + p1[i]) / 2u;
    return (p0[i] + p1[i] + p2[i]) / 3u;
}

/// truncate(g * 0.100000024 + old * 0.9), the first product fused with the addition: the value
/// std::fma(g, 0.100000024f, old * 0.9f) gives, in a form that vectorises. g * 0.100000024f (8 by
/// 24 significant bits) is exact in double, and its sum with the single-precision old * 0.9f is a
/// multiple of 2^-27 below 2^8, 35 bits, exact too; so the one rounding is the final one to
/// float, which is the single rounding of a fused multiply-add.
inline uint8_t blendGrey(uint32_t grey, uint8_t old) {
    constexpr double kNewShare = static_cast<double>(0.100000024f);
    const double fused =
        static_cast<double>(grey) * kNewShare + static_cast<double>(static_cast<float>(old) * 0.9f);
    return static_cast<uint8_t>(static_cast<int>(static_cast<float>(fused)));
}

/// blendGrey for every pair of bytes, row `old`, column `grey`, filled once by blendGrey itself:
/// the blend is bound by its conversions to and from double (two lanes to an SSE2 register),
/// and one lookup per pixel costs less, even with the table fetched back from a cold cache.
struct BlendTable {
    uint8_t value[256][256];
    BlendTable() {
        for (int old = 0; old < 256; ++old) {
            ORVALIS_SIMD()
            for (int grey = 0; grey < 256; ++grey) {
                value[old][grey] = blendGrey(static_cast<uint32_t>(grey), static_cast<uint8_t>(old));
            }
        }
    }
};

const BlendTable& blendTable() {
    static const BlendTable table;
    return table;
}

template <int Planes>
void blendRow(const GreyPlanes& planes, std::size_t offset, int count, uint8_t* dst) {
    const uint8_t* p0 = planes.plane[0] + offset;
    const uint8_t* p1 = Planes >= 2 ? planes.plane[1] + offset : nullptr;
    const uint8_t* p2 = Planes >= 3 ? planes.plane[2] + offset : nullptr;
    const BlendTable& table = blendTable();
    for (int i = 0; i < count; ++i) dst[i] = table.value[dst[i]][greyOf<Planes>(p0, p1, p2, i)];
}

/// Columns [c0, c1) and rows [r0, r1) of the rectangle centred in the window.
struct RectRegion {
    int c0, c1, r0, r1;
};

RectRegion rectRegion(const OstrelParams& p) {
    const int c0 = (p.searchWindowWidth - p.rectWidth) / 2;
    const int r0 = (p.searchWindowHeight - p.rectHeight) / 2;
    return {c0, c0 + p.rectWidth, r0, r0 + p.rectHeight};
}

#if defined(__SSE2__)
/// Eight bytes from `bytes` as 16-bit lanes.
inline __m128i widenEight(const uint8_t* bytes) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), _mm_setzero_si128());
}

/// Raw map values of one interior row, eight columns at a time from `begin` while eight remain
/// before `end`; returns the first column left over. `grey` and `edge` point at the rows above,
/// at and below. Sobel sums and the blur stay below 2^13 and fit 16-bit lanes; gx * gx + gy * gy
/// comes from one multiply-add of the interleaved pair, in 32 bits; sqrtps rounds like sqrtf
/// (whose errno handling keeps it from vectorising) and the strength (at most 1442) packs back
/// to 16 bits. Every step is the integer or single-precision step of the scalar loop.
int rawMapEights(const uint8_t* const grey[3], const uint8_t* const edge[3], int begin, int end, uint8_t* out,
                 int& largest) {
    const __m128i low = _mm_set1_epi16(2);
    const __m128i high = _mm_set1_epi16(255);
    __m128i peak = _mm_set1_epi16(static_cast<int16_t>(largest));
    int c = begin;
    for (; c + 8 <= end; c += 8) {
        const __m128i ul = widenEight(grey[0] + c - 1);
        const __m128i uc = widenEight(grey[0] + c);
        const __m128i ur = widenEight(grey[0] + c + 1);
        const __m128i ml = widenEight(grey[1] + c - 1);
        const __m128i mr = widenEight(grey[1] + c + 1);
        const __m128i dl = widenEight(grey[2] + c - 1);
        const __m128i dc = widenEight(grey[2] + c);
        const __m128i dr = widenEight(grey[2] + c + 1);
        const __m128i right = _mm_add_epi16(_mm_add_epi16(ur, dr), _mm_slli_epi16(mr, 1));
        const __m128i left = _mm_add_epi16(_mm_add_epi16(ul, dl), _mm_slli_epi16(ml, 1));
        const __m128i below = _mm_add_epi16(_mm_add_epi16(dl, dr), _mm_slli_epi16(dc, 1));
        const __m128i above = _mm_add_epi16(_mm_add_epi16(ul, ur), _mm_slli_epi16(uc, 1));
        const __m128i gx = _mm_sub_epi16(right, left);
        const __m128i gy = _mm_sub_epi16(below, above);
        const __m128i pairsLow = _mm_unpacklo_epi16(gx, gy);
        const __m128i pairsHigh = _mm_unpackhi_epi16(gx, gy);
        const __m128i rootLow =
            _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_madd_epi16(pairsLow, pairsLow))));
        const __m128i rootHigh =
            _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(_mm_madd_epi16(pairsHigh, pairsHigh))));
        const __m128i strength = _mm_packs_epi32(rootLow, rootHigh);

        const __m128i cornersAndSides =
            _mm_add_epi16(_mm_add_epi16(widenEight(edge[0] + c - 1), widenEight(edge[0] + c + 1)),
                          _mm_add_epi16(widenEight(edge[2] + c - 1), widenEight(edge[2] + c + 1)));
        const __m128i doubled = _mm_add_epi16(
            _mm_add_epi16(widenEight(edge[0] + c), widenEight(edge[2] + c)),
            _mm_add_epi16(_mm_add_epi16(widenEight(edge[1] + c - 1), widenEight(edge[1] + c)),
                          widenEight(edge[1] + c + 1)));
        const __m128i blurred = _mm_add_epi16(cornersAndSides, _mm_slli_epi16(doubled, 1));

        const __m128i h = _mm_add_epi16(blurred, _mm_slli_epi16(strength, 1));
        const __m128i value = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(h, 4), low), high);
        peak = _mm_max_epi16(peak, value);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(value, value));
    }
    peak = _mm_max_epi16(peak, _mm_shuffle_epi32(peak, _MM_SHUFFLE(1, 0, 3, 2)));
    peak = _mm_max_epi16(peak, _mm_shuffle_epi32(peak, _MM_SHUFFLE(2, 3, 0, 1)));
    peak = _mm_max_epi16(peak, _mm_shufflelo_epi16(peak, _MM_SHUFFLE(2, 3, 0, 1)));
    largest = _mm_extract_epi16(peak, 0);
    return c;
}
#endif

/// One row of the summed-area table: `columnTotals` (the sums of each column over the rows
/// above) takes in the row `edge`, and `out` receives their running sum along the row. The
/// running sum is the only sequential step; SSE2 takes it four columns at a time, the scalar
/// tail is the whole loop without SSE2. Integer sums below 2^31, so any grouping is exact.
void summedAreaRow(const uint8_t* edge, int width, int32_t* columnTotals, int32_t* out) {
    int c = 0;
    int32_t running = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i carry = zero;
    for (; c + 4 <= width; c += 4) {
        int32_t bytes;
        std::memcpy(&bytes, edge + c, sizeof bytes);
        const __m128i values = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        __m128i* totals = reinterpret_cast<__m128i*>(columnTotals + c);
        __m128i sums = _mm_add_epi32(_mm_loadu_si128(totals), values);
        _mm_storeu_si128(totals, sums);
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 4));
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 8));
        sums = _mm_add_epi32(sums, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), sums);
        carry = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3));
    }
    running = _mm_cvtsi128_si32(carry);
#endif
    for (; c < width; ++c) {
        columnTotals[c] += edge[c];
        running += columnTotals[c];
        out[c] = running;
    }
}

/// Mean of a 12 x 12 box of bytes from its sum (0 .. 144 * 255, so it fits 16 bits unsigned):
/// sum / 144 = (sum / 16) / 9 in integer division, and (q * 7282) >> 16 = q / 9 for every q up
/// to 2295: 7282 / 65536 exceeds 1 / 9 by 1 / 294912, so q * 7282 / 65536 exceeds q / 9 by less
/// than 1 / 128, while q / 9 lies at least 1 / 9 below the next whole number. Sixteen-bit lanes
/// with a high multiply, instead of a signed 32-bit division.
inline uint8_t boxMean(uint16_t sum) {
    const uint32_t sixteenths = static_cast<uint32_t>(sum >> 4);
    return static_cast<uint8_t>((sixteenths * 7282u) >> 16);
}

/// 12 x 12 box means of one output row from the summed-area table; `top` is null for the first
/// table row, whose upper neighbour counts as 0. Column -1 likewise counts as 0, which only
/// the first column can need, so it is split off instead of tested per pixel. The sums are
/// taken modulo 2^16: the table's entries exceed 16 bits, a box sum never does.
int boxMeanRow(const int32_t* top, const int32_t* bottom, int cb, int ce, uint8_t* out) {
    uint8_t largest = 0;
    int begin = cb;
    if (begin == 0 && begin < ce) {
        const uint8_t mean = boxMean(static_cast<uint16_t>(bottom[11] - (top != nullptr ? top[11] : 0)));
        out[0] = mean;
        largest = mean;
        begin = 1;
    }
    if (top != nullptr) {
        ORVALIS_SIMD(reduction(max : largest))
        for (int c = begin; c < ce; ++c) {
            const uint16_t sum = static_cast<uint16_t>(static_cast<uint16_t>(bottom[c + 11]) -
                                                       static_cast<uint16_t>(bottom[c - 1]) -
                                                       static_cast<uint16_t>(top[c + 11]) +
                                                       static_cast<uint16_t>(top[c - 1]));
            const uint8_t mean = boxMean(sum);
            out[c] = mean;
            largest = std::max(largest, mean);
        }
    } else {
        ORVALIS_SIMD(reduction(max : largest))
        for (int c = begin; c < ce; ++c) {
            const uint16_t sum =
                static_cast<uint16_t>(static_cast<uint16_t>(bottom[c + 11]) - static_cast<uint16_t>(bottom[c - 1]));
            const uint8_t mean = boxMean(sum);
            out[c] = mean;
            largest = std::max(largest, mean);
        }
    }
    return largest;
}

}  // namespace

int LumoCore::windowGreyValue(std::size_t offset) const {
    GreyPlanes planes;
    if (!greyPlanes(*this, planes)) return 0;
    const uint8_t* p0 = planes.plane[0];
    const uint8_t* p1 = planes.plane[1];
    const uint8_t* p2 = planes.plane[2];
    if (planes.count == 2) return static_cast<int>(greyOf<2>(p0, p1, p2, offset));
    if (planes.count == 3) return static_cast<int>(greyOf<3>(p0, p1, p2, offset));
    return static_cast<int>(greyOf<1>(p0, p1, p2, offset));
}

void LumoCore::updateMask(int x, int y) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;

    // 1. Blend the frame's window into the smoothed grey image; pixels off the frame keep theirs.
    // Bounds in 64 bits: the centre is a caller's int.
    const int64_t left = static_cast<int64_t>(x) - sw / 2;
    const int64_t top = static_cast<int64_t>(y) - sh / 2;
    const int64_t xBegin = std::max<int64_t>(0, left);
    const int64_t xEnd = std::min<int64_t>(left + sw, params.frameWidth);
    const int64_t yBegin = std::max<int64_t>(0, top);
    const int64_t yEnd = std::min<int64_t>(top + sh, params.frameHeight);
    GreyPlanes planes;
    if (xBegin < xEnd && yBegin < yEnd && greyPlanes(*this, planes)) {
        const int count = static_cast<int>(xEnd - xBegin);
        for (int64_t row = yBegin; row < yEnd; ++row) {
            const std::size_t offset =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(params.frameWidth) +
                static_cast<std::size_t>(xBegin);
            uint8_t* dst = windowImage + (row - top) * sw + (xBegin - left);
            if (planes.count == 2) {
                blendRow<2>(planes, offset, count, dst);
            } else if (planes.count == 3) {
                blendRow<3>(planes, offset, count, dst);
            } else {
                blendRow<1>(planes, offset, count, dst);
            }
        }
    }

    // 2. Raw edge-density map: 2 everywhere but the rectangle's interior (the rectangle without
    // its outermost rows and columns), where Sobel strength and the blurred previous map meet.
    const std::size_t n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
    std::memset(workImage.get(), 2, n);
    int largest = 2;
    const RectRegion rect = rectRegion(params);
    const int cb = rect.c0 + 1;
    const int ce = rect.c1 - 1;
    int32_t squares[kMaxWindow];
    int32_t blurred[kMaxWindow];
    int32_t strength[kMaxWindow];
    for (int r = rect.r0 + 1; r < rect.r1 - 1; ++r) {
        const uint8_t* gu = windowImage + (r - 1) * sw;
        const uint8_t* gm = windowImage + r * sw;
        const uint8_t* gd = windowImage + (r + 1) * sw;
        const uint8_t* eu = edgeImage + (r - 1) * sw;
        const uint8_t* em = edgeImage + r * sw;
        const uint8_t* ed = edgeImage + (r + 1) * sw;
        uint8_t* out = workImage + r * sw;
        int begin = cb;
#if defined(__SSE2__)
        const uint8_t* const grey[3] = {gu, gm, gd};
        const uint8_t* const edge[3] = {eu, em, ed};
        begin = rawMapEights(grey, edge, cb, ce, out, largest);
#endif
        ORVALIS_SIMD()
        for (int c = begin; c < ce; ++c) {
            const int gx = (gu[c + 1] + 2 * gm[c + 1] + gd[c + 1]) - (gu[c - 1] + 2 * gm[c - 1] + gd[c - 1]);
            const int gy = (gd[c - 1] + 2 * gd[c] + gd[c + 1]) - (gu[c - 1] + 2 * gu[c] + gu[c + 1]);
            squares[c] = gx * gx + gy * gy;
            blurred[c] = eu[c - 1] + 2 * eu[c] + eu[c + 1] + 2 * em[c - 1] + 2 * em[c] + 2 * em[c + 1] + ed[c - 1] +
                         2 * ed[c] + ed[c + 1];
        }
        // A loop of its own: sqrtf keeps its error handling and so does not vectorise.
        for (int c = begin; c < ce; ++c) strength[c] = static_cast<int>(std::sqrt(static_cast<float>(squares[c])));
        ORVALIS_SIMD(reduction(max : largest))
        for (int c = begin; c < ce; ++c) {
            // h < 32 gives 2, h > 4095 gives 255, h / 16 between: exactly h >> 4 clamped to 2..255.
            const int value = std::min(std::max((blurred[c] + 2 * strength[c]) >> 4, 2), 255);
            out[c] = static_cast<uint8_t>(value);
            largest = std::max(largest, value);
        }
    }

    // 3. Renormalise to 0..255. A raw value is a byte, so one table of the 256 quotients replaces
    // a division per pixel, and every pixel off the interior holds the raw value 2.
    const float peak = static_cast<float>(largest);
    uint8_t renormalised[256];
    ORVALIS_SIMD()
    for (int v = 0; v < 256; ++v) {
        renormalised[v] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(v) * 255.0f / peak));
    }
    std::memset(edgeImage.get(), renormalised[2], n);
    for (int r = rect.r0 + 1; r < rect.r1 - 1; ++r) {
        const uint8_t* raw = workImage + r * sw;
        uint8_t* edge = edgeImage + r * sw;
        for (int c = cb; c < ce; ++c) edge[c] = renormalised[raw[c]];
    }
}

void LumoCore::calculateObjectMask() {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    const RectRegion rect = rectRegion(params);

    // 1. Measure the mask as it stands (built by the previous call, by capture or by a shift).
    int count = 0;
    int64_t columnSum = 0;
    int64_t rowSum = 0;
    int minColumn = std::numeric_limits<int>::max();
    int maxColumn = -1;
    int minRow = std::numeric_limits<int>::max();
    int maxRow = -1;
    for (int r = rect.r0; r < rect.r1; ++r) {
        const float* mask = objectMask + r * sw;
        int rowCount = 0;
        int rowColumns = 0;
        int first = std::numeric_limits<int>::max();
        int last = -1;
        ORVALIS_SIMD(reduction(+ : rowCount, rowColumns) reduction(min : first) reduction(max : last))
        for (int c = rect.c0; c < rect.c1; ++c) {
            const int on = mask[c] > 0.5f ? 1 : 0;
            rowCount += on;
            rowColumns += on * c;
            first = std::min(first, on != 0 ? c : std::numeric_limits<int>::max());
            last = std::max(last, on != 0 ? c : -1);
        }
        if (rowCount == 0) continue;
        count += rowCount;
        columnSum += rowColumns;
        rowSum += static_cast<int64_t>(rowCount) * r;
        minColumn = std::min(minColumn, first);
        maxColumn = std::max(maxColumn, last);
        minRow = std::min(minRow, r);
        maxRow = r;
    }

    // 2. An empty mask stays empty until the next capture.
    if (count == 0) return;

    // 3. Object fields: the estimates move half a pixel per call toward the measured extent.
    const int measuredWidth = maxColumn - minColumn + 8;
    const int measuredHeight = maxRow - minRow + 8;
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
    const int64_t meanColumn = columnSum / count;
    const int64_t meanRow = rowSum / count;
    params.objectX = detail::saturateToInt(static_cast<int64_t>(params.rectX) - sw / 2 + meanColumn);
    params.objectY = detail::saturateToInt(static_cast<int64_t>(params.rectY) - sh / 2 + meanRow);

    // 4. Summed-area table of the edge map.
    int32_t columnTotals[kMaxWindow];
    std::fill(columnTotals, columnTotals + sw, 0);
    for (int r = 0; r < sh; ++r) summedAreaRow(edgeImage + r * sw, sw, columnTotals, integralImage + r * sw);

    // 5. Box means overwrite a copy of the map; elsewhere the copied values stay.
    const std::size_t n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
    std::memcpy(workImage.get(), edgeImage.get(), n);

    // 6. 12 x 12 box means, written at the box centre (+6, +6).
    const int cb = std::max(rect.c0 - 12, 0);
    const int ce = std::min(rect.c1 + 12, sw - 13);
    const int rb = std::max(rect.r0 - 12, 0);
    const int re = std::min(rect.r1 + 12, sh - 13);
    int boxPeak = 0;
    if (cb < ce) {
        for (int r = rb; r < re; ++r) {
            const int32_t* above = r > 0 ? integralImage + (r - 1) * sw : nullptr;
            const int32_t* below = integralImage + (r + 11) * sw;
            // Output column c + 6 of row r + 6: shift the row pointer so that boxMeanRow writes
            // out[c] for the box starting at column c.
            uint8_t* out = workImage + (r + 6) * sw + 6;
            boxPeak = std::max(boxPeak, boxMeanRow(above, below, cb, ce, out));
        }
    }

    // 7. A pixel counts when its value exceeds a quarter of the largest box mean B. Both are
    // whole numbers and B * 0.25 is exact in float, so value > B / 4 is value > B >> 2, which
    // keeps the pass below in narrow integer lanes.
    const int threshold = boxPeak >> 2;

    // 9, 10. Spans between the first and the last counting pixel of each rectangle row and
    // column (the last one excluded), when they lie more than two pixels apart.
    // kNone as a first index and -1 as a last one mark a line without counting pixels; their
    // difference is negative, so such a line gets no span.
    constexpr int16_t kNone = 2 * kMaxWindow;
    int spanBeginOfRow[kMaxWindow];
    int spanEndOfRow[kMaxWindow];
    int16_t firstRowOf[kMaxWindow];
    int16_t lastRowOf[kMaxWindow];
    // Column numbers as loaded 16-bit values: narrowing the loop's int counter costs shuffles.
    int16_t columnNumber[kMaxWindow];
    for (int c = rect.c0; c < rect.c1; ++c) {
        firstRowOf[c] = kNone;
        lastRowOf[c] = -1;
        columnNumber[c] = static_cast<int16_t>(c);
    }
    for (int r = rect.r0; r < rect.r1; ++r) {
        const uint8_t* values = workImage + r * sw;
        const int16_t row = static_cast<int16_t>(r);
        int16_t first = kNone;
        int16_t last = -1;
        ORVALIS_SIMD(reduction(min : first) reduction(max : last))
        for (int c = rect.c0; c < rect.c1; ++c) {
            const bool counts = values[c] > threshold;
            const int16_t column = columnNumber[c];
            first = std::min(first, counts ? column : kNone);
            last = std::max(last, counts ? column : static_cast<int16_t>(-1));
            firstRowOf[c] = std::min(firstRowOf[c], counts ? row : kNone);
            lastRowOf[c] = std::max(lastRowOf[c], counts ? row : static_cast<int16_t>(-1));
        }
        spanBeginOfRow[r] = first;
        spanEndOfRow[r] = last - first > 2 ? last : first;
    }
    int spanBeginOfColumn[kMaxWindow];
    int spanEndOfColumn[kMaxWindow];
    for (int c = rect.c0; c < rect.c1; ++c) {
        spanBeginOfColumn[c] = firstRowOf[c];
        spanEndOfColumn[c] = lastRowOf[c] - firstRowOf[c] > 2 ? lastRowOf[c] : firstRowOf[c];
    }

    // 8. Rebuild the mask: the union of the spans, zero outside the rectangle.
    std::fill(objectMask.get(), objectMask.get() + n, 0.0f);
    for (int r = rect.r0; r < rect.r1; ++r) {
        float* mask = objectMask + r * sw;
        const int rowBegin = spanBeginOfRow[r];
        const int rowEnd = spanEndOfRow[r];
        ORVALIS_SIMD()
        for (int c = rect.c0; c < rect.c1; ++c) {
            // Bitwise rather than short-circuit tests keep the loop free of branches.
            const int inRowSpan = static_cast<int>(c >= rowBegin) & static_cast<int>(c < rowEnd);
            const int inColumnSpan =
                static_cast<int>(r >= spanBeginOfColumn[c]) & static_cast<int>(r < spanEndOfColumn[c]);
            mask[c] = (inRowSpan | inColumnSpan) != 0 ? 1.0f : 0.0f;
        }
    }
}

}  // namespace ostrel
}  // namespace mq
