#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace {

/// What one analysis call measured on the combined surface.
struct Measurement {
    float ratio;       // peak-to-sidelobe ratio
    float value;       // surface maximum
    float dx, dy;      // peak displacement from the window centre
    float nx, ny;      // candidate rectangle centre, clamped to the frame
};

/// Reference level of the mode decisions: it creeps up while the ratio stays well above it and
/// falls back exponentially from where the rise stopped once it does not.
void updateThreshold(LumoCore& core, float ratio) {
    float level = core.peakThreshold;
    const float frames = static_cast<float>(core.params.maxFramesInLostMode);
    if (level < 0.4f * ratio) {
        const float e = std::exp(-static_cast<float>(core.thresholdRiseCount) / frames);
        core.thresholdDecayCount = 0;
        level = level + ((1.0f - e) * ratio) * 0.2f;
        core.thresholdRiseCount += 1;
        core.thresholdBase = level;
    } else if (level > 7.0f) {
        const float e = std::exp(-static_cast<float>(core.thresholdDecayCount) / ((frames / level) * 0.5f));
        core.thresholdRiseCount = 0;
        level = core.thresholdBase * e;
        core.thresholdDecayCount += 1;
    }
    core.peakThreshold = level;
    core.peakRatio = ratio;
}

/// Re-weights the channels by their share of the response at the peak (element k in transform
/// layout). Without a positive share there is nothing to learn from, and the weights stay as
/// they are rather than turning into 0 / 0.
void updateChannelWeights(LumoCore& core, int k) {
    const int channels = core.params.numChannels;
    if (channels < 1) return;
    float share[kChannels] = {0.0f, 0.0f, 0.0f};
    for (int c = 0; c < channels; ++c) {
        float& response = core.channelCorrelation[c][k];
        if (response < 0.0f) response = 0.0f;
        share[c] = response;
    }
    float* w = core.channelWeights;
    if (channels == 1) {
        if (!(share[0] > 0.0f)) return;
        const float blended = std::fma(w[0], 0.9f, (share[0] / share[0]) * 0.1f);
        w[0] = blended / blended;
        return;
    }
    float total = share[0] + share[1];
    if (channels >= 3) total = total + share[2];
    if (!(total > 0.0f)) return;
    for (int c = 0; c < channels; ++c) w[c] = std::fma(w[c], 0.9f, (share[c] / total) * 0.1f);
    float sum = w[0] + w[1];
    if (channels >= 3) sum = sum + w[2];
    for (int c = 0; c < channels; ++c) w[c] = w[c] / sum;
}

/// The filter's offset from the window centre: the velocity in pixels per frame.
float velocityX(const LumoCore& core) {
    return core.filteredX - static_cast<float>(core.params.searchWindowWidth) * 0.5f;
}
float velocityY(const LumoCore& core) {
    return core.filteredY - static_cast<float>(core.params.searchWindowHeight) * 0.5f;
}

/// Rectangle and window follow the float centre, truncated toward zero.
void placeAtCentre(LumoCore& core) {
    core.params.rectX = core.params.searchWindowX = detail::saturateToInt(core.rectCenterX);
    core.params.rectY = core.params.searchWindowY = detail::saturateToInt(core.rectCenterY);
}

/// The track ends when the window centre has left the frame.
void windowTest(LumoCore& core) {
    const OstrelParams& p = core.params;
    if (p.searchWindowX < 0 || p.searchWindowX >= p.frameWidth || p.searchWindowY < 0 ||
        p.searchWindowY >= p.frameHeight) {
        core.reset();
    }
}

/// Reset test, then the window test.
void closingTests(LumoCore& core) {
    if (core.checkResetCriteria()) {
        core.reset();
        return;
    }
    windowTest(core);
}

/// The object was found at the peak: follow it and learn from it.
void confirmStep(LumoCore& core, const Measurement& m, bool fromTracking) {
    OstrelParams& p = core.params;
    const float sw = static_cast<float>(p.searchWindowWidth);
    const float sh = static_cast<float>(p.searchWindowHeight);

    core.rectCenterX = m.nx;
    core.rectCenterY = m.ny;
    p.rectX = p.objectX = p.searchWindowX = detail::saturateToInt(m.nx);
    p.rectY = p.objectY = p.searchWindowY = detail::saturateToInt(m.ny);
    p.correlation = m.value;

    p.velX = velocityX(core);
    p.velY = velocityY(core);
    // The peak less one pixel: zero displacement lies one column and row past the window
    // centre, while the filter rests at the centre; so a still object measures no velocity.
    core.updateCoordinatesFilter(m.dx + sw * 0.5f - 0.5f, m.dy + sh * 0.5f - 0.5f);

    float* const spectra[kChannels] = {core.newPatternSpectrum[0], core.newPatternSpectrum[1],
                                       core.newPatternSpectrum[2]};
    core.preparePattern(spectra, p.searchWindowX, p.searchWindowY, true);
    core.updateMask(p.searchWindowX, p.searchWindowY);

    if (fromTracking) {
        if (p.rectAutoPosition) core.correctTrackingRectanglePosition();
        if (p.rectAutoSize) {
            if (core.autoSizeCountdown == 0) {
                core.setTrackingRectangleSizeAutomatically();
            } else {
                core.autoSizeCountdown -= 1;
            }
        }
    }
    if (core.checkResetCriteria()) {
        core.reset();
        return;
    }
    core.calculateObjectMask();
    windowTest(core);
}

