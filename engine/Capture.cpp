#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/support/WindowGeometry.h"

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
    const detail::RectRegion rect = detail::centredRect(core.params);
    std::memset(core.maskModel.edgeImage.get(), 0, static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    const float sx = static_cast<float>(rw) * 0.25f;
    const float sy = static_cast<float>(rh) * 0.25f;
    const float a = 1.0f / (sx * 2.506628f);
    const float b = 1.0f / (sy * 2.506628f);
    for (int i = -(rh / 2); i <= rh - rh / 2 - 1; ++i) {
        const float gy = std::exp(static_cast<float>(-(i * i)) / (2.0f * sy * sy));
        uint8_t* row = core.maskModel.edgeImage + (rect.r0 + rh / 2 + i) * sw + rect.c0 + rw / 2;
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
    std::memset(core.maskModel.windowImage.get(), 0, static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    const int64_t left = static_cast<int64_t>(X) - sw / 2;
    const int64_t top = static_cast<int64_t>(Y) - sh / 2;
    const detail::FrameRegion region =
        detail::clipToFrame(left, top, sw, sh, core.params.frameWidth, core.params.frameHeight, -left, -top);
    for (int row = region.y0; row < region.y1; ++row) {
        uint8_t* dst = core.maskModel.windowImage + (row + region.offsetY) * sw;
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(core.params.frameWidth);
        for (int column = region.x0; column < region.x1; ++column) {
            dst[column + region.offsetX] =
                static_cast<uint8_t>(core.windowGreyValue(rowStart + static_cast<std::size_t>(column)));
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

    positionFilter.restart(sw, sh);

    const std::size_t n = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
    std::fill(maskModel.objectMask.get(), maskModel.objectMask.get() + n, 0.0f);
    const detail::RectRegion rect = detail::centredRect(params);
    for (int r = rect.r0; r < rect.r1; ++r) {
        std::fill(maskModel.objectMask + r * sw + rect.c0, maskModel.objectMask + r * sw + rect.c1, 1.0f);
    }

    float* const spectra[kChannels] = {patternModel.patternSpectrum[0], patternModel.patternSpectrum[1],
                                       patternModel.patternSpectrum[2]};
    preparePattern(spectra, params.searchWindowX, params.searchWindowY, false);
    setMode(OstrelMode::TRACKING);

    drawEdgeBlob(*this);
    copyWindowImage(*this, X, Y);

    modeThreshold.equalWeights(params.numChannels);
    maskModel.objectWidthEstimate = static_cast<float>(params.rectWidth);
    maskModel.objectHeightEstimate = static_cast<float>(params.rectHeight);
}

}  // namespace ostrel
}  // namespace mq
