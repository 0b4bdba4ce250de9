#include <cstdint>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace {

// One axis of the position filter: a scalar Kalman-type step with constant measurement noise
// and a variance floor that keeps the filter responsive once it has settled.
void filterAxis(float measured, float& filtered, float& variance, float noise, int windowSide) {
    const uint32_t side = static_cast<uint32_t>(windowSide);
    // Integer division: side 64 gives 4096 / 24 = 170, a floor that keeps the gain from fading to
    // zero.
    const float floorValue = static_cast<float>(side * side / 24u);
    const float gain = variance / (variance + noise);
    filtered = filtered + (measured - filtered) * gain;
    const float residual = measured - filtered;
    variance = variance * (1.0f - gain) + residual * residual * gain;
    if (variance < floorValue) variance = floorValue;
}

}  // namespace

void LumoCore::updateCoordinatesFilter(float x, float y) {
    filterAxis(x, filteredX, varianceX, noiseX, params.searchWindowWidth);
    filterAxis(y, filteredY, varianceY, noiseY, params.searchWindowHeight);
}

}  // namespace ostrel
}  // namespace mq
