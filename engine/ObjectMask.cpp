#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/WindowExtraction.h"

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

/// The planes of the tracked slot that the grey value reads.
struct GreyPlanes {
    const uint8_t* plane[kChannels];
    int count;
};

/// False when the tracked slot has no such planes (no ring, or a slot outside it).
bool greyPlanes(const LumoCore& core, GreyPlanes& planes) {
    planes.count = greyPlaneCount(core);
    for (int c = 0; c < planes.count; ++c) {
        planes.plane[c] = trackedPlane(core, c);
        if (planes.plane[c] == nullptr) return false;
    }
    return true;
}

/// Grey values of `count` consecutive pixels starting at plane offset `offset`. The format
/// decision is taken once per row so that each loop stays branch-free.
void greyRow(const GreyPlanes& planes, std::size_t offset, int count, int32_t* grey) {
    const uint8_t* p0 = planes.plane[0] + offset;
    if (planes.count == 1) {
        for (int i = 0; i < count; ++i) grey[i] = p0[i];
        return;
    }
    const uint8_t* p1 = planes.plane[1] + offset;
    if (planes.count == 2) {
        for (int i = 0; i < count; ++i) grey[i] = (p0[i] + p1[i]) / 2;
        return;
    }
    const uint8_t* p2 = planes.plane[2] + offset;
    for (int i = 0; i < count; ++i) grey[i] = (p0[i] + p1[i] + p2[i]) / 3;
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

/// 12 x 12 box sums of one output row from the summed-area table; `top` is null for the first
/// table row, whose upper neighbour counts as 0. Column -1 likewise counts as 0, which only
/// the first column can need, so it is split off instead of tested per pixel.
int boxMeanRow(const int32_t* top, const int32_t* bottom, int cb, int ce, uint8_t* out) {
    int largest = 0;
    int c = cb;
    if (c == 0 && c < ce) {
        const int sum = bottom[11] - (top != nullptr ? top[11] : 0);
        out[0] = static_cast<uint8_t>(sum / 144);
        largest = sum / 144;
        c = 1;
    }
    if (top != nullptr) {
        for (; c < ce; ++c) {
            const int sum = bottom[c + 11] - bottom[c - 1] - top[c + 11] + top[c - 1];
            out[c] = static_cast<uint8_t>(sum / 144);
            largest = std::max(largest, sum / 144);
        }
    } else {
        for (; c < ce; ++c) {
            const int sum = bottom[c + 11] - bottom[c - 1];
            out[c] = static_cast<uint8_t>(sum / 144);
            largest = std::max(largest, sum / 144);
        }
    }
    return largest;
}

}  // namespace

