#include <cstdint>
#include <cstring>

#include "engine/correlation/PatternModel.h"
#include "engine/correlation/WindowExtraction.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/SimdLoop.h"

namespace mq {
namespace ostrel {
namespace {

constexpr int kPatchHalf = 64;
constexpr int kPatchSide = 2 * kPatchHalf;

// `first` if `condition` holds, else `second`, chosen by a bit mask. A plain conditional would
// keep the division behind a branch (it may trap), and the branch would stop the loop's
// vectorisation; here the reciprocal is always formed (infinite for zero, then discarded).
inline float selectFloat(bool condition, float first, float second) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, &first, sizeof a);
    std::memcpy(&b, &second, sizeof b);
    const uint32_t mask = 0u - static_cast<uint32_t>(condition);
    const uint32_t bits = (a & mask) | (b & ~mask);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// In place, each element P becomes conj(T / P); a near-zero P is scaled by a fixed large factor
// instead of divided, which keeps an all-zero spectrum zero.
void filterQuotient(float* spectrum, const float* target, int n) {
    ORVALIS_SIMD()
    for (int i = 0; i < n; ++i) {
        const float pre = spectrum[2 * i];
        const float pim = spectrum[2 * i + 1];
        const float tre = target[2 * i];
        const float tim = target[2 * i + 1];
        const float s = pre * pre + pim * pim;
        const float k = selectFloat(s < 0.00001f, 100000.0f, 1.0f / s);
        spectrum[2 * i] = (pre * tre + pim * tim) * k;
        spectrum[2 * i + 1] = (pim * tre - pre * tim) * k;
    }
}

void applyMask(float* image, const float* mask, int n) {
    ORVALIS_SIMD()
    for (int i = 0; i < n; ++i) image[i] *= mask[i];
}

bool isZeroRow(const float* row, int width) {
    uint32_t magnitudes = 0;
    ORVALIS_SIMD(reduction(| : magnitudes))
    for (int i = 0; i < width; ++i) {
        uint32_t bits;
        std::memcpy(&bits, row + i, sizeof bits);
        magnitudes |= bits & 0x7fffffffu;
    }
    return magnitudes == 0;
}

// Rows first .. end - 1 of the mask hold all of its nonzero elements (none when first == end).
// Outside them the masked filter is zero, so its inverse need not be formed there and the
// forward transform of the masked filter can skip them.
struct RowSpan {
    int first;
    int end;
};

RowSpan nonzeroRows(const float* mask, int width, int height) {
    const std::size_t w = static_cast<std::size_t>(width);
    int first = 0;
    while (first < height && isZeroRow(mask + w * static_cast<std::size_t>(first), width)) ++first;
    int end = height;
    while (end > first && isZeroRow(mask + w * static_cast<std::size_t>(end - 1), width)) --end;
    return {first, end};
}

}  // namespace

void PatternModel::prepare(const SearchWindow& window, const float* targetSpectrum, const float* mask,
                           float* const spectra[kChannels], int x, int y, bool accumulate) {
    const int sw = window.width;
    const int sh = window.height;
    const int elements = spectrumElements(sw, sh);
    const detail::FrameRegion region =
        detail::clipToFrame(static_cast<int64_t>(x) - kPatchHalf, static_cast<int64_t>(y) - kPatchHalf, kPatchSide,
                            kPatchSide, window.frameWidth, window.frameHeight, static_cast<int64_t>(sw / 2) - x,
                            static_cast<int64_t>(sh / 2) - y);

    // The patch leaves the window's other rows zero, and their transforms can be skipped.
    const int patchRow = region.y0 + region.offsetY;
    const int patchEnd = region.empty() ? patchRow : region.y1 + region.offsetY;
    const RowSpan masked = nonzeroRows(mask, sw, sh);
    const std::size_t maskedFirst = static_cast<std::size_t>(masked.first) * static_cast<std::size_t>(sw);

    forEachChannel(window.channels, window.multipleThreads, [&](int c) {
        float* image = windowedImage[c];
        float* spectrum = windowedSpectrum[c];
        float* output = spectra[c];
        detail::extractNormalised(window.plane[c], window.frameWidth, region, window.hann, sw, sh, image);
        transform->forwardNonzeroRows(image, spectrum, sw, sh, patchRow, patchEnd);
        forEachRangeOnLentTeam(elements, [&](int begin, int end) {
            filterQuotient(spectrum + 2 * begin, targetSpectrum + 2 * begin, end - begin);
        });
        transform->inverseRows(spectrum, image, sw, sh, masked.first, masked.end);
        float* const maskedImage = image + maskedFirst;
        const float* const maskedMask = mask + maskedFirst;
        forEachRangeOnLentTeam((masked.end - masked.first) * sw, [&](int begin, int end) {
            applyMask(maskedImage + begin, maskedMask + begin, end - begin);
        });
        transform->forwardNonzeroRows(image, output, sw, sh, masked.first, masked.end);
        if (accumulate) learn(patternSpectrum[c], output, sw, sh);
    });
}

void PatternModel::learn(float* dst, const float* src, int width, int height) const {
    // The pattern keeps kKeep of itself and learns the rest from the new spectrum; 1 - 0.9 in
    // single precision is 0.100000024.
    constexpr float kKeep = 0.9f;
    constexpr float kLearn = 1.0f - kKeep;
    forEachRangeOnLentTeam(2 * spectrumElements(width, height), [&](int begin, int end) {
        ORVALIS_SIMD()
        for (int j = begin; j < end; ++j) dst[j] = dst[j] * kKeep + src[j] * kLearn;
    });
}

}  // namespace ostrel
}  // namespace mq
