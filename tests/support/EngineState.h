#pragma once

// The engine state the tests and micro-benchmarks read and write, named as the engine names it.
// Tests reach the components' state through these accessors, so that a change of a component's
// layout is absorbed here; only the tests of what the constructor allocates look at the buffers
// themselves.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {
namespace fixture {

// The records: the one the cycle works on and the one it publishes at the end of every frame.
inline OstrelParams& record(LumoCore& core) { return core.params; }
inline const OstrelParams& record(const LumoCore& core) { return core.params; }
inline OstrelParams& published(LumoCore& core) { return core.publishedParams; }
inline const OstrelParams& published(const LumoCore& core) { return core.publishedParams; }

// The frame ring: the plane of `channel` in `slot` (null outside the ring), and its release.
inline uint8_t* ringPlane(LumoCore& core, int channel, int32_t slot) { return core.frameRing.plane(channel, slot); }
inline const uint8_t* ringPlane(const LumoCore& core, int channel, int32_t slot) {
    return core.frameRing.plane(channel, slot);
}
inline void releaseRing(LumoCore& core) { core.frameRing.release(); }

// The object mask and the images it is rebuilt from, each of the engine's image capacity.
inline float* objectMask(LumoCore& core) { return core.maskModel.objectMask; }
inline const float* objectMask(const LumoCore& core) { return core.maskModel.objectMask; }
inline uint8_t* windowImage(LumoCore& core) { return core.maskModel.windowImage; }
inline const uint8_t* windowImage(const LumoCore& core) { return core.maskModel.windowImage; }
inline uint8_t* edgeImage(LumoCore& core) { return core.maskModel.edgeImage; }
inline const uint8_t* edgeImage(const LumoCore& core) { return core.maskModel.edgeImage; }
inline uint8_t* workImage(LumoCore& core) { return core.maskModel.workImage; }
inline const uint8_t* workImage(const LumoCore& core) { return core.maskModel.workImage; }
inline int32_t* integralImage(LumoCore& core) { return core.maskModel.integralImage; }
inline const int32_t* integralImage(const LumoCore& core) { return core.maskModel.integralImage; }
inline float& objectWidthEstimate(LumoCore& core) { return core.maskModel.objectWidthEstimate; }
inline float objectWidthEstimate(const LumoCore& core) { return core.maskModel.objectWidthEstimate; }
inline float& objectHeightEstimate(LumoCore& core) { return core.maskModel.objectHeightEstimate; }
inline float objectHeightEstimate(const LumoCore& core) { return core.maskModel.objectHeightEstimate; }

// The pattern model's per-channel buffers (spectra hold 2 * kImageCapacity floats) and the
// transform every spectral operation goes through.
inline float* patternSpectrum(LumoCore& core, int channel) { return core.patternModel.patternSpectrum[channel]; }
inline const float* patternSpectrum(const LumoCore& core, int channel) {
    return core.patternModel.patternSpectrum[channel];
}
inline float* patternImage(LumoCore& core, int channel) { return core.patternModel.patternImage[channel]; }
inline const float* patternImage(const LumoCore& core, int channel) { return core.patternModel.patternImage[channel]; }
inline float* newPatternSpectrum(LumoCore& core, int channel) { return core.patternModel.newPatternSpectrum[channel]; }
inline const float* newPatternSpectrum(const LumoCore& core, int channel) {
    return core.patternModel.newPatternSpectrum[channel];
}
inline float* windowedImage(LumoCore& core, int channel) { return core.patternModel.windowedImage[channel]; }
inline const float* windowedImage(const LumoCore& core, int channel) {
    return core.patternModel.windowedImage[channel];
}
inline float* windowedSpectrum(LumoCore& core, int channel) { return core.patternModel.windowedSpectrum[channel]; }
inline const float* windowedSpectrum(const LumoCore& core, int channel) {
    return core.patternModel.windowedSpectrum[channel];
}
inline float* correlationSpectrum(LumoCore& core, int channel) {
    return core.patternModel.correlationSpectrum[channel];
}
inline const float* correlationSpectrum(const LumoCore& core, int channel) {
    return core.patternModel.correlationSpectrum[channel];
}
inline float* channelCorrelation(LumoCore& core, int channel) { return core.patternModel.channelCorrelation[channel]; }
inline const float* channelCorrelation(const LumoCore& core, int channel) {
    return core.patternModel.channelCorrelation[channel];
}
inline std::unique_ptr<FourierTransform>& fourierTransform(LumoCore& core) { return core.patternModel.transform; }

// The coordinate filter of the peak position, per axis.
inline float& filteredX(LumoCore& core) { return core.positionFilter.filteredX; }
inline float filteredX(const LumoCore& core) { return core.positionFilter.filteredX; }
inline float& filteredY(LumoCore& core) { return core.positionFilter.filteredY; }
inline float filteredY(const LumoCore& core) { return core.positionFilter.filteredY; }
inline float& varianceX(LumoCore& core) { return core.positionFilter.varianceX; }
inline float varianceX(const LumoCore& core) { return core.positionFilter.varianceX; }
inline float& varianceY(LumoCore& core) { return core.positionFilter.varianceY; }
inline float varianceY(const LumoCore& core) { return core.positionFilter.varianceY; }
inline float& noiseX(LumoCore& core) { return core.positionFilter.noiseX; }
inline float noiseX(const LumoCore& core) { return core.positionFilter.noiseX; }
inline float& noiseY(LumoCore& core) { return core.positionFilter.noiseY; }
inline float noiseY(const LumoCore& core) { return core.positionFilter.noiseY; }

// The adaptive threshold and the channel weights.
inline float& peakRatio(LumoCore& core) { return core.modeThreshold.peakRatio; }
inline float peakRatio(const LumoCore& core) { return core.modeThreshold.peakRatio; }
inline float& peakThreshold(LumoCore& core) { return core.modeThreshold.peakThreshold; }
inline float peakThreshold(const LumoCore& core) { return core.modeThreshold.peakThreshold; }
inline int32_t& thresholdRiseCount(LumoCore& core) { return core.modeThreshold.thresholdRiseCount; }
inline int32_t thresholdRiseCount(const LumoCore& core) { return core.modeThreshold.thresholdRiseCount; }
inline int32_t& thresholdDecayCount(LumoCore& core) { return core.modeThreshold.thresholdDecayCount; }
inline int32_t thresholdDecayCount(const LumoCore& core) { return core.modeThreshold.thresholdDecayCount; }
inline float& thresholdBase(LumoCore& core) { return core.modeThreshold.thresholdBase; }
inline float thresholdBase(const LumoCore& core) { return core.modeThreshold.thresholdBase; }
inline auto channelWeights(LumoCore& core) -> float (&)[kChannels] { return core.modeThreshold.channelWeights; }
inline auto channelWeights(const LumoCore& core) -> const float (&)[kChannels] {
    return core.modeThreshold.channelWeights;
}

// The requests waiting for the next frame, oldest first.
inline std::vector<QueuedParam> pendingParams(const LumoCore& core) { return core.requests.params.pending(); }
inline std::vector<QueuedCommand> pendingCommands(const LumoCore& core) { return core.requests.commands.pending(); }
inline void queueParam(LumoCore& core, const QueuedParam& change) { core.requests.params.push(change); }

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
