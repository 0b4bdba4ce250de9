#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace {

/// Edge map of a fresh capture: a Gaussian blob over the rectangle centred in the window,
/// zero elsewhere.
void drawEdgeBlob(LumoCore& core) {
    const int sw = core.params.searchWindowWidth;
    const int sh = core.params.searchWindowHeight;
    const int rw = core.params.rectWidth;
    const int rh = core.params.rectHeight;
    const int c0 = (sw - rw) / 2;
    const int r0 = (sh - rh) / 2;
    std::memset(core.edgeImage.get(), 0, static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    const float sx = static_cast<float>(rw) * 0.25f;
    const float sy = static_cast<float>(rh) * 0.25f;
    const float a = 1.0f / (sx * 2.506628f);
    const float b = 1.0f / (sy * 2.506628f);
    for (int i = -(rh / 2); i <= rh - rh / 2 - 1; ++i) {
        const float gy = std::exp(static_cast<float>(-(i * i)) / (2.0f * sy * sy));
        uint8_t* row = core.edgeImage + (r0 + rh / 2 + i) * sw + c0 + rw / 2;
        for (int j = -(rw / 2); j <= rw - rw / 2 - 1; ++j) {
            const float gx = std::exp(static_cast<float>(-(j * j)) / (2.0f * sx * sx));
            row[j] = static_cast<uint8_t>(static_cast<int>(gx * a * b * gy * 255.0f / (a * b)));
        }
    }
}

/// Grey image of the window around (X, Y) in the tracked slot; zero where it leaves the frame.
void copyWindowImage(LumoCore& core, int X, int Y) {
    const int sw = core.params.searchWindowWidth;
    const int sh = core.params.searchWindowHeight;
    std::memset(core.windowImage.get(), 0, static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    const int left = X - sw / 2;
    const int top = Y - sh / 2;
    const int xBegin = std::max(0, left);
    const int xEnd = std::min(left + sw, core.params.frameWidth);
    const int yBegin = std::max(0, top);
    const int yEnd = std::min(top + sh, core.params.frameHeight);
    for (int row = yBegin; row < yEnd; ++row) {
        uint8_t* dst = core.windowImage + (row - top) * sw;
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(core.params.frameWidth);
        for (int column = xBegin; column < xEnd; ++column) {
            dst[column - left] = static_cast<uint8_t>(core.windowGreyValue(rowStart + static_cast<std::size_t>(column)));
        }
    }
}

}  // namespace

void LumoCore::capture(float x, float y, int frameId, bool percents) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;

    if (percents && x >= 0.0f && y >= 0.0f) {
        x = static_cast<float>(params.frameWidth) * (x / 100.0f);
        y = static_cast<float>(params.frameHeight) * (y / 100.0f);
    }
    reset();
    autoSizeCountdown = 30;
    if (x < 0.0f || y < 0.0f) {
        x = static_cast<float>(params.rectX);
        y = static_cast<float>(params.rectY);
    }

    // The rectangle keeps two pixels from every frame edge. A point that is not a number, or lies
    // beyond the int range, is no point of any frame and is refused the same way; the margin
    // sums are formed in 64 bits.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const int32_t X = detail::saturateToInt(x);
    const int32_t Y = detail::saturateToInt(y);
    const int hw = params.rectWidth / 2;
    const int hh = params.rectHeight / 2;
    if (static_cast<int64_t>(X) - hw <= 1 || static_cast<int64_t>(X) + hw >= static_cast<int64_t>(params.frameWidth) - 2 ||
        static_cast<int64_t>(Y) - hh <= 1 || static_cast<int64_t>(Y) + hh >= static_cast<int64_t>(params.frameHeight) - 2) {
        return;
    }

    params.objectWidth = params.rectWidth;
    params.objectHeight = params.rectHeight;
    params.rectX = params.objectX = params.searchWindowX = X;
    params.rectY = params.objectY = params.searchWindowY = Y;
    params.velX = 0.0f;
    params.velY = 0.0f;
    params.correlation = 1.0f;
    smoothedRectWidth = static_cast<float>(params.rectWidth);
    smoothedRectHeight = static_cast<float>(params.rectHeight);
    rectCenterX = x;
    rectCenterY = y;

    if (frameId < 0) {
        params.trackingBufferIndex = params.frameBufferIndex;
    } else if (frameId >= params.frameBufferSize) {
        setMode(OstrelMode::FREE);
        return;
    } else {
        params.trackingBufferIndex = frameId;
    }

    filteredX = static_cast<float>(sw) * 0.5f;
    filteredY = static_cast<float>(sh) * 0.5f;
    varianceX = noiseX = static_cast<float>(sw * sw) * 0.25f;
    varianceY = noiseY = static_cast<float>(sh * sh) * 0.25f;

    const std::size_t n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
    std::fill(objectMask.get(), objectMask.get() + n, 0.0f);
    const int c0 = (sw - params.rectWidth) / 2;
    const int r0 = (sh - params.rectHeight) / 2;
    for (int r = r0; r < r0 + params.rectHeight; ++r) {
        std::fill(objectMask + r * sw + c0, objectMask + r * sw + c0 + params.rectWidth, 1.0f);
    }

    float* const spectra[kChannels] = {patternSpectrum[0], patternSpectrum[1], patternSpectrum[2]};
    preparePattern(spectra, params.searchWindowX, params.searchWindowY, false);
    setMode(OstrelMode::TRACKING);

    drawEdgeBlob(*this);
    copyWindowImage(*this, X, Y);

    const float weight = 1.0f / static_cast<float>(params.numChannels);
    for (int c = 0; c < params.numChannels; ++c) channelWeights[c] = weight;
    objectWidthEstimate = static_cast<float>(params.rectWidth);
    objectHeightEstimate = static_cast<float>(params.rectHeight);
}

}  // namespace ostrel
}  // namespace mq
