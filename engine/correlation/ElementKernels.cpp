/*
 * Does the element arithmetic for spectra and image rows, with the instruction set chosen at each
 * call. An entry point at the end hands its isa to withLoops, which gets a table of function
 * pointers from loopsFor and calls one entry of it. The wrappers in both tables inline the same
 * loop bodies, so a change to the arithmetic is made once and reaches both variants. The tables
 * are constant, so calls on separate buffers share no state here that could change.
 */
#include "engine/correlation/ElementKernels.h"

#include <cstring>

#include "engine/support/SimdLoop.h"

namespace mq {
namespace ostrel {
namespace detail {
namespace {

// `first` if `condition` holds, else `second`, chosen by a bit mask. A plain conditional would
// keep the division behind a branch (it may trap), and the branch would stop the loop's
// vectorisation; here the reciprocal is always formed (infinite for zero, then discarded).
inline __attribute__((always_inline)) float selectFloat(bool condition, float first, float second) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, &first, sizeof a);
    std::memcpy(&b, &second, sizeof b);
    // Unsigned wrap-around turns true into 0xFFFFFFFF, which passes the bits of `first`, and false
    // into 0, which passes those of `second`.
    const uint32_t mask = 0u - static_cast<uint32_t>(condition);
    const uint32_t bits = (a & mask) | (b & ~mask);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// Forced inlining matters in all these loops: the body takes on the target of the wrapper it lands
// in, whereas an ordinary call would run baseline code from the AVX2 wrapper too.
inline __attribute__((always_inline)) void filterQuotientLoop(float* spectrum, const float* target, int n) {
    ORVALIS_SIMD()
    for (int i = 0; i < n; ++i) {
        // Both parts are copied out first because the result overwrites them, and the second store
        // still needs the old real part.
        const float pre = spectrum[2 * i];
        const float pim = spectrum[2 * i + 1];
        const float tre = target[2 * i];
        const float tim = target[2 * i + 1];
        const float s = pre * pre + pim * pim;
        // The cap is the reciprocal of the threshold, so the scale does not jump there: s =
        // 0.000004 gets 100000 rather than 250000.
        const float k = selectFloat(s < 0.00001f, 100000.0f, 1.0f / s);
        // This is P * conj(T) / |P|^2. With P = 3+4i and T = 1, s is 25 and k 0.04, giving
        // 0.12+0.16i.
        spectrum[2 * i] = (pre * tre + pim * tim) * k;
        spectrum[2 * i + 1] = (pim * tre - pre * tim) * k;
    }
}

inline __attribute__((always_inline)) void conjugateProductLoop(const float* a, const float* z, float* out, int n) {
    ORVALIS_SIMD()
    for (int i = 0; i < n; ++i) {
        const float are = a[2 * i];
        const float aim = a[2 * i + 1];
        const float zre = z[2 * i];
        const float zim = z[2 * i + 1];
        // With a = 1+2i and z = 3+4i this gives 3 + 8 = 11 and, below, 4 - 6 = -2.
        out[2 * i] = are * zre + aim * zim;
        out[2 * i + 1] = are * zim - aim * zre;
    }
}

// Bytes 0 to 255 map to -0.5 to 0.5 before the window weight, so byte 51 under weight 1 becomes
// about -0.3.
inline __attribute__((always_inline)) void normaliseRowLoop(const uint8_t* src, const float* window, float* dst, int n) {
    ORVALIS_SIMD()
    for (int i = 0; i < n; ++i) dst[i] = (static_cast<float>(src[i]) / 255.0f - 0.5f) * window[i];
}

inline __attribute__((always_inline)) void blendFloatsLoop(float* dst, const float* src, float keep, float learn, int n) {
    ORVALIS_SIMD()
    for (int j = 0; j < n; ++j) dst[j] = dst[j] * keep + src[j] * learn;
}

// Each loop once per variant, out of line.
struct Loops {
    void (*filterQuotient)(float*, const float*, int);
    void (*conjugateProduct)(const float*, const float*, float*, int);
    void (*normaliseRow)(const uint8_t*, const float*, float*, int);
    void (*blendFloats)(float*, const float*, float, float, int);
};

void filterQuotientBaseline(float* s, const float* t, int n) { filterQuotientLoop(s, t, n); }
void conjugateProductBaseline(const float* a, const float* z, float* o, int n) { conjugateProductLoop(a, z, o, n); }
void normaliseRowBaseline(const uint8_t* s, const float* w, float* d, int n) { normaliseRowLoop(s, w, d, n); }
void blendFloatsBaseline(float* d, const float* s, float k, float l, int n) { blendFloatsLoop(d, s, k, l, n); }

// Entries follow the member order of Loops; the four signatures differ, so a swapped pair does not
// compile.
constexpr Loops kBaseline{&filterQuotientBaseline, &conjugateProductBaseline, &normaliseRowBaseline,
                          &blendFloatsBaseline};

#if defined(__x86_64__) || defined(__i386__)
#define ORVALIS_HAS_AVX2_LOOPS 1
// The target applies to the marked functions alone, and it leaves FMA off, so no fused
// multiply-add can make their results differ from the baseline's.
#define ORVALIS_AVX2 __attribute__((target("avx2")))
ORVALIS_AVX2 void filterQuotientAvx2(float* s, const float* t, int n) { filterQuotientLoop(s, t, n); }
ORVALIS_AVX2 void conjugateProductAvx2(const float* a, const float* z, float* o, int n) {
    conjugateProductLoop(a, z, o, n);
}
ORVALIS_AVX2 void normaliseRowAvx2(const uint8_t* s, const float* w, float* d, int n) { normaliseRowLoop(s, w, d, n); }
ORVALIS_AVX2 void blendFloatsAvx2(float* d, const float* s, float k, float l, int n) { blendFloatsLoop(d, s, k, l, n); }
#undef ORVALIS_AVX2

constexpr Loops kAvx2{&filterQuotientAvx2, &conjugateProductAvx2, &normaliseRowAvx2, &blendFloatsAvx2};
#endif

const Loops* loopsFor(KernelIsa isa) {
    switch (isa) {
        case KernelIsa::Portable:
            return &kBaseline;
        case KernelIsa::Avx2:
#if defined(ORVALIS_HAS_AVX2_LOOPS)
            // The processor is asked before the table is handed out, since an AVX2 instruction on
            // one without it would stop the program.
            return runsKernelIsa(KernelIsa::Avx2) ? &kAvx2 : nullptr;
#else
            return nullptr;
#endif
        default:
            return nullptr;
    }
}

// Runs call(loops) with the variant's loops; false, running nothing, when the variant does not run.
template <typename Call>
bool withLoops(KernelIsa isa, Call&& call) {
    const Loops* loops = loopsFor(isa);
    if (loops == nullptr) return false;
    call(*loops);
    return true;
}

}  // namespace

// True means the variant ran, even for n = 0, where the loop changes nothing.
bool filterQuotientWith(KernelIsa isa, float* spectrum, const float* target, int n) {
    return withLoops(isa, [&](const Loops& l) { l.filterQuotient(spectrum, target, n); });
}

bool conjugateProductWith(KernelIsa isa, const float* a, const float* z, float* out, int n) {
    return withLoops(isa, [&](const Loops& l) { l.conjugateProduct(a, z, out, n); });
}

bool normaliseRowWith(KernelIsa isa, const uint8_t* src, const float* window, float* dst, int n) {
    return withLoops(isa, [&](const Loops& l) { l.normaliseRow(src, window, dst, n); });
}

// Here n counts floats, so blending a spectrum of 100 complex elements takes n = 200.
bool blendFloatsWith(KernelIsa isa, float* dst, const float* src, float keep, float learn, int n) {
    return withLoops(isa, [&](const Loops& l) { l.blendFloats(dst, src, keep, learn, n); });
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
