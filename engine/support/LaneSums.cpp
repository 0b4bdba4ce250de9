#include "engine/support/LaneSums.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/support/SimdLoop.h"

namespace mq {
namespace ostrel {
namespace detail {
namespace {

/// Lanes of the whole groups of kSumLanes elements, one group at a time (written for the compiler
/// to vectorise); returns the first element left over.
template <bool Squared>
std::size_t laneGroups(const float* data, std::size_t count, float centre, double lanes[kSumLanes],
                       float& largest) {
    float peaks[kSumLanes] = {};
    const std::size_t whole = count - count % kSumLanes;
    for (std::size_t i = 0; i < whole; i += kSumLanes) {
        ORVALIS_SIMD()
        for (std::size_t j = 0; j < kSumLanes; ++j) {
            const float e = data[i + j];
            const float d = e - centre;
            lanes[j] += static_cast<double>(Squared ? d * d : e);
            peaks[j] = e > peaks[j] ? e : peaks[j];
        }
    }
    for (std::size_t j = 0; j < kSumLanes; ++j) largest = peaks[j] > largest ? peaks[j] : largest;
    return whole;
}

#if defined(__SSE2__)
/// Adds the four floats of v to the double lanes low (first two) and high (last two).
inline void addFour(__m128 v, __m128d& low, __m128d& high) {
    low = _mm_add_pd(low, _mm_cvtps_pd(v));
    high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
}

/// laneGroups with the eight lanes in four registers: the same conversions and additions in the
/// same lanes, so the same bits. maxps(e, m) is e > m ? e : m, NaN included.
template <bool Squared>
std::size_t laneGroupsSse2(const float* data, std::size_t count, float centre, double lanes[kSumLanes],
                           float& largest) {
    __m128d sum0 = _mm_setzero_pd();
    __m128d sum1 = _mm_setzero_pd();
    __m128d sum2 = _mm_setzero_pd();
    __m128d sum3 = _mm_setzero_pd();
    __m128 peak0 = _mm_setzero_ps();
    __m128 peak1 = _mm_setzero_ps();
    const __m128 middle = _mm_set1_ps(centre);
    std::size_t i = 0;
    for (; i + kSumLanes <= count; i += kSumLanes) {
        __m128 first = _mm_loadu_ps(data + i);
        __m128 second = _mm_loadu_ps(data + i + 4);
        if (Squared) {
            first = _mm_sub_ps(first, middle);
            second = _mm_sub_ps(second, middle);
            first = _mm_mul_ps(first, first);
            second = _mm_mul_ps(second, second);
        } else {
            peak0 = _mm_max_ps(first, peak0);
            peak1 = _mm_max_ps(second, peak1);
        }
        addFour(first, sum0, sum1);
        addFour(second, sum2, sum3);
    }
    _mm_storeu_pd(lanes, sum0);
    _mm_storeu_pd(lanes + 2, sum1);
    _mm_storeu_pd(lanes + 4, sum2);
    _mm_storeu_pd(lanes + 6, sum3);
    if (!Squared) {
        float peaks[kSumLanes];
        _mm_storeu_ps(peaks, peak0);
        _mm_storeu_ps(peaks + 4, peak1);
        for (std::size_t j = 0; j < kSumLanes; ++j) largest = peaks[j] > largest ? peaks[j] : largest;
    }
    return i;
}
#endif

/// The elements from `begin` on (fewer than kSumLanes) into the first lanes, then the lanes
/// combined pairwise.
template <bool Squared>
double finish(const float* data, std::size_t begin, std::size_t count, float centre, double lanes[kSumLanes],
              float& largest) {
    for (std::size_t i = begin; i < count; ++i) {
        const float e = data[i];
        const float d = e - centre;
        lanes[i - begin] += static_cast<double>(Squared ? d * d : e);
        largest = e > largest ? e : largest;
    }
    for (std::size_t half = kSumLanes / 2; half > 0; half /= 2) {
        for (std::size_t j = 0; j < half; ++j) lanes[j] += lanes[j + half];
    }
    return lanes[0];
}

template <bool Squared>
bool laneSum(KernelIsa isa, const float* data, std::size_t count, float centre, double& sum, float& largest) {
    double lanes[kSumLanes] = {};
    float peak = 0.0f;
    std::size_t begin = 0;
    switch (isa) {
        case KernelIsa::Portable:
            begin = laneGroups<Squared>(data, count, centre, lanes, peak);
            break;
        case KernelIsa::Sse2:
#if defined(__SSE2__)
            begin = laneGroupsSse2<Squared>(data, count, centre, lanes, peak);
            break;
#else
            return false;
#endif
        default:
            return false;
    }
    sum = finish<Squared>(data, begin, count, centre, lanes, peak);
    largest = peak;
    return true;
}

}  // namespace

bool laneSumWith(KernelIsa isa, const float* data, std::size_t count, double& sum, float& largest) {
    return laneSum<false>(isa, data, count, 0.0f, sum, largest);
}

bool squaredLaneSumWith(KernelIsa isa, const float* data, std::size_t count, float centre, double& sum) {
    float unused = 0.0f;
    return laneSum<true>(isa, data, count, centre, sum, unused);
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
