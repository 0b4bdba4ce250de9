#pragma once

// The engine state the tests and micro-benchmarks read and write, named as the engine names it.
// Tests reach the components' state through these accessors, so that a change of a component's
// layout is absorbed here; only the tests of what the constructor allocates look at the buffers
// themselves. Each accessor takes a LumoCore, or a const one for reading only, and gives access
// of the same constness.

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
// the object size estimates.
template <typename Core>
auto objectMask(Core& core) { return core.maskModel.objectMask.get(); }
template <typename Core>
auto windowImage(Core& core) { return core.maskModel.windowImage.get(); }
template <typename Core>
auto edgeImage(Core& core) { return core.maskModel.edgeImage.get(); }
template <typename Core>
auto workImage(Core& core) { return core.maskModel.workImage.get(); }
template <typename Core>
auto integralImage(Core& core) { return core.maskModel.integralImage.get(); }
template <typename Core>
auto& objectWidthEstimate(Core& core) { return core.maskModel.objectWidthEstimate; }
template <typename Core>
auto& objectHeightEstimate(Core& core) { return core.maskModel.objectHeightEstimate; }

// The pattern model's per-channel buffers (spectra hold 2 * kImageCapacity floats) and the
// transform every spectral operation goes through.
template <typename Core>
auto patternSpectrum(Core& core, int channel) { return core.patternModel.patternSpectrum[channel].get(); }
template <typename Core>
auto patternImage(Core& core, int channel) { return core.patternModel.patternImage[channel].get(); }
template <typename Core>
auto newPatternSpectrum(Core& core, int channel) { return core.patternModel.newPatternSpectrum[channel].get(); }
template <typename Core>
auto windowedImage(Core& core, int channel) { return core.patternModel.windowedImage[channel].get(); }
template <typename Core>
auto windowedSpectrum(Core& core, int channel) { return core.patternModel.windowedSpectrum[channel].get(); }
template <typename Core>
auto correlationSpectrum(Core& core, int channel) { return core.patternModel.correlationSpectrum[channel].get(); }
template <typename Core>
auto channelCorrelation(Core& core, int channel) { return core.patternModel.channelCorrelation[channel].get(); }
template <typename Core>
auto& fourierTransform(Core& core) { return core.patternModel.transform; }

// The coordinate filter of the peak position, per axis.
template <typename Core>
auto& filteredX(Core& core) { return core.positionFilter.filteredX; }
template <typename Core>
auto& filteredY(Core& core) { return core.positionFilter.filteredY; }
template <typename Core>
auto& varianceX(Core& core) { return core.positionFilter.varianceX; }
template <typename Core>
auto& varianceY(Core& core) { return core.positionFilter.varianceY; }
template <typename Core>
auto& noiseX(Core& core) { return core.positionFilter.noiseX; }
template <typename Core>
auto& noiseY(Core& core) { return core.positionFilter.noiseY; }

// The adaptive threshold and the channel weights.
template <typename Core>
auto& peakRatio(Core& core) { return core.modeThreshold.peakRatio; }
template <typename Core>
auto& peakThreshold(Core& core) { return core.modeThreshold.peakThreshold; }
template <typename Core>
auto& thresholdRiseCount(Core& core) { return core.modeThreshold.thresholdRiseCount; }
template <typename Core>
auto& thresholdDecayCount(Core& core) { return core.modeThreshold.thresholdDecayCount; }
template <typename Core>
auto& thresholdBase(Core& core) { return core.modeThreshold.thresholdBase; }
template <typename Core>
auto& channelWeights(Core& core) { return core.modeThreshold.channelWeights; }

// The requests waiting for the next frame, oldest first.
inline std::vector<QueuedParam> pendingParams(const LumoCore& core) { return core.requests.params.pending(); }
inline std::vector<QueuedCommand> pendingCommands(const LumoCore& core) { return core.requests.commands.pending(); }
inline void queueParam(LumoCore& core, const QueuedParam& change) { core.requests.params.push(change, true); }

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
