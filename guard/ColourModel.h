#pragma once

// Internal: the object's colours against those of its surroundings.

#include <array>
#include <cstdint>

#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// Hue-saturation histograms (with brightness bins for the greys) of the object, weighted
/// towards the rectangle's centre, in three horizontal strips (a person's head and shoulders,
/// body, legs), and of the ring around it, which holds the distractors seen beside it. A patch
/// is scored strip by strip by the Bhattacharyya coefficient of its colours with the strip's,
/// placed between the surroundings' coefficient (0) and the held object's usual one (1), and
/// the strips averaged. The object's histograms stay as captured; the surroundings' and the
/// usual coefficient follow the object.
class ColourModel {
public:
    /// Takes both histograms around the rectangle of w x h centred at (x, y); unusable when
    /// the frame has no colour (PixelColour::readable).
    void capture(const mq::video::Frame& frame, double x, double y, int w, int h);
    /// Blends with `weight` the surroundings of the object at (x, y) into their histogram, and
    /// its coefficient with the captured strips into the usual one.
    void updateSurroundings(const mq::video::Frame& frame, double x, double y, int w, int h, double weight);
    /// True when the object's colours tell it from its surroundings.
    bool discriminates() const;
    /// 0 for a patch coloured like the surroundings, 1 for one coloured like the object; 1 when
    /// the colours do not discriminate.
    float confidence(const mq::video::Frame& frame, double x, double y, int w, int h) const;

    static constexpr int kBins = 28;
    static constexpr int kStrips = 3;

private:
    using Histogram = std::array<float, kBins>;
    /// Kernel-weighted histograms of the strips of the w x h rectangle centred at (x, y),
    /// normalised.
    void objectHistogram(const mq::video::Frame& frame, double x, double y, int w, int h, Histogram* out) const;
    /// Histogram of the ring between that rectangle and one twice as wide and 1.5 times as high.
    void ringHistogram(const mq::video::Frame& frame, double x, double y, int w, int h, Histogram& out) const;
    void updateWeights();
    /// Bhattacharyya coefficient of two normalised histograms: 1 for the same colours.
    static double similarity(const Histogram& a, const Histogram& b);

    bool usable_{false};
    Histogram object_[kStrips]{};
    Histogram surroundings_{};
    double usual_[kStrips]{};               // the held object's similarity to its strips
    double surroundingsScore_[kStrips]{};   // the surroundings' similarity to each strip
};

}  // namespace ostrel
}  // namespace mq
