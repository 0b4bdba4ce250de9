#include <cmath>
#include <cstdint>

#include "engine/CaptureFit.h"
#include "engine/LumoCore.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/FloatToInt.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {

namespace {

// The point a capture takes: percentages converted when both are given, a negative coordinate
// meaning the rectangle's centre.
void capturePoint(const OstrelParams& p, float& x, float& y, bool percents) {
    if (percents && x >= 0.0f && y >= 0.0f) {
        x = static_cast<float>(p.frameWidth) * (x / 100.0f);
        y = static_cast<float>(p.frameHeight) * (y / 100.0f);
    }
    if (x < 0.0f || y < 0.0f) {
        x = static_cast<float>(p.rectX);
        y = static_cast<float>(p.rectY);
    }
}

// A point that is not a number, or lies beyond the int range, is no point of any frame and is
// refused like one whose rectangle crosses the margin.
bool rectangleFits(const OstrelParams& p, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    return captureFits(p, detail::saturateToInt(x), detail::saturateToInt(y));
}

}  // namespace

bool LumoCore::captureSucceeds(float x, float y, int frameId, bool percents) const {
    capturePoint(params, x, y, percents);
    return rectangleFits(params, x, y) && frameId < params.frameBufferSize;
}

void LumoCore::capture(float x, float y, int frameId, bool percents) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;

    // A capture clears and rebuilds the whole model within one frame: its passes split over the
    // frame's team like the tracking passes, so that a capture frame takes no longer than others.
    const ThreadTeam::Lend lend(frameTeam(params.multipleThreads));
    reset();
    rectangle.autoSizeCountdown = 30;
    capturePoint(params, x, y, percents);
    if (!rectangleFits(params, x, y)) return;
    const int32_t X = detail::saturateToInt(x);
    const int32_t Y = detail::saturateToInt(y);

    params.objectWidth = params.rectWidth;
    params.objectHeight = params.rectHeight;
    params.rectX = params.objectX = params.searchWindowX = X;
    params.rectY = params.objectY = params.searchWindowY = Y;
    params.velX = 0.0f;
    params.velY = 0.0f;
    params.correlation = 1.0f;
    rectangle.smoothedWidth = static_cast<float>(params.rectWidth);
    rectangle.smoothedHeight = static_cast<float>(params.rectHeight);
    rectangle.centerX = x;
    rectangle.centerY = y;

    if (frameId < 0) {
        params.trackingBufferIndex = params.frameBufferIndex;
    } else if (frameId >= params.frameBufferSize) {
        setMode(OstrelMode::FREE);
        return;
    } else {
        params.trackingBufferIndex = frameId;
    }

    positionFilter.restart(sw, sh);

    maskModel.restart(searchWindow(), frameFourcc, detail::centredRect(params), X, Y);

    patternModel.capture(searchWindow(), targetInUse, maskModel.mask(), params.searchWindowX, params.searchWindowY);
    setMode(OstrelMode::TRACKING);

    modeThreshold.equalWeights(params.numChannels);
}

}  // namespace ostrel
}  // namespace mq
