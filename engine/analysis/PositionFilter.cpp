#include "engine/analysis/PositionFilter.h"

#include <cmath>
#include <cstdint>

namespace mq {
namespace ostrel {
namespace {

void filterAxis(float measured, float& filtered, float& variance, float noise, int windowSide) {
    const uint32_t side = static_cast<uint32_t>(windowSide);
    const float floorValue = static_cast<float>(side * side / 24u);
    const float gain = variance / (variance + noise);
    filtered = filtered + (measured - filtered) * gain;
    const float residual = measured - filtered;
    variance = variance * (1.0f - gain) + residual * residual * gain;
    if (variance < floorValue) variance = floorValue;
}

// Gaussian motion prior along one axis, centred on the filtered position.
void priorAxis(float* prior, int length, float centre, float variance) {
    const float denominator = variance * 8.0f;
    for (int j = 0; j < length; ++j) {
        const float d = static_cast<float>(j) - centre;
        prior[j] = std::exp(-(d * d) / denominator);
    }
}

void widenAxis(float& variance, int windowSide) {
    const float largest = static_cast<float>(windowSide * windowSide);
    variance = variance + variance * 0.25f;
    if (variance > largest) variance = largest;
}

}  // namespace

void PositionFilter::restart(int sw, int sh) {
    filteredX = static_cast<float>(sw) * 0.5f;
    filteredY = static_cast<float>(sh) * 0.5f;
    varianceX = noiseX = static_cast<float>(sw * sw) * 0.25f;
    varianceY = noiseY = static_cast<float>(sh * sh) * 0.25f;
}

void PositionFilter::update(float x, float y, int sw, int sh) {
    filterAxis(x, filteredX, varianceX, noiseX, sw);
    filterAxis(y, filteredY, varianceY, noiseY, sh);
}

void PositionFilter::widen(int sw, int sh) {
    widenAxis(varianceY, sh);
    widenAxis(varianceX, sw);
}

void PositionFilter::motionPrior(float* gx, int sw, float* gy, int sh) const {
    priorAxis(gx, sw, filteredX, varianceX);
    priorAxis(gy, sh, filteredY, varianceY);
}

void PositionFilter::restore(const State& s) {
    filteredX = s.filteredX;
    filteredY = s.filteredY;
    varianceX = s.varianceX;
    varianceY = s.varianceY;
    noiseX = s.noiseX;
    noiseY = s.noiseY;
}

}  // namespace ostrel
}  // namespace mq
