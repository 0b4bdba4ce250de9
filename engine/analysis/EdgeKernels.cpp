#include "engine/analysis/EdgeKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/support/SimdLoop.h"

namespace mq {
namespace ostrel {
namespace detail {
namespace {

/// The smoothed grey window keeps kGreyKeep of itself and learns kGreyLearn (1 - 0.9 in single
/// precision, 0.100000024) from the frame.
constexpr float kGreyKeep = 0.9f;
constexpr float kGreyLearn = 1.0f - kGreyKeep;

/// 2^23, the unit of the blend's fixed point: both terms of the blend are whole multiples of
/// 2^-23. kGreyLearn is 838861 * 2^-23; old * kGreyKeep rounded to single precision is 0, or at
/// least 0.9, where a float's step is at least 2^-24, and 0.9f itself is 7549747 * 2^-23.
constexpr float kBlendUnit = 8388608.0f;
constexpr int32_t kGreyLearnUnits = 838861;
static_assert(static_cast<float>(kGreyLearnUnits) == kGreyLearn * kBlendUnit, "kGreyLearn is 838861 * 2^-23");
/// kGreyKeep in units of 2^-23, exact: old * kGreyKeepUnits rounds as old * kGreyKeep does.
constexpr float kGreyKeepUnits = kGreyKeep * kBlendUnit;
static_assert(kGreyKeepUnits == 7549747.0f, "kGreyKeep is 7549747 * 2^-23");

/// truncate(g * kGreyLearn + old * kGreyKeep), the first product fused with the addition: the
/// value std::fma(g, kGreyLearn, old * kGreyKeep) gives, in a form that vectorises. The exact
/// sum, counted in units of 2^-23, is a whole number below 2^31 (255.0000061 * 2^23 at most):
/// g * 838861 plus the single-precision old * kGreyKeep scaled exactly by 2^23. Its conversion
/// to float is the one rounding of the fused multiply-add (scaling by a power of two commutes
/// with it), and the scaling back is exact again.
inline uint8_t blendGrey(uint32_t grey, uint8_t old) {
    const int32_t kept = static_cast<int32_t>(static_cast<float>(old) * kGreyKeepUnits);
    const int32_t fused = static_cast<int32_t>(grey) * kGreyLearnUnits + kept;
    return static_cast<uint8_t>(static_cast<int>(static_cast<float>(fused) * (1.0f / kBlendUnit)));
}

/// Pixels [begin, count) of the blend, one at a time (written for the compiler to vectorise).
template <int Planes>
void blendPixels(const uint8_t* const planes[3], int begin, int count, uint8_t* window) {
    const uint8_t* p0 = planes[0];
    const uint8_t* p1 = planes[1];
    const uint8_t* p2 = planes[2];
    ORVALIS_SIMD()
    for (int i = begin; i < count; ++i) {
        window[i] = blendGrey(greyOf<Planes>(p0, p1, p2, static_cast<std::size_t>(i)), window[i]);
    }
}

void blendColumns(const uint8_t* const planes[3], int planeCount, int begin, int count, uint8_t* window) {
    if (planeCount == 2) {
        blendPixels<2>(planes, begin, count, window);
    } else if (planeCount == 3) {
        blendPixels<3>(planes, begin, count, window);
    } else {
        blendPixels<1>(planes, begin, count, window);
    }
}

/// Columns [begin, end) of the raw map row, one column at a time (written for the compiler to
/// vectorise).
void rawMapColumns(const uint8_t* const grey[3], const uint8_t* const edge[3], int begin, int end, uint8_t* out,
                   int& largest) {
    const uint8_t* gu = grey[0];
    const uint8_t* gm = grey[1];
    const uint8_t* gd = grey[2];
    const uint8_t* eu = edge[0];
    const uint8_t* em = edge[1];
    const uint8_t* ed = edge[2];
    int32_t squares[kEdgeRowCapacity];
    int32_t blurred[kEdgeRowCapacity];
    int32_t strength[kEdgeRowCapacity];
    ORVALIS_SIMD()
    for (int c = begin; c < end; ++c) {
        const int gx = (gu[c + 1] + 2 * gm[c + 1] + gd[c + 1]) - (gu[c - 1] + 2 * gm[c - 1] + gd[c - 1]);
        const int gy = (gd[c - 1] + 2 * gd[c] + gd[c + 1]) - (gu[c - 1] + 2 * gu[c] + gu[c + 1]);
        squares[c] = gx * gx + gy * gy;
        blurred[c] = eu[c - 1] + 2 * eu[c] + eu[c + 1] + 2 * em[c - 1] + 2 * em[c] + 2 * em[c + 1] + ed[c - 1] +
                     2 * ed[c] + ed[c + 1];
    }
    // A loop of its own: sqrtf keeps its error handling and so does not vectorise.
    for (int c = begin; c < end; ++c) strength[c] = static_cast<int>(std::sqrt(static_cast<float>(squares[c])));
    ORVALIS_SIMD(reduction(max : largest))
    for (int c = begin; c < end; ++c) {
        // h < 32 gives 2, h > 4095 gives 255, h / 16 between: exactly h >> 4 clamped to 2..255.
        const int value = std::min(std::max((blurred[c] + 2 * strength[c]) >> 4, 2), 255);
        out[c] = static_cast<uint8_t>(value);
        largest = std::max(largest, value);
    }
}

/// Columns [begin, width) of the summed-area row, `running` the sum up to column begin - 1.
void summedAreaColumns(const uint8_t* row, int begin, int width, int32_t running, int32_t* columnTotals,
                       int32_t* out) {
    for (int c = begin; c < width; ++c) {
        columnTotals[c] += row[c];
        running += columnTotals[c];
        out[c] = running;
    }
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

/// Sixteen bytes from `bytes` as two registers of eight 16-bit lanes.
inline void widenSixteen(const uint8_t* bytes, __m128i& low, __m128i& high) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    low = _mm_unpacklo_epi8(v, _mm_setzero_si128());
    high = _mm_unpackhi_epi8(v, _mm_setzero_si128());
}

/// Grey values of sixteen pixels in 16-bit lanes. The sum of three bytes (at most 765) times
/// 21846 / 65536 exceeds a third of it by at most 765 / 98304, less than the third that the
/// largest remainder 2 leaves to the next whole number: the high half of the product is the
/// quotient.
template <int Planes>
void greySixteen(const uint8_t* const planes[3], int i, __m128i& low, __m128i& high) {
    widenSixteen(planes[0] + i, low, high);
    if (Planes == 1) return;
    __m128i low1;
    __m128i high1;
    widenSixteen(planes[1] + i, low1, high1);
    low = _mm_add_epi16(low, low1);
    high = _mm_add_epi16(high, high1);
    if (Planes == 2) {
        low = _mm_srli_epi16(low, 1);
        high = _mm_srli_epi16(high, 1);
        return;
    }
    widenSixteen(planes[2] + i, low1, high1);
    const __m128i third = _mm_set1_epi16(21846);
    low = _mm_mulhi_epu16(_mm_add_epi16(low, low1), third);
    high = _mm_mulhi_epu16(_mm_add_epi16(high, high1), third);
}

/// blendGrey of eight pixels, grey and old values in 16-bit lanes, as 16-bit lanes. g * 838861
/// comes from one multiply-add of the pairs (g, g << 7) with (77, 6553): 6553 * 128 + 77 is
/// 838861 and every factor fits a signed 16-bit lane. The conversions and products in single
/// precision are those of blendGrey.
inline __m128i blendEight(__m128i grey, __m128i old) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 keep = _mm_set1_ps(kGreyKeepUnits);
    const __m128 unit = _mm_set1_ps(1.0f / kBlendUnit);
    const __m128i learn = _mm_set1_epi32(6553 << 16 | 77);
    const __m128i shifted = _mm_slli_epi16(grey, 7);
    const __m128i learnedLow = _mm_madd_epi16(_mm_unpacklo_epi16(grey, shifted), learn);
    const __m128i learnedHigh = _mm_madd_epi16(_mm_unpackhi_epi16(grey, shifted), learn);
    const __m128i keptLow = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(old, zero)), keep));
    const __m128i keptHigh = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(old, zero)), keep));
    const __m128i low = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(learnedLow, keptLow)), unit));
    const __m128i high = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(learnedHigh, keptHigh)), unit));
    return _mm_packs_epi32(low, high);
}

