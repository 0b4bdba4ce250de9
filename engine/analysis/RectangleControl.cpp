#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/support/ConfigFields.h"

namespace mq {
namespace ostrel {
namespace {

/// One axis of the size adaptation: the smoothed size follows the object size and is clamped
/// to the rectangle range; the result is the new rectangle size.
int adaptSize(float& smoothed, int objectSize) {
    smoothed = std::fma(smoothed, 0.7f, static_cast<float>(objectSize) * 0.3f);
    const float largest = static_cast<float>(detail::kRectSide.high);
    const float smallest = static_cast<float>(detail::kRectSide.low);
    if (smoothed > largest) {
        smoothed = largest;
        return detail::kRectSide.high;
    }
    if (smoothed < smallest) {
        smoothed = smallest;
        return detail::kRectSide.low;
    }
    return static_cast<int>(smoothed);
}

/// One pixel toward the centre: the pattern moves against the offset, the rectangle with it.
void stepTowardCentre(float offset, int tolerance, int& patternShift, int& rectStep) {
    const float limit = static_cast<float>(tolerance);
    patternShift = 0;
    rectStep = 0;
    if (offset > limit) {
        patternShift = -1;
        rectStep = 1;
    } else if (offset < -limit) {
        patternShift = 1;
        rectStep = -1;
    }
}

}  // namespace

bool LumoCore::movePattern(int dx, int dy) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    // A command may deliver any int; INT_MIN has no int absolute value, so compare in 64 bits.
    if (std::llabs(static_cast<long long>(dx)) > sw / 2 || std::llabs(static_cast<long long>(dy)) > sh / 2) {
        return false;
    }
    patternModel.shift(params.numChannels, sw, sh, dx, dy);
    maskModel.shift(sw, sh, dx, dy);
    return true;
}

bool LumoCore::setTrackingRectanglePositionAutomatically() {
    if (!inMode(OstrelMode::TRACKING)) return false;
    // The fields may hold any int a command left there; movePattern refuses what is too far.
    return movePattern(detail::saturateToInt(static_cast<int64_t>(params.rectX) - params.objectX),
                       detail::saturateToInt(static_cast<int64_t>(params.rectY) - params.objectY));
}

void LumoCore::correctTrackingRectanglePosition() {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    float ox = 0.0f;
    float oy = 0.0f;
    maskModel.centroidOffset(sw, sh, ox, oy);

    int shiftX = 0;
    int shiftY = 0;
    int stepX = 0;
    int stepY = 0;
    stepTowardCentre(ox, params.rectWidth / 16, shiftX, stepX);
    stepTowardCentre(oy, params.rectHeight / 16, shiftY, stepY);
    if (stepX == 0 && stepY == 0) return;
    // A one-pixel shift is always within the limit, so the result carries no information.
    movePattern(shiftX, shiftY);
    params.rectX = detail::saturateToInt(static_cast<int64_t>(params.rectX) + stepX);
    params.rectY = detail::saturateToInt(static_cast<int64_t>(params.rectY) + stepY);
}

bool LumoCore::setTrackingRectangleSizeAutomatically() {
    if (!inMode(OstrelMode::TRACKING)) return false;
    const int height = adaptSize(rectangle.smoothedHeight, params.objectHeight);
    const int width = adaptSize(rectangle.smoothedWidth, params.objectWidth);
    params.rectWidth = width;
    params.rectHeight = height;
    return true;
}

bool LumoCore::checkResetCriteria() {
    if (inMode(OstrelMode::FREE)) return false;
    const int64_t lastColumn = static_cast<int64_t>(params.frameWidth) - 1;
    const int64_t lastRow = static_cast<int64_t>(params.frameHeight) - 1;
    if (params.rectX <= 0 || params.rectX >= lastColumn || params.rectY <= 0 || params.rectY >= lastRow) {
        return true;
    }
    return params.lostModeFrameCounter > params.maxFramesInLostMode;
}

}  // namespace ostrel
}  // namespace mq
