#pragma once

#include <cstdint>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace ostrel {

/// Pixels a captured rectangle keeps free between itself and every frame edge.
constexpr int kCaptureMargin = 2;

/// The centres (truncated frame pixels) at which a capture starts a track; none when first > last.
struct CaptureCentres {
    int64_t firstX;
    int64_t lastX;
    int64_t firstY;
    int64_t lastY;

    constexpr bool none() const { return firstX > lastX || firstY > lastY; }
    constexpr bool holds(int64_t x, int64_t y) const { return x >= firstX && x <= lastX && y >= firstY && y <= lastY; }
};

/// Where a rectWidth x rectHeight rectangle keeps kCaptureMargin pixels inside a frameWidth x frameHeight frame.
constexpr CaptureCentres captureCentres(int32_t rectWidth, int32_t rectHeight, int32_t frameWidth, int32_t frameHeight) {
    return {rectWidth / 2 + kCaptureMargin, int64_t{frameWidth} - 1 - kCaptureMargin - rectWidth / 2,
            rectHeight / 2 + kCaptureMargin, int64_t{frameHeight} - 1 - kCaptureMargin - rectHeight / 2};
}

/// Whether a capture centred at (x, y) fits the record's rectangle into its frame (frameWidth, frameHeight).
constexpr bool captureFits(const OstrelParams& record, int64_t x, int64_t y) {
    return captureCentres(record.rectWidth, record.rectHeight, record.frameWidth, record.frameHeight).holds(x, y);
}

}  // namespace ostrel
}  // namespace mq
