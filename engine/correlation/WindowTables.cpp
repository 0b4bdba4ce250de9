#include "engine/correlation/WindowTables.h"

#include <cmath>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace {

// The constant is deliberately not the exact two pi: the window's last element is then a tiny
// positive value rather than zero, and every stored value depends on it.
constexpr double kTwoPi = 6.283186;

void raisedCosine(float* window, int length) {
    for (int i = 0; i < length; ++i) {
        window[i] = static_cast<float>((1.0 - std::cos(i * kTwoPi / (length - 1))) * 0.5);
    }
}

int positiveModulo(int value, int modulus) {
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

void shiftTables(int32_t* forward, int32_t* inverse, int length) {
    for (int i = 0; i < length; ++i) {
        forward[i] = positiveModulo(i + 1 - length / 2, length);
        inverse[forward[i]] = i;
    }
}

}  // namespace

void WindowTables::prepare(int sw, int sh, const FourierTransform& transform) {
    float winX[kMaxWindow];
    float winY[kMaxWindow];
    raisedCosine(winY, sh);
    raisedCosine(winX, sw);
    float* hann = hannWindow.get();
    for (int r = 0; r < sh; ++r) {
        for (int c = 0; c < sw; ++c) hann[r * sw + c] = winX[c] * winY[r];
    }

    // The desired correlation output, a unit Gaussian at zero displacement, stored circularly
    // so that the transform sees its peak at element 0.
    AlignedBuffer<float> gaussian(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    for (int y = 1 - sh / 2; y <= sh / 2; ++y) {
        for (int x = 1 - sw / 2; x <= sw / 2; ++x) {
            const double sample = std::exp(-0.5 * (x * x + y * y));
            gaussian[positiveModulo(y, sh) * sw + positiveModulo(x, sw)] = static_cast<float>(sample);
        }
    }
    transform.forward(gaussian, targetSpectrum, sw, sh);

    shiftTables(shiftTableX, inverseShiftTableX, sw);
    shiftTables(shiftTableY, inverseShiftTableY, sh);
}

void LumoCore::shareWindowTables(WindowTableShare* share) {
    windowTableShare = share;
    adoptWindowTables();
}

void LumoCore::adoptWindowTables() {
    hannInUse = tables.hannWindow;
    targetInUse = tables.targetSpectrum;
    if (windowTableShare == nullptr) return;
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    windowTableShare->adopt(sw, sh, tables.hannWindow, tables.targetSpectrum,
                            2 * static_cast<std::size_t>(patternModel.spectrumElements(sw, sh)), hannInUse, targetInUse);
}

void LumoCore::initMatrices() {
    patternModel.prepareTransform(params.searchWindowWidth, params.searchWindowHeight);
    tables.prepare(params.searchWindowWidth, params.searchWindowHeight, *patternModel.transform());
    adoptWindowTables();
}

}  // namespace ostrel
}  // namespace mq
