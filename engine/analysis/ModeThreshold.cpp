/*
 * Maintains an adaptive threshold for the peak ratio and a running average of each channel's
 * response share; the two halves share no data. Each update starts from the previous threshold,
 * two step counts and a base level, so results depend on the order of calls. A saved state covers
 * both halves, so restoring it resumes them where they were.
 */
#include "engine/analysis/ModeThreshold.h"

#include <cmath>

namespace mq {
namespace ostrel {
namespace {

// The threshold rises while it is below kRiseBelow times the ratio, each step by kRiseShare of
// the ratio scaled by how long the rise has lasted; above kDecayAbove it decays instead.
constexpr float kRiseBelow = 0.4f;
constexpr float kRiseShare = 0.2f;
constexpr float kDecayAbove = 7.0f;
constexpr float kStartThreshold = 5.0f;
constexpr float kStartRatio = 10.0f;

// A channel's weight keeps kWeightKeep of itself and takes kWeightLearn of its new share.
constexpr float kWeightKeep = 0.9f;
constexpr float kWeightLearn = 0.1f;

}  // namespace

// Leaves the channel weights as they are; equalWeights resets those.
void ModeThreshold::restart() {
    thresholdRiseCount = 0;
    thresholdDecayCount = 0;
    peakRatio = kStartRatio;
    peakThreshold = kStartThreshold;
    thresholdBase = kStartThreshold;
}

void ModeThreshold::update(float ratio, int32_t maxFramesInLostMode) {
    float level = peakThreshold;
    const float frames = static_cast<float>(maxFramesInLostMode);
    if (level < kRiseBelow * ratio) {
        // The count is 0 on the first step, so e is 1 and the level does not move yet. With 30
        // frames and ratio 20, the second step adds about 0.033 * 20 * 0.2 = 0.13.
        const float e = std::exp(-static_cast<float>(thresholdRiseCount) / frames);
        thresholdDecayCount = 0;
        level = level + ((1.0f - e) * ratio) * kRiseShare;
        thresholdRiseCount += 1;
        thresholdBase = level;
    } else if (level > kDecayAbove) {
        // A higher level decays faster: at level 8 with 40 frames the time constant is 2.5 steps.
        const float e = std::exp(-static_cast<float>(thresholdDecayCount) / ((frames / level) * 0.5f));
        thresholdRiseCount = 0;
        level = thresholdBase * e;
        thresholdDecayCount += 1;
    }
    // Between the two limits the level, both counts and the base stay unchanged.
    peakThreshold = level;
    peakRatio = ratio;
}

void ModeThreshold::equalWeights(int channels) {
    const float weight = 1.0f / static_cast<float>(channels);
    for (int c = 0; c < channels; ++c) channelWeights[c] = weight;
}

void ModeThreshold::updateWeights(float* const responses[kChannels], int channels, int k) {
    if (channels < 1) return;
    float share[kChannels] = {0.0f, 0.0f, 0.0f};
    for (int c = 0; c < channels; ++c) {
        float& response = responses[c][k];
        if (response < 0.0f) response = 0.0f;
        share[c] = response;
    }
    float* w = channelWeights;
    if (channels == 1) {
        if (!(share[0] > 0.0f)) return;
        const float blended = std::fma(w[0], kWeightKeep, (share[0] / share[0]) * kWeightLearn);
        w[0] = blended / blended;
        return;
    }
    float total = share[0] + share[1];
    if (channels >= 3) total = total + share[2];
    // The negated test also returns on a NaN total.
    if (!(total > 0.0f)) return;
    for (int c = 0; c < channels; ++c) w[c] = std::fma(w[c], kWeightKeep, (share[c] / total) * kWeightLearn);
    // Shares 0.75, 0.25, 0 turn equal thirds into 0.375, 0.325, 0.3; dividing by the sum removes
    // drift.
    float sum = w[0] + w[1];
    if (channels >= 3) sum = sum + w[2];
    for (int c = 0; c < channels; ++c) w[c] = w[c] / sum;
}

ModeThreshold::State ModeThreshold::state() const {
    State s{peakRatio, peakThreshold, thresholdRiseCount, thresholdDecayCount, thresholdBase, {}};
    for (int c = 0; c < kChannels; ++c) s.channelWeights[c] = channelWeights[c];
    return s;
}

void ModeThreshold::restore(const State& s) {
    peakRatio = s.peakRatio;
    peakThreshold = s.peakThreshold;
    thresholdRiseCount = s.thresholdRiseCount;
    thresholdDecayCount = s.thresholdDecayCount;
    thresholdBase = s.thresholdBase;
    for (int c = 0; c < kChannels; ++c) channelWeights[c] = s.channelWeights[c];
}

}  // namespace ostrel
}  // namespace mq
