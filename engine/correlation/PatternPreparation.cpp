#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/correlation/ElementKernels.h"
#include "engine/correlation/PatternModel.h"
#include "engine/correlation/WindowExtraction.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/SimdLoop.h"

namespace mq {
namespace ostrel {
namespace {

constexpr int kPatchHalf = 64;
constexpr int kPatchSide = 2 * kPatchHalf;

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

// The rows of [first, end) from its first to its last nonzero row, found by scans inwards from
// both ends; empty (first == end) when every row is zero.
RowSpan scanRows(const float* mask, int width, int first, int end) {
    const std::size_t w = static_cast<std::size_t>(width);
    while (first < end && isZeroRow(mask + w * static_cast<std::size_t>(first), width)) ++first;
    while (end > first && isZeroRow(mask + w * static_cast<std::size_t>(end - 1), width)) --end;
    return {first, end};
}

// On a team every tile of rows is scanned inwards from its own ends, mostly on the thread that
// rebuilt those rows of the mask (the mask's passes tile the rows alike); the first and the last
// tile holding a nonzero row give the span. Alone, the scans from the image's ends stop at the
// outermost nonzero rows.
RowSpan nonzeroRows(const float* mask, int width, int height) {
    if (ThreadTeam::lent() == nullptr) return scanRows(mask, width, 0, height);
    RowSpan ofTile[detail::kMaxRowTiles];
    detail::forEachRowTile(0, height, [&](int tile, int first, int last) {
        ofTile[tile] = scanRows(mask, width, first, last);
    });
    RowSpan span{height, height};
    for (int tile = 0; tile < detail::rowTiles(0, height); ++tile) {
        if (ofTile[tile].first == ofTile[tile].end) continue;
        if (span.first == height) span.first = ofTile[tile].first;
        span.end = ofTile[tile].end;
    }
    return span;
}

}  // namespace

void PatternModel::prepare(const SearchWindow& window, const float* targetSpectrum, const float* mask,
                           float* const spectra[kChannels], int x, int y, bool accumulate) {
    const int sw = window.width;
    const int sh = window.height;
    const detail::FrameRegion region =
        detail::clipToFrame(static_cast<int64_t>(x) - kPatchHalf, static_cast<int64_t>(y) - kPatchHalf, kPatchSide,
                            kPatchSide, window.frameWidth, window.frameHeight, static_cast<int64_t>(sw / 2) - x,
                            static_cast<int64_t>(sh / 2) - y);

    // The patch leaves the window's other rows zero, and their transforms can be skipped.
    const int patchRow = region.y0 + region.offsetY;
    const int patchEnd = region.empty() ? patchRow : region.y1 + region.offsetY;
    const ThreadTeam::Lend lend(frameTeam(window.multipleThreads));
    const RowSpan masked = nonzeroRows(mask, sw, sh);
    const std::size_t stride = static_cast<std::size_t>(sw);

    forEachChannel(window.channels, window.multipleThreads, [&](int c) {
        float* image = scratch_->windowedImage[c];
        float* spectrum = scratch_->windowedSpectrum[c];
        float* output = spectra[c];
        detail::extractNormalised(window.plane[c], window.frameWidth, region, window.hann, sw, sh, image);
        transform_->forwardNonzeroRows(image, spectrum, sw, sh, patchRow, patchEnd);
        detail::forEachRowRange(sh, FourierTransform::spectrumStride(sw), [&](int begin, int end) {
            detail::filterQuotientWith(detail::engineIsa(detail::kElementLoopIsas), spectrum + 2 * begin,
                                       targetSpectrum + 2 * begin, end - begin);
        });
        transform_->inverseRows(spectrum, image, sw, sh, masked.first, masked.end);
        // In the row tiles of the transforms around it, so that each tile's rows stay on the thread
        // that the inverse left them with and the forward takes them from.
        detail::forEachRowTile(0, sh, [&](int, int first, int last) {
            const int begin = std::max(first, masked.first);
            const int end = std::min(last, masked.end);
            if (begin >= end) return;
            const std::size_t offset = static_cast<std::size_t>(begin) * stride;
            applyMask(image + offset, mask + offset, (end - begin) * sw);
        });
        transform_->forwardNonzeroRows(image, output, sw, sh, masked.first, masked.end);
        if (accumulate) learn(patternSpectrum[c], output, sw, sh);
    });
}

void PatternModel::capture(const SearchWindow& window, const float* targetSpectrum, const float* mask, int x,
                           int y) {
    float* const spectra[kChannels] = {patternSpectrum[0], patternSpectrum[1], patternSpectrum[2]};
    prepare(window, targetSpectrum, mask, spectra, x, y, false);
}

void PatternModel::learnMatch(const SearchWindow& window, const float* targetSpectrum, const float* mask, int x,
                              int y) {
    float* const spectra[kChannels] = {newPatternSpectrum[0], newPatternSpectrum[1], newPatternSpectrum[2]};
    prepare(window, targetSpectrum, mask, spectra, x, y, true);
}

void PatternModel::learn(float* dst, const float* src, int width, int height) const {
    // The pattern keeps kKeep of itself and learns the rest from the new spectrum; 1 - 0.9 in
    // single precision is 0.100000024.
    constexpr float kKeep = 0.9f;
    constexpr float kLearn = 1.0f - kKeep;
    detail::forEachRowRange(height, FourierTransform::spectrumStride(width), [&](int begin, int end) {
        detail::blendFloatsWith(detail::engineIsa(detail::kElementLoopIsas), dst + 2 * begin, src + 2 * begin, kKeep,
                                kLearn, 2 * (end - begin));
    });
}

}  // namespace ostrel
}  // namespace mq
