#pragma once

// Internal: the reference level of the mode decisions and the weights of the channels.

#include <cstdint>

#include "engine/support/Channels.h"

namespace mq {
namespace ostrel {

/// The peak-to-sidelobe ratio of the last surface, the adaptive threshold the modes compare it
/// with, and the share each channel has in the combined surface.
class ModeThreshold {
public:
    /// The threshold of a new track: 5, its counts at 0.
    void restart();
    /// Takes in the ratio of one surface. The threshold creeps up while the ratio stays well
    /// above it and falls back exponentially from where the rise stopped once it does not; the
    /// time constants scale with maxFramesInLostMode.
    void update(float ratio, int32_t maxFramesInLostMode);
    /// Equal weights for the channels in use.
    void equalWeights(int channels);
    /// Re-weights the channels by their share of the response at the peak, responses[c][k]
    /// (negative responses are set to 0 in place). Without a positive share there is nothing to
    /// learn from, and the weights stay as they are rather than turning into 0 / 0.
    void updateWeights(float* const responses[kChannels], int channels, int k);

    /// The level the mode decisions compare the peak ratio with, and the channels' weights.
    float level() const { return peakThreshold; }
    const float* weights() const { return channelWeights; }

    /// The fields, to look at or to set the threshold to.
    struct State {
        float peakRatio;
        float peakThreshold;
        int32_t thresholdRiseCount;
        int32_t thresholdDecayCount;
        float thresholdBase;
        float channelWeights[kChannels];
    };
    State state() const;
    void restore(const State& s);

private:
    float peakRatio{10.0f};
    float peakThreshold{10.0f};
    int32_t thresholdRiseCount{0};
    int32_t thresholdDecayCount{0};
    float thresholdBase{5.0f};
    float channelWeights[kChannels] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
};

}  // namespace ostrel
}  // namespace mq
