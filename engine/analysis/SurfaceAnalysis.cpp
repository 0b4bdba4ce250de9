#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/LumoCore.h"
#include "engine/analysis/PeakSearch.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/FloatToInt.h"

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

}  // namespace

struct LumoCore::SurfaceSteps {
    /// Rectangle and window follow the float centre, truncated toward zero.
    static void placeAtCentre(LumoCore& core) {
        core.params.rectX = core.params.searchWindowX = detail::saturateToInt(core.rectangle.centerX);
        core.params.rectY = core.params.searchWindowY = detail::saturateToInt(core.rectangle.centerY);
    }

    /// The track ends when the window centre has left the frame.
    static void windowTest(LumoCore& core) {
        const OstrelParams& p = core.params;
        if (p.searchWindowX < 0 || p.searchWindowX >= p.frameWidth || p.searchWindowY < 0 ||
            p.searchWindowY >= p.frameHeight) {
            core.reset();
        }
    }

    /// Reset test, then the window test.
    static void closingTests(LumoCore& core) {
        if (core.checkResetCriteria()) {
            core.reset();
            return;
        }
        windowTest(core);
    }

    /// The object was found at the peak: follow it and learn from it.
    static void confirmStep(LumoCore& core, const Measurement& m, bool fromTracking) {
        OstrelParams& p = core.params;
        const float sw = static_cast<float>(p.searchWindowWidth);
        const float sh = static_cast<float>(p.searchWindowHeight);

        core.rectangle.centerX = m.nx;
        core.rectangle.centerY = m.ny;
        p.rectX = p.objectX = p.searchWindowX = detail::saturateToInt(m.nx);
        p.rectY = p.objectY = p.searchWindowY = detail::saturateToInt(m.ny);
        p.correlation = m.value;

        p.velX = core.positionFilter.velocityX(p.searchWindowWidth);
        p.velY = core.positionFilter.velocityY(p.searchWindowHeight);
        // The peak less one pixel: zero displacement lies one column and row past the window
        // centre, while the filter rests at the centre; so a still object measures no velocity.
        core.updateCoordinatesFilter(m.dx + sw * 0.5f - 0.5f, m.dy + sh * 0.5f - 0.5f);

        core.patternModel.learnMatch(core.searchWindow(), core.targetInUse, core.maskModel.mask(), p.searchWindowX,
                                     p.searchWindowY);
        core.updateMask(p.searchWindowX, p.searchWindowY);

        if (fromTracking) {
            if (p.rectAutoPosition) core.correctTrackingRectanglePosition();
            if (p.rectAutoSize) {
                if (core.rectangle.autoSizeCountdown == 0) {
                    core.setTrackingRectangleSizeAutomatically();
                } else {
                    core.rectangle.autoSizeCountdown -= 1;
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
    static void predictionStep(LumoCore& core) {
        OstrelParams& p = core.params;
        const float ex = core.positionFilter.velocityX(p.searchWindowWidth);
        const float ey = core.positionFilter.velocityY(p.searchWindowHeight);
        const float hw = static_cast<float>(p.rectWidth / 2);
        const float hh = static_cast<float>(p.rectHeight / 2);
        if (p.lostModeOption == 1) {
            const float x = core.rectangle.centerX + ex;
            if (x - hw >= 1.0f && x + hw + 1.0f < static_cast<float>(p.frameWidth)) core.rectangle.centerX = x;
            const float y = core.rectangle.centerY + ey;
            if (y - hh >= 1.0f && y + hh + 1.0f < static_cast<float>(p.frameHeight)) core.rectangle.centerY = y;
        } else if (p.lostModeOption == 2) {
            core.rectangle.centerX += ex;
            core.rectangle.centerY += ey;
        }
        placeAtCentre(core);
        if (core.checkResetCriteria()) {
            core.reset();
            return;
        }
        core.positionFilter.widen(p.searchWindowWidth, p.searchWindowHeight);
        windowTest(core);
    }

    /// A forced mode takes over a running track and nothing else: counters, position, velocity and
    /// filter stay for the mode logic to continue from. Without a track there is nothing to force.
    static bool forceMode(LumoCore& core, OstrelMode mode) {
        if (core.inMode(OstrelMode::FREE)) return false;
        core.setMode(mode);
        return true;
    }

    /// Forced coasting at the last velocity, without border test and without learning.
    static void inertialStep(LumoCore& core, const Measurement& m) {
        core.params.correlation = m.value;
        core.rectangle.centerX += core.positionFilter.velocityX(core.params.searchWindowWidth);
        core.rectangle.centerY += core.positionFilter.velocityY(core.params.searchWindowHeight);
        placeAtCentre(core);
        closingTests(core);
    }
};

bool LumoCore::setInertialMode() { return SurfaceSteps::forceMode(*this, OstrelMode::INERTIAL); }

bool LumoCore::setLostMode() { return SurfaceSteps::forceMode(*this, OstrelMode::LOST); }

bool LumoCore::setStaticMode() { return SurfaceSteps::forceMode(*this, OstrelMode::STATIC); }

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
    {
        // The peak search splits its passes over the rows on the frame's team.
        const ThreadTeam::Lend lend(frameTeam(params.multipleThreads));
        m.ratio = findCorrelationMaximum(surface.values, surface.rowSums, sw, sh, px, py, m.value);
    }
    modeThreshold.update(m.ratio, params.maxFramesInLostMode);

    m.dx = static_cast<float>(px - sw / 2) - 0.5f;
    m.dy = static_cast<float>(py - sh / 2) - 0.5f;

    float* const responses[kChannels] = {patternModel.response(0), patternModel.response(1), patternModel.response(2)};
    modeThreshold.updateWeights(responses, params.numChannels,
                                sw * tables.inverseShiftTableY[py] + tables.inverseShiftTableX[px]);

    m.nx = m.dx + static_cast<float>(params.searchWindowX);
    m.ny = m.dy + static_cast<float>(params.searchWindowY);
    if (m.nx < 0.0f) m.nx = 0.0f;
    if (m.nx >= static_cast<float>(params.frameWidth)) m.nx = static_cast<float>(params.frameWidth - 1);
    if (m.ny < 0.0f) m.ny = 0.0f;
    if (m.ny >= static_cast<float>(params.frameHeight)) m.ny = static_cast<float>(params.frameHeight - 1);

    const float level = modeThreshold.level();
    switch (static_cast<OstrelMode>(params.mode)) {
        case OstrelMode::TRACKING:
            if (m.ratio >= 0.5f * level) {
                SurfaceSteps::confirmStep(*this, m, true);
            } else {
                setMode(OstrelMode::LOST);
                params.lostModeFrameCounter = 1;
                SurfaceSteps::predictionStep(*this);
            }
            break;
        case OstrelMode::LOST:
            if (static_cast<double>(m.ratio) > static_cast<double>(level) + 0.5) {
                setMode(OstrelMode::TRACKING);
                params.lostModeFrameCounter = 0;
                SurfaceSteps::confirmStep(*this, m, false);
            } else {
                params.lostModeFrameCounter += 1;
                SurfaceSteps::predictionStep(*this);
            }
            break;
        case OstrelMode::INERTIAL:
            SurfaceSteps::inertialStep(*this, m);
            break;
        case OstrelMode::STATIC:
            params.correlation = m.value;
            SurfaceSteps::closingTests(*this);
            break;
        default:
            reset();
            break;
    }
}

}  // namespace ostrel
}  // namespace mq