/// The blend sixteen pixels at a time while sixteen remain; returns the first pixel left over.
template <int Planes>
int blendSixteens(const uint8_t* const planes[3], int count, uint8_t* window) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i greyLow;
        __m128i greyHigh;
        greySixteen<Planes>(planes, i, greyLow, greyHigh);
        __m128i oldLow;
        __m128i oldHigh;
        widenSixteen(window + i, oldLow, oldHigh);
        const __m128i blended = _mm_packus_epi16(blendEight(greyLow, oldLow), blendEight(greyHigh, oldHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(window + i), blended);
    }
    return i;
}

int blendSixteensOf(const uint8_t* const planes[3], int planeCount, int count, uint8_t* window) {
    if (planeCount == 2) return blendSixteens<2>(planes, count, window);
    if (planeCount == 3) return blendSixteens<3>(planes, count, window);
    return blendSixteens<1>(planes, count, window);
}

/// Four columns at a time while four remain; the running sum is the only sequential step.
/// Integer sums below 2^31, so any grouping is exact. Returns the first column left over and, in
/// `running`, the sum up to the column before it.
int summedAreaFours(const uint8_t* edge, int width, int32_t* columnTotals, int32_t* out, int32_t& running) {
    int c = 0;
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
    return c;
}
#endif

}  // namespace

