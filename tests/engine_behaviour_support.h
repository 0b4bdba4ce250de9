#pragma once

// Shared set-up of the engine behaviour tests: an engine configured through initOstrel with a
// ring of frames of a chosen size, and helpers that write planes and correlation responses.

#include <cstdint>
#include <memory>

#include "engine/LumoCore.h"
#include "engine_modes.h"

namespace mq {
namespace ostrel {
namespace behaviour {

using modes::kFree;
using modes::kInertial;
using modes::kLost;
using modes::kStatic;
using modes::kTracking;

struct EngineSetup {
    int frameWidth = 640;
    int frameHeight = 480;
    int window = 256;
    int channels = 1;
    int bufferSize = 2;
    int rectSize = 72;
    int maxLostFrames = 256;
    int lostModeOption = 0;
};

/// A configured engine whose ring holds zero-filled planes of the given frame size.
inline std::unique_ptr<LumoCore> makeEngine(const EngineSetup& setup) {
    auto core = std::make_unique<LumoCore>();
    OstrelParams given;
    given.searchWindowWidth = setup.window;
    given.searchWindowHeight = setup.window;
    given.numChannels = setup.channels;
    given.frameBufferSize = setup.bufferSize;
    given.rectWidth = setup.rectSize;
    given.rectHeight = setup.rectSize;
    given.maxFramesInLostMode = setup.maxLostFrames;
    given.lostModeOption = setup.lostModeOption;
    core->initOstrel(given);
    core->params.frameWidth = setup.frameWidth;
    core->params.frameHeight = setup.frameHeight;
    core->createRings();
    return core;
}

/// Writes value(x, y) into plane `channel` of ring slot `slot`.
template <typename Fn>
void fillPlane(LumoCore& core, int channel, int slot, Fn&& value) {
    uint8_t* plane = core.frameBuffer[channel][slot];
    const int width = core.params.frameWidth;
    for (int y = 0; y < core.params.frameHeight; ++y) {
        for (int x = 0; x < width; ++x) plane[y * width + x] = static_cast<uint8_t>(value(x, y));
    }
}

/// Writes a channel response given in the centred layout of the combined surface (column cx,
/// row cy) into the transform layout of channelCorrelation[channel].
template <typename Fn>
void setCentredResponse(LumoCore& core, int channel, Fn&& value) {
    const int sw = core.params.searchWindowWidth;
    const int sh = core.params.searchWindowHeight;
    float* response = core.channelCorrelation[channel];
    for (int k = 0; k < sh; ++k) {
        for (int l = 0; l < sw; ++l) response[k * sw + l] = value(core.shiftTableX[l], core.shiftTableY[k]);
    }
}

/// Element of the transform layout that shows centred column cx, row cy.
inline int transformIndex(const LumoCore& core, int cx, int cy) {
    return core.params.searchWindowWidth * core.inverseShiftTableY[cy] + core.inverseShiftTableX[cx];
}

}  // namespace behaviour
}  // namespace ostrel
}  // namespace mq
