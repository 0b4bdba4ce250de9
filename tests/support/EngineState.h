#pragma once

// The engine state the tests and micro-benchmarks read and write, named as the engine names it:
// the records, the ring and the requests, and the models' buffers through the models' views of
// them. Each accessor takes a LumoCore, or a const one for reading only, and gives access of the
// same constness. The filter's and the threshold's fields are read with state() and set with
// changeState.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace fixture {

// LumoCore's one friend: the tests' door to the engine's private state, one accessor per member,
// of the core's constness. The functions below and the tests reach the state through it.
struct EngineState {
    template <typename Core>
    static auto& params(Core& core) { return core.params; }
    template <typename Core>
    static auto& publishedParams(Core& core) { return core.publishedParams; }
    template <typename Core>
    static auto& publishedParamsMutex(Core& core) { return core.publishedParamsMutex; }
    template <typename Core>
    static auto& frameRing(Core& core) { return core.frameRing; }
    template <typename Core>
    static auto& hannWindow(Core& core) { return core.hannWindow; }
    template <typename Core>
    static auto& targetSpectrum(Core& core) { return core.targetSpectrum; }
    template <typename Core>
    static auto& correlationSurface(Core& core) { return core.correlationSurface; }
    template <typename Core>
    static auto& surfaceRowSums(Core& core) { return core.surfaceRowSums; }
    template <typename Core>
    static auto& shiftTableX(Core& core) { return core.shiftTableX; }
    template <typename Core>
    static auto& shiftTableY(Core& core) { return core.shiftTableY; }
    template <typename Core>
    static auto& inverseShiftTableX(Core& core) { return core.inverseShiftTableX; }
    template <typename Core>
    static auto& inverseShiftTableY(Core& core) { return core.inverseShiftTableY; }
    template <typename Core>
    static auto& positionFilter(Core& core) { return core.positionFilter; }
    template <typename Core>
    static auto& smoothedRectWidth(Core& core) { return core.smoothedRectWidth; }
    template <typename Core>
    static auto& smoothedRectHeight(Core& core) { return core.smoothedRectHeight; }
    template <typename Core>
    static auto& autoSizeCountdown(Core& core) { return core.autoSizeCountdown; }
    template <typename Core>
    static auto& modeThreshold(Core& core) { return core.modeThreshold; }
    template <typename Core>
    static auto& patternModel(Core& core) { return core.patternModel; }
    template <typename Core>
    static auto& maskModel(Core& core) { return core.maskModel; }
    template <typename Core>
    static auto& rectCenterX(Core& core) { return core.rectCenterX; }
    template <typename Core>
    static auto& rectCenterY(Core& core) { return core.rectCenterY; }
    template <typename Core>
    static auto& timeBudgetMs(Core& core) { return core.timeBudgetMs; }
    template <typename Core>
    static auto& catchUpCredit(Core& core) { return core.catchUpCredit; }
    template <typename Core>
    static auto& frameFourcc(Core& core) { return core.frameFourcc; }
    template <typename Core>
    static auto& requests(Core& core) { return core.requests; }
};

// The records: the one the cycle works on and the one it publishes at the end of every frame.
template <typename Core>
auto& record(Core& core) { return EngineState::params(core); }
template <typename Core>
auto& published(Core& core) { return EngineState::publishedParams(core); }

// The frame ring: the plane of `channel` in `slot` (null outside the ring), and its release.
template <typename Core>
auto ringPlane(Core& core, int channel, int32_t slot) { return EngineState::frameRing(core).plane(channel, slot); }
inline void releaseRing(LumoCore& core) { EngineState::frameRing(core).release(); }

// The object mask and the images it is rebuilt from, each of the engine's image capacity, and
// the object size estimates, through the mask model's view of them.
template <typename Core>
auto objectMask(Core& core) { return EngineState::maskModel(core).images().objectMask.get(); }
template <typename Core>
auto windowImage(Core& core) { return EngineState::maskModel(core).images().windowImage.get(); }
template <typename Core>
auto edgeImage(Core& core) { return EngineState::maskModel(core).images().edgeImage.get(); }
template <typename Core>
auto workImage(Core& core) { return EngineState::maskModel(core).images().workImage.get(); }
template <typename Core>
auto integralImage(Core& core) { return EngineState::maskModel(core).images().integralImage.get(); }
template <typename Core>
auto& objectWidthEstimate(Core& core) { return EngineState::maskModel(core).images().objectWidthEstimate; }
template <typename Core>
auto& objectHeightEstimate(Core& core) { return EngineState::maskModel(core).images().objectHeightEstimate; }

// The pattern model's per-channel buffers (spectra hold 2 * kImageCapacity floats), through its
// view of them, and the transform every spectral operation goes through.
template <typename Core>
auto patternSpectrum(Core& core, int channel) { return EngineState::patternModel(core).images(channel).patternSpectrum.get(); }
template <typename Core>
auto patternImage(Core& core, int channel) { return EngineState::patternModel(core).images(channel).patternImage.get(); }
template <typename Core>
auto newPatternSpectrum(Core& core, int channel) { return EngineState::patternModel(core).images(channel).newPatternSpectrum.get(); }
template <typename Core>
auto windowedImage(Core& core, int channel) { return EngineState::patternModel(core).images(channel).windowedImage.get(); }
template <typename Core>
auto windowedSpectrum(Core& core, int channel) { return EngineState::patternModel(core).images(channel).windowedSpectrum.get(); }
template <typename Core>
auto correlationSpectrum(Core& core, int channel) {
    return EngineState::patternModel(core).images(channel).correlationSpectrum.get();
}
template <typename Core>
auto channelCorrelation(Core& core, int channel) { return EngineState::patternModel(core).images(channel).channelCorrelation.get(); }
inline const FourierTransform* fourierTransform(const LumoCore& core) { return EngineState::patternModel(core).transform(); }

// The position filter and the mode threshold are set through their state: change(state) edits a
// copy of the component's, which the component then takes back.
template <typename Component, typename Change>
void changeState(Component& component, Change&& change) {
    auto state = component.state();
    change(state);
    component.restore(state);
}

// The requests waiting for the next frame, oldest first.
inline std::vector<QueuedParam> pendingParams(const LumoCore& core) { return EngineState::requests(core).params.pending(); }
inline std::vector<QueuedCommand> pendingCommands(const LumoCore& core) { return EngineState::requests(core).commands.pending(); }
// Of the queued commands, oldest first, those that yield to the capture queued after them.
inline std::vector<bool> yieldingCommands(const LumoCore& core) { return EngineState::requests(core).commands.yielding(); }
inline void queueParam(LumoCore& core, const QueuedParam& change) { EngineState::requests(core).params.push(change, true); }

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