/// The object is not seen: move by `lostModeOption` and widen the motion prior.
void predictionStep(LumoCore& core) {
    OstrelParams& p = core.params;
    const float ex = velocityX(core);
    const float ey = velocityY(core);
    const float hw = static_cast<float>(p.rectWidth / 2);
    const float hh = static_cast<float>(p.rectHeight / 2);
    if (p.lostModeOption == 1) {
        const float x = core.rectCenterX + ex;
        if (x - hw >= 1.0f && x + hw + 1.0f < static_cast<float>(p.frameWidth)) core.rectCenterX = x;
        const float y = core.rectCenterY + ey;
        if (y - hh >= 1.0f && y + hh + 1.0f < static_cast<float>(p.frameHeight)) core.rectCenterY = y;
    } else if (p.lostModeOption == 2) {
        core.rectCenterX += ex;
        core.rectCenterY += ey;
    }
    placeAtCentre(core);
    if (core.checkResetCriteria()) {
        core.reset();
        return;
    }
    const float maxY = static_cast<float>(p.searchWindowHeight * p.searchWindowHeight);
    core.varianceY = core.varianceY + core.varianceY * 0.25f;
    if (core.varianceY > maxY) core.varianceY = maxY;
    const float maxX = static_cast<float>(p.searchWindowWidth * p.searchWindowWidth);
    core.varianceX = core.varianceX + core.varianceX * 0.25f;
    if (core.varianceX > maxX) core.varianceX = maxX;
    windowTest(core);
}

/// Forced coasting at the last velocity, without border test and without learning.
void inertialStep(LumoCore& core, const Measurement& m) {
    core.params.correlation = m.value;
    core.rectCenterX += velocityX(core);
    core.rectCenterY += velocityY(core);
    placeAtCentre(core);
    closingTests(core);
}

}  // namespace

void LumoCore::analyzeCorrelationSurface() {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;

    // A STATIC track can last indefinitely; the count stops at its largest value instead of
    // overflowing.
    if (params.frameCounter < std::numeric_limits<int32_t>::max()) params.frameCounter += 1;
    combineCorrelationSurface();

    int px = 0;
    int py = 0;
    Measurement m{};
    m.ratio = findCorrelationMaximum(correlationSurface, sw, sh, px, py, m.value);
    updateThreshold(*this, m.ratio);

    m.dx = static_cast<float>(px - sw / 2) - 0.5f;
    m.dy = static_cast<float>(py - sh / 2) - 0.5f;

    updateChannelWeights(*this, sw * inverseShiftTableY[py] + inverseShiftTableX[px]);

    m.nx = m.dx + static_cast<float>(params.searchWindowX);
    m.ny = m.dy + static_cast<float>(params.searchWindowY);
    if (m.nx < 0.0f) m.nx = 0.0f;
    if (m.nx >= static_cast<float>(params.frameWidth)) m.nx = static_cast<float>(params.frameWidth - 1);
    if (m.ny < 0.0f) m.ny = 0.0f;
    if (m.ny >= static_cast<float>(params.frameHeight)) m.ny = static_cast<float>(params.frameHeight - 1);

    const float level = peakThreshold;
    switch (static_cast<OstrelMode>(params.mode)) {
        case OstrelMode::TRACKING:
            if (m.ratio >= 0.5f * level) {
                confirmStep(*this, m, true);
            } else {
                setMode(OstrelMode::LOST);
                params.lostModeFrameCounter = 1;
                predictionStep(*this);
            }
            break;
        case OstrelMode::LOST:
            if (static_cast<double>(m.ratio) > static_cast<double>(level) + 0.5) {
                setMode(OstrelMode::TRACKING);
                params.lostModeFrameCounter = 0;
                confirmStep(*this, m, false);
            } else {
                params.lostModeFrameCounter += 1;
                predictionStep(*this);
            }
            break;
        case OstrelMode::INERTIAL:
            inertialStep(*this, m);
            break;
        case OstrelMode::STATIC:
            params.correlation = m.value;
            closingTests(*this);
            break;
        default:
            reset();
            break;
    }
}

}  // namespace ostrel
}  // namespace mq
