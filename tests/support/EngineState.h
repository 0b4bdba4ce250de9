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

// The records: the one the cycle works on and the one it publishes at the end of every frame.
template <typename Core>
auto& record(Core& core) { return core.params; }
template <typename Core>
auto& published(Core& core) { return core.publishedParams; }

// The frame ring: the plane of `channel` in `slot` (null outside the ring), and its release.
template <typename Core>
auto ringPlane(Core& core, int channel, int32_t slot) { return core.frameRing.plane(channel, slot); }
inline void releaseRing(LumoCore& core) { core.frameRing.release(); }

// The object mask and the images it is rebuilt from, each of the engine's image capacity, and
// the object size estimates, through the mask model's view of them.
template <typename Core>
auto objectMask(Core& core) { return core.maskModel.images().objectMask.get(); }
template <typename Core>
auto windowImage(Core& core) { return core.maskModel.images().windowImage.get(); }
template <typename Core>
auto edgeImage(Core& core) { return core.maskModel.images().edgeImage.get(); }
template <typename Core>
auto workImage(Core& core) { return core.maskModel.images().workImage.get(); }
template <typename Core>
auto integralImage(Core& core) { return core.maskModel.images().integralImage.get(); }
template <typename Core>
auto& objectWidthEstimate(Core& core) { return core.maskModel.images().objectWidthEstimate; }
template <typename Core>
auto& objectHeightEstimate(Core& core) { return core.maskModel.images().objectHeightEstimate; }

// The pattern model's per-channel buffers (spectra hold 2 * kImageCapacity floats), through its
// view of them, and the transform every spectral operation goes through.
template <typename Core>
auto patternSpectrum(Core& core, int channel) { return core.patternModel.images(channel).patternSpectrum.get(); }
template <typename Core>
auto patternImage(Core& core, int channel) { return core.patternModel.images(channel).patternImage.get(); }
template <typename Core>
auto newPatternSpectrum(Core& core, int channel) { return core.patternModel.images(channel).newPatternSpectrum.get(); }
template <typename Core>
auto windowedImage(Core& core, int channel) { return core.patternModel.images(channel).windowedImage.get(); }
template <typename Core>
auto windowedSpectrum(Core& core, int channel) { return core.patternModel.images(channel).windowedSpectrum.get(); }
template <typename Core>
auto correlationSpectrum(Core& core, int channel) {
    return core.patternModel.images(channel).correlationSpectrum.get();
}
template <typename Core>
auto channelCorrelation(Core& core, int channel) { return core.patternModel.images(channel).channelCorrelation.get(); }
inline const FourierTransform* fourierTransform(const LumoCore& core) { return core.patternModel.transform(); }

// The position filter and the mode threshold are set through their state: change(state) edits a
// copy of the component's, which the component then takes back.
template <typename Component, typename Change>
void changeState(Component& component, Change&& change) {
    auto state = component.state();
    change(state);
    component.restore(state);
}

// The requests waiting for the next frame, oldest first.
inline std::vector<QueuedParam> pendingParams(const LumoCore& core) { return core.requests.params.pending(); }
inline std::vector<QueuedCommand> pendingCommands(const LumoCore& core) { return core.requests.commands.pending(); }
// Of the queued commands, oldest first, those that yield to the capture queued after them.
inline std::vector<bool> yieldingCommands(const LumoCore& core) { return core.requests.commands.yielding(); }
inline void queueParam(LumoCore& core, const QueuedParam& change) { core.requests.params.push(change, true); }

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