bool blendRowWith(KernelIsa isa, const uint8_t* const planes[3], int planeCount, int count, uint8_t* window) {
    if (isa == KernelIsa::Portable) {
        blendColumns(planes, planeCount, 0, count, window);
        return true;
    }
#if defined(__SSE2__)
    if (isa == KernelIsa::Sse2) {
        blendColumns(planes, planeCount, blendSixteensOf(planes, planeCount, count, window), count, window);
        return true;
    }
#endif
    return false;
}

bool rawMapRowWith(KernelIsa isa, const uint8_t* const grey[3], const uint8_t* const edge[3], int begin, int end,
                   uint8_t* out, int& largest) {
    if (isa == KernelIsa::Portable) {
        rawMapColumns(grey, edge, begin, end, out, largest);
        return true;
    }
#if defined(__SSE2__)
    if (isa == KernelIsa::Sse2) {
        const int rest = rawMapEights(grey, edge, begin, end, out, largest);
        if (rest < end && end - begin >= 8) {
            // The last eight columns once more, overlapping the ones just written: the same
            // values again, instead of a scalar tail with its square roots one by one.
            rawMapEights(grey, edge, end - 8, end, out, largest);
        } else {
            rawMapColumns(grey, edge, rest, end, out, largest);
        }
        return true;
    }
#endif
    return false;
}

bool summedAreaRowWith(KernelIsa isa, const uint8_t* row, int width, int32_t* columnTotals, int32_t* out) {
    if (isa == KernelIsa::Portable) {
        summedAreaColumns(row, 0, width, 0, columnTotals, out);
        return true;
    }
#if defined(__SSE2__)
    if (isa == KernelIsa::Sse2) {
        int32_t running = 0;
        const int begin = summedAreaFours(row, width, columnTotals, out, running);
        summedAreaColumns(row, begin, width, running, columnTotals, out);
        return true;
    }
#endif
    return false;
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