int LumoCore::windowGreyValue(std::size_t offset) const {
    GreyPlanes planes;
    if (!greyPlanes(*this, planes)) return 0;
    int32_t grey = 0;
    greyRow(planes, offset, 1, &grey);
    return grey;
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
        int32_t grey[kMaxWindow];
        for (int64_t row = yBegin; row < yEnd; ++row) {
            const std::size_t offset =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(params.frameWidth) +
                static_cast<std::size_t>(xBegin);
            greyRow(planes, offset, count, grey);
            uint8_t* dst = windowImage + (row - top) * sw + (xBegin - left);
            for (int i = 0; i < count; ++i) {
                const float blended =
                    std::fma(static_cast<float>(grey[i]), 0.100000024f, static_cast<float>(dst[i]) * 0.9f);
                dst[i] = static_cast<uint8_t>(static_cast<int>(blended));
            }
        }
    }

    // 2. Raw edge-density map: 2 everywhere but the rectangle's interior (the rectangle without
    // its outermost rows and columns), where Sobel strength and the blurred previous map meet.
    const std::size_t n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
    std::memset(workImage.get(), 2, n);
    int largest = 2;
    const RectRegion rect = rectRegion(params);
    for (int r = rect.r0 + 1; r < rect.r1 - 1; ++r) {
        const uint8_t* gu = windowImage + (r - 1) * sw;
        const uint8_t* gm = windowImage + r * sw;
        const uint8_t* gd = windowImage + (r + 1) * sw;
        const uint8_t* eu = edgeImage + (r - 1) * sw;
        const uint8_t* em = edgeImage + r * sw;
        const uint8_t* ed = edgeImage + (r + 1) * sw;
        uint8_t* out = workImage + r * sw;
        for (int c = rect.c0 + 1; c < rect.c1 - 1; ++c) {
            const int gx = (gu[c + 1] + 2 * gm[c + 1] + gd[c + 1]) - (gu[c - 1] + 2 * gm[c - 1] + gd[c - 1]);
            const int gy = (gd[c - 1] + 2 * gd[c] + gd[c + 1]) - (gu[c - 1] + 2 * gu[c] + gu[c + 1]);
            const int m = static_cast<int>(std::sqrt(static_cast<float>(gx * gx + gy * gy)));
            const int s = eu[c - 1] + 2 * eu[c] + eu[c + 1] + 2 * em[c - 1] + 2 * em[c] + 2 * em[c + 1] +
                          ed[c - 1] + 2 * ed[c] + ed[c + 1];
            // h < 32 gives 2, h > 4095 gives 255, h / 16 between: exactly h >> 4 clamped to 2..255.
            const int value = std::min(std::max((s + 2 * m) >> 4, 2), 255);
            out[c] = static_cast<uint8_t>(value);
            largest = std::max(largest, value);
        }
    }

    // 3. Renormalise to 0..255.
    const float peak = static_cast<float>(largest);
    for (std::size_t i = 0; i < n; ++i) {
        edgeImage[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(workImage[i]) * 255.0f / peak));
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
        int64_t rowColumns = 0;
        int first = std::numeric_limits<int>::max();
        int last = -1;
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
    params.objectWidth = saturateToInt(objectWidthEstimate);
    params.objectHeight = saturateToInt(objectHeightEstimate);
    const int64_t meanColumn = columnSum / count;
    const int64_t meanRow = rowSum / count;
    params.objectX = saturateToInt(static_cast<int64_t>(params.rectX) - sw / 2 + meanColumn);
    params.objectY = saturateToInt(static_cast<int64_t>(params.rectY) - sh / 2 + meanRow);

    // 4. Summed-area table of the edge map.
    {
        int32_t running = 0;
        for (int c = 0; c < sw; ++c) {
            running += edgeImage[c];
            integralImage[c] = running;
        }
        for (int r = 1; r < sh; ++r) {
            const uint8_t* edge = edgeImage + r * sw;
            const int32_t* above = integralImage + (r - 1) * sw;
            int32_t* row = integralImage + r * sw;
            running = 0;
            for (int c = 0; c < sw; ++c) {
                running += edge[c];
                row[c] = running + above[c];
            }
        }
    }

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

    // 7. A pixel counts when its value exceeds a quarter of the largest box mean.
    const float threshold = static_cast<float>(boxPeak) * 0.25f;

    // 9, 10. Spans between the first and the last counting pixel of each rectangle row and
    // column (the last one excluded), when they lie more than two pixels apart.
    // kNone as a first index and -1 as a last one mark a line without counting pixels; their
    // difference is negative, so such a line gets no span.
    constexpr int kNone = 2 * kMaxWindow;
    int spanBeginOfRow[kMaxWindow];
    int spanEndOfRow[kMaxWindow];
    int firstRowOf[kMaxWindow];
    int lastRowOf[kMaxWindow];
    for (int c = rect.c0; c < rect.c1; ++c) {
        firstRowOf[c] = kNone;
        lastRowOf[c] = -1;
    }
    for (int r = rect.r0; r < rect.r1; ++r) {
        const uint8_t* values = workImage + r * sw;
        int first = kNone;
        int last = -1;
        for (int c = rect.c0; c < rect.c1; ++c) {
            const bool counts = static_cast<float>(values[c]) > threshold;
            first = std::min(first, counts ? c : kNone);
            last = std::max(last, counts ? c : -1);
            firstRowOf[c] = std::min(firstRowOf[c], counts ? r : kNone);
            lastRowOf[c] = std::max(lastRowOf[c], counts ? r : -1);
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
        for (int c = rect.c0; c < rect.c1; ++c) {
            const bool inRowSpan = c >= rowBegin && c < rowEnd;
            const bool inColumnSpan = r >= spanBeginOfColumn[c] && r < spanEndOfColumn[c];
            mask[c] = inRowSpan || inColumnSpan ? 1.0f : 0.0f;
        }
    }
}

}  // namespace ostrel
}  // namespace mq
