#include "guard/ColourModel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "guard/PixelColour.h"

namespace mq {
namespace ostrel {

using mq::video::Frame;

namespace {

// Colours whose chroma (max - min of the channels) is below this are greys, binned by
// brightness: dark clothes are told apart by how dark they are, not by a hue that is noise.
constexpr int kGreyChroma = 28;
constexpr int kHueBins = 10;
constexpr int kSaturationBins = 2;
constexpr int kGreyBins = ColourModel::kBins - kHueBins * kSaturationBins;
static_assert(kGreyBins > 0, "bins for the greys");
// Object and surroundings are told apart when the object's usual similarity to its captured
// colours exceeds the surroundings' by this much.
constexpr double kDiscriminates = 0.1;
// Pixels read along the rectangle's shorter side at most.
constexpr int kSamples = 24;

/// Adds `weight` for the colour (r, g, b) to `h`, shared between the two nearest bins of its
/// hue (around the circle) or, for a grey, of its brightness: a colour near a bin's edge, or a
/// brightness that flickers across one, then changes the histogram a little, not all at once.
void addColour(std::array<float, ColourModel::kBins>& h, int r, int g, int b, float weight) {
    const int high = std::max(r, std::max(g, b));
    const int low = std::min(r, std::min(g, b));
    const int chroma = high - low;
    if (chroma < kGreyChroma) {
        const float at = std::clamp(high * kGreyBins / 256.0f - 0.5f, 0.0f, kGreyBins - 1.0f);
        const int first = std::min(static_cast<int>(at), kGreyBins - 2);
        const float upper = at - static_cast<float>(first);
        h[kHueBins * kSaturationBins + first] += weight * (1.0f - upper);
        h[kHueBins * kSaturationBins + first + 1] += weight * upper;
        return;
    }
    int hue;  // 0 .. 6 * chroma
    if (high == r)
        hue = (g - b + 6 * chroma) % (6 * chroma);
    else if (high == g)
        hue = b - r + 2 * chroma;
    else
        hue = r - g + 4 * chroma;
    const float at = static_cast<float>(hue) * kHueBins / (6.0f * chroma) - 0.5f + kHueBins;
    const int first = static_cast<int>(at) % kHueBins;
    const float upper = at - std::floor(at);
    const int saturationBin = 2 * chroma >= high ? 1 : 0;
    h[first * kSaturationBins + saturationBin] += weight * (1.0f - upper);
    h[((first + 1) % kHueBins) * kSaturationBins + saturationBin] += weight * upper;
}

void normalise(std::array<float, ColourModel::kBins>& h) {
    float total = 0.0f;
    for (float v : h) total += v;
    if (total <= 0.0f) return;
    for (float& v : h) v /= total;
}

}  // namespace

void ColourModel::capture(const Frame& frame, double x, double y, int w, int h) {
    usable_ = PixelColour::readable(frame.fourcc) && w > 0 && h > 0;
    if (!usable_) return;
    objectHistogram(frame, x, y, w, h, object_);
    ringHistogram(frame, x, y, w, h, surroundings_);
    for (double& u : usual_) u = 1.0;
    updateWeights();
}

void ColourModel::updateSurroundings(const Frame& frame, double x, double y, int w, int h, double weight) {
    if (!usable_ || !PixelColour::readable(frame.fourcc)) return;
    Histogram ring{};
    ringHistogram(frame, x, y, w, h, ring);
    for (int i = 0; i < kBins; ++i)
        surroundings_[i] += static_cast<float>(weight) * (ring[i] - surroundings_[i]);
    // The object turns and the light on it changes: what it usually scores follows what it
    // scores on the frames it is surely held, so that the captured view is not asked for.
    Histogram patch[kStrips]{};
    objectHistogram(frame, x, y, w, h, patch);
    for (int s = 0; s < kStrips; ++s) usual_[s] += weight * (similarity(object_[s], patch[s]) - usual_[s]);
    updateWeights();
}

void ColourModel::updateWeights() {
    for (int s = 0; s < kStrips; ++s) surroundingsScore_[s] = similarity(object_[s], surroundings_);
}

bool ColourModel::discriminates() const {
    if (!usable_) return false;
    for (int s = 0; s < kStrips; ++s)
        if (usual_[s] - surroundingsScore_[s] > kDiscriminates) return true;
    return false;
}

float ColourModel::confidence(const Frame& frame, double x, double y, int w, int h) const {
    if (!discriminates() || !PixelColour::readable(frame.fourcc)) return 1.0f;
    Histogram patch[kStrips]{};
    objectHistogram(frame, x, y, w, h, patch);
    double total = 0.0;
    int counted = 0;
    for (int s = 0; s < kStrips; ++s) {
        const double gap = usual_[s] - surroundingsScore_[s];
        // A strip whose colours are much the surroundings' too says nothing either way.
        if (gap <= kDiscriminates) continue;
        total += std::clamp((similarity(object_[s], patch[s]) - surroundingsScore_[s]) / gap, 0.0, 1.0);
        ++counted;
    }
    return counted > 0 ? static_cast<float>(total / counted) : 1.0f;
}

double ColourModel::similarity(const Histogram& a, const Histogram& b) {
    double sum = 0.0;
    for (int i = 0; i < kBins; ++i) sum += std::sqrt(static_cast<double>(a[i]) * b[i]);
    return sum;
}

void ColourModel::objectHistogram(const Frame& frame, double x, double y, int w, int h, Histogram* out) const {
    for (int s = 0; s < kStrips; ++s) out[s].fill(0.0f);
    const int step = std::max(1, std::min(w, h) / kSamples);
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    const int x0 = static_cast<int>(std::lround(x - w / 2.0));
    const int y0 = static_cast<int>(std::lround(y - h / 2.0));
    for (int j = step / 2; j < h; j += step) {
        const int py = y0 + j;
        if (py < 0 || py >= height) continue;
        const double dy = (j + 0.5) / h * 2.0 - 1.0;
        for (int i = step / 2; i < w; i += step) {
            const int px = x0 + i;
            if (px < 0 || px >= width) continue;
            const double dx = (i + 0.5) / w * 2.0 - 1.0;
            // The centre of the rectangle is the object's; its corners are often what is behind it.
            const double weight = 1.0 - (dx * dx + dy * dy);
            if (weight <= 0.0) continue;
            int rgb[3];
            if (!PixelColour::at(frame, px, py, rgb)) continue;
            addColour(out[std::min(kStrips - 1, j * kStrips / h)], rgb[0], rgb[1], rgb[2], static_cast<float>(weight));
        }
    }
    for (int s = 0; s < kStrips; ++s) normalise(out[s]);
}

void ColourModel::ringHistogram(const Frame& frame, double x, double y, int w, int h, Histogram& out) const {
    out.fill(0.0f);
    const int step = std::max(1, std::min(w, h) / kSamples);
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    const int outerW = 2 * w;
    const int outerH = h + h / 2;
    const int x0 = static_cast<int>(std::lround(x - outerW / 2.0));
    const int y0 = static_cast<int>(std::lround(y - outerH / 2.0));
    const int innerX0 = static_cast<int>(std::lround(x - w / 2.0));
    const int innerY0 = static_cast<int>(std::lround(y - h / 2.0));
    for (int py = std::max(0, y0); py < std::min(height, y0 + outerH); py += step) {
        const bool rowInside = py >= innerY0 && py < innerY0 + h;
        for (int px = std::max(0, x0); px < std::min(width, x0 + outerW); px += step) {
            if (rowInside && px >= innerX0 && px < innerX0 + w) continue;
            int rgb[3];
            if (!PixelColour::at(frame, px, py, rgb)) continue;
            addColour(out, rgb[0], rgb[1], rgb[2], 1.0f);
        }
    }
    normalise(out);
}

}  // namespace ostrel
}  // namespace mq
