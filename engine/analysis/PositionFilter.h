#pragma once

// Internal: the motion filter of a track.

namespace mq {
namespace ostrel {

/// Per axis, a scalar Kalman-type estimate of the peak position in window coordinates
/// (`filtered`), its variance and the constant measurement noise. The filter's offset from the
/// window centre is the object's velocity, and its variance the width of the motion prior the
/// correlation surface is weighted with.
class PositionFilter {
public:
    /// At rest at the centre of a sw x sh window, variance and noise a quarter of each side squared.
    void restart(int sw, int sh);
    /// Takes in one measured position; the variance keeps a floor of side squared / 24, which
    /// keeps the filter responsive once it has settled.
    void update(float x, float y, int sw, int sh);
    /// Widens the variance by a quarter, up to the side squared: one frame without a measurement.
    void widen(int sw, int sh);
    /// The filter's offset from the window centre, pixels per frame.
    float velocityX(int sw) const { return filteredX - static_cast<float>(sw) * 0.5f; }
    float velocityY(int sh) const { return filteredY - static_cast<float>(sh) * 0.5f; }
    /// The Gaussian motion prior along each axis of a sw x sh window, centred on the filtered
    /// position and as wide as its variance: gx[0 .. sw) and gy[0 .. sh).
    void motionPrior(float* gx, int sw, float* gy, int sh) const;

    /// The filter's fields, to look at or to set the filter to.
    struct State {
        float filteredX;
        float filteredY;
        float varianceX;
        float varianceY;
        float noiseX;
        float noiseY;
    };
    State state() const { return {filteredX, filteredY, varianceX, varianceY, noiseX, noiseY}; }
    void restore(const State& s);

private:
    float filteredX{0.0f};
    float filteredY{0.0f};
    float varianceX{0.0f};
    float varianceY{0.0f};
    float noiseX{0.0f};
    float noiseY{0.0f};
};

}  // namespace ostrel
}  // namespace mq
