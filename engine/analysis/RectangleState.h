#pragma once

// Internal: the tracking rectangle's state between frames, beside the record's integer fields.

#include <cstdint>

namespace mq {
namespace ostrel {

/// The rectangle's centre in sub-pixel frame coordinates (the record holds it rounded), the
/// smoothed size the automatic sizing adapts (RectangleControl.cpp), and the frames left before
/// the sizing next runs (SurfaceAnalysis.cpp).
struct RectangleState {
    float centerX{0.0f};
    float centerY{0.0f};
    float smoothedWidth{0.0f};
    float smoothedHeight{0.0f};
    int32_t autoSizeCountdown{10};
};

}  // namespace ostrel
}  // namespace mq
