#include "guard/ModelSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mq {
namespace ostrel {

using mq::video::Frame;

namespace {

// A coarse candidate is refined at full scale this many placements around it on each side:
// the two a coarse placement spans and one more, as the halved peak may lie a little off.
constexpr int kRefineReach = 3;
// Peaks of the halved search refined at full scale.
constexpr int kPeaks = 8;
// A band of the scan needs only its best place and the best apart from it: fewer peaks refined.
constexpr int kScanPeaks = 3;

/// out (cols x rows) = means of the 2 x 2 blocks of `in`, `stride` values a row.
void halve(const float* in, int stride, int cols, int rows, float* out) {
    for (int r = 0; r < rows; ++r) {
        const float* top = in + static_cast<std::ptrdiff_t>(2 * r) * stride;
        const float* bottom = top + stride;
        float* line = out + static_cast<std::ptrdiff_t>(r) * cols;
        for (int c = 0; c < cols; ++c)
            line[c] = 0.25f * (top[2 * c] + top[2 * c + 1] + bottom[2 * c] + bottom[2 * c + 1]);
    }
}

}  // namespace

void ModelSearch::start(const Frame& frame, const OstrelParams& params, int modelSide) {
    frameWidth_ = static_cast<int>(frame.width);
    frameHeight_ = static_cast<int>(frame.height);
    const int side = std::max(1, modelSide);
    captureWidth_ = params.rectWidth;
    captureHeight_ = params.rectHeight;
    factor_ = std::max(1, std::min(params.rectWidth, params.rectHeight) / side);
    scale_ = 1.0;
    step_ = factor_;
    cols_ = std::max(4, params.rectWidth / factor_);
    rows_ = std::max(4, params.rectHeight / factor_);
    // The largest region is the whole frame reduced at the smallest scale plus the slack of a
    // rectangle at its edge.
    const int maxCols = static_cast<int>(frameWidth_ / (factor_ * kMinScale)) + cols_ + 2 * kSlack + 2;
    const int maxRows = static_cast<int>(frameHeight_ / (factor_ * kMinScale)) + rows_ + 2 * kSlack + 2;
    reducer_.reserve(maxCols, factor_ * kMaxScale);
    search_.reserve(cols_, rows_, maxCols, maxRows);
    region_.resize(static_cast<std::size_t>(maxCols) * static_cast<std::size_t>(maxRows));
    model_.resize(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_));
    refined_.resize(static_cast<std::size_t>(cols_ + 2 * kRefineReach + 1) *
                    static_cast<std::size_t>(rows_ + 2 * kRefineReach + 1));

    const Region at = regionAround(params.rectX, params.rectY, 0.0, 0.0, true);
    reducer_.reduce(frame, at.x0, at.y0, at.cols, at.rows, step_, model_.data());
    search_.setTemplate(model_.data());
    // A model of 8 pixels or more on its shorter side still holds the object's outline when
    // halved. The full scale is kept for the regions that cost no more than the halved search of
    // the whole frame, so that a lost frame never costs more than twice that and the refinements.
    coarse_ = std::min(cols_, rows_) >= 8;
    fullBudget_ = 0.0;
    if (coarse_) {
        const int halfCols = cols_ / 2;
        const int halfRows = rows_ / 2;
        coarseSearch_.reserve(halfCols, halfRows, maxCols / 2, maxRows / 2);
        coarseRegion_.resize(static_cast<std::size_t>(maxCols / 2) * static_cast<std::size_t>(maxRows / 2));
        halve(model_.data(), cols_, halfCols, halfRows, coarseRegion_.data());
        coarseSearch_.setTemplate(coarseRegion_.data());
    }
    setScale(1.0);
}

void ModelSearch::setScale(double scale) {
    scale_ = std::clamp(scale, kMinScale, kMaxScale);
    step_ = factor_ * scale_;
    const double reducedCols = std::floor(frameWidth_ / step_);
    const double reducedRows = std::floor(frameHeight_ / step_);
    // The cost of one placement and the placements of the whole frame, at the scale searched.
    const double work = coarse_ ? coarseSearch_.work() : search_.work();
    const double placements = coarse_ ? (std::floor(reducedCols / 2) - cols_ / 2 + 1) *
                                            (std::floor(reducedRows / 2) - rows_ / 2 + 1)
                                      : (reducedCols - cols_ + 1) * (reducedRows - rows_ + 1);
    const double wholeFrame = std::max(placements, 1.0) * work;
    if (coarse_) fullBudget_ = std::min(wholeFrame, kBandProducts) / std::max(search_.work(), 1.0);
    bands_ = std::max(1, static_cast<int>(std::ceil(wholeFrame / kBandProducts)));
    // A square region of the band's area, less the model's own extent.
    const double bandArea = (reducedCols * reducedRows) / bands_;
    maxRadius_ = std::max(0.0, (std::sqrt(bandArea) - std::max(cols_, rows_)) / 2.0) * step_;
}

Match ModelSearch::scanBand(const Frame& frame, int index, Region& band, Match* runnerUp) {
    const int reducedCols = static_cast<int>(std::floor(frameWidth_ / step_));
    const int reducedRows = static_cast<int>(std::floor(frameHeight_ / step_));
    const int placementRows = std::max(1, reducedRows - rows_ + 1);
    const int first = placementRows * index / bands_;
    const int last = placementRows * (index + 1) / bands_;
    band.x0 = 0.0;
    band.y0 = first * step_;
    band.cols = reducedCols;
    band.rows = std::min(reducedRows - first, last - first + rows_);
    if (runnerUp) *runnerUp = Match{};
    if (band.cols < cols_ || band.rows < rows_) return Match{};
    float unused = 0.0f;
    return searchPenalised(frame, band, 0.0, 0.0, 1.0, 0.0, unused, runnerUp, kScanPeaks);
}

int32_t ModelSearch::width() const { return static_cast<int32_t>(std::lround(captureWidth_ * scale_)); }

int32_t ModelSearch::height() const { return static_cast<int32_t>(std::lround(captureHeight_ * scale_)); }

Region ModelSearch::regionAround(double x, double y, double radiusX, double radiusY, bool unclipped) const {
    const double k = step_;
    const int reach = static_cast<int>(std::ceil(std::max(radiusX, 0.0) / k));
    const int reachY = static_cast<int>(std::ceil(std::max(radiusY, 0.0) / k));
    Region region;
    region.x0 = std::round(x - cols_ * k / 2.0) - reach * k;
    region.y0 = std::round(y - rows_ * k / 2.0) - reachY * k;
    region.cols = cols_ + 2 * reach;
    region.rows = rows_ + 2 * reachY;
    if (unclipped) return region;
    const double x1 = std::min(region.x0 + region.cols * k, static_cast<double>(frameWidth_));
    const double y1 = std::min(region.y0 + region.rows * k, static_cast<double>(frameHeight_));
    if (region.x0 < 0) region.x0 += std::ceil(-region.x0 / k - 1e-9) * k;
    if (region.y0 < 0) region.y0 += std::ceil(-region.y0 / k - 1e-9) * k;
    region.cols = std::max(0, static_cast<int>(std::floor((x1 - region.x0) / k + 1e-9)));
    region.rows = std::max(0, static_cast<int>(std::floor((y1 - region.y0) / k + 1e-9)));
    return region;
}

int32_t ModelSearch::centreX(const Region& region, const Match& match) const {
    return static_cast<int32_t>(std::lround(region.x0 + (match.column + cols_ / 2.0) * step_));
}

int32_t ModelSearch::centreY(const Region& region, const Match& match) const {
    return static_cast<int32_t>(std::lround(region.y0 + (match.row + rows_ / 2.0) * step_));
}

Match ModelSearch::search(const Frame& frame, const Region& region, Match* excluded, float* excludedMean) {
    if (region.cols < cols_ || region.rows < rows_) return Match{};
    reducer_.reduce(frame, region.x0, region.y0, region.cols, region.rows, step_, region_.data());
    return search_.search(region_.data(), region.cols, region.rows, (cols_ + 1) / 2, (rows_ + 1) / 2, excluded,
                          excludedMean);
}

Match ModelSearch::searchPenalised(const Frame& frame, const Region& region, double column, double row, double radius,
                                   double penalty, float& atPrediction, Match* runnerUp, int refinedPeaks) {
    const int refined = std::clamp(refinedPeaks, 1, kPeaks);
    const double placements = static_cast<double>(region.cols - cols_ + 1) * (region.rows - rows_ + 1);
    if (!coarse_ || placements <= fullBudget_) {
        Match excluded;
        search(frame, region, runnerUp ? &excluded : nullptr);
        atPrediction = search_.scoreNear(column, row);
        if (runnerUp) *runnerUp = excluded;
        return search_.bestNear(column, row, radius, penalty);
    }
    // Too large for the full scale: the halved model over the halved region points at the
    // candidate, and the full-scale model decides around it and around the prediction, so that
    // the scores compared with the object's statistics are the full-scale ones.
    reducer_.reduce(frame, region.x0, region.y0, region.cols, region.rows, step_, region_.data());
    const int halfCols = region.cols / 2;
    const int halfRows = region.rows / 2;
    halve(region_.data(), region.cols, halfCols, halfRows, coarseRegion_.data());
    coarseSearch_.search(coarseRegion_.data(), halfCols, halfRows);
    // The halved scores rank places only roughly: the best few peaks are refined, not the best one.
    const double scale = penalty / std::max(radius * radius, 1.0);
    const int placementCols = halfCols - cols_ / 2 + 1;
    const int placementRows = halfRows - rows_ / 2 + 1;
    Match peaks[kPeaks];
    double peakValues[kPeaks];
    std::fill(peakValues, peakValues + kPeaks, -1e30);
    for (int v = 0; v < placementRows; ++v) {
        for (int u = 0; u < placementCols; ++u) {
            const float score = coarseSearch_.scoreNear(u, v);
            const double du = 2.0 * u - column;
            const double dv = 2.0 * v - row;
            const double value = score - scale * (du * du + dv * dv);
            if (value <= peakValues[kPeaks - 1]) continue;
            bool peak = true;
            for (int dy = -1; dy <= 1 && peak; ++dy)
                for (int dx = -1; dx <= 1 && peak; ++dx)
                    if ((dx || dy) && u + dx >= 0 && v + dy >= 0 && u + dx < placementCols && v + dy < placementRows)
                        peak = coarseSearch_.scoreNear(u + dx, v + dy) <= score;
            if (!peak) continue;
            int at = kPeaks - 1;
            for (; at > 0 && peakValues[at - 1] < value; --at) {
                peakValues[at] = peakValues[at - 1];
                peaks[at] = peaks[at - 1];
            }
            peakValues[at] = value;
            peaks[at] = {u, v, score};
        }
    }
    // Each window's best, the prediction's first.
    Match found[kPeaks + 1];
    double values[kPeaks + 1];
    int count = 0;
    values[count] = -1e30;
    refine(frame, region, column, row, column, row, scale, found[count], values[count], &atPrediction);
    ++count;
    for (int i = 0; i < refined && peakValues[i] > -1e30; ++i, ++count) {
        values[count] = -1e30;
        refine(frame, region, 2.0 * peaks[i].column + 0.5, 2.0 * peaks[i].row + 0.5, column, row, scale, found[count],
               values[count], nullptr);
    }
    const int best = static_cast<int>(std::max_element(values, values + count) - values);
    if (runnerUp) {
        *runnerUp = Match{};
        for (int i = 0; i < count; ++i) {
            const bool apart = std::abs(found[i].column - found[best].column) >= (cols_ + 1) / 2 ||
                               std::abs(found[i].row - found[best].row) >= (rows_ + 1) / 2;
            if (apart && found[i].score > runnerUp->score) *runnerUp = found[i];
        }
    }
    return found[best];
}

void ModelSearch::refine(const Frame& frame, const Region& region, double centreColumn, double centreRow,
                         double column, double row, double scale, Match& best, double& bestValue,
                         float* atPrediction) {
    const int c0 = std::clamp(static_cast<int>(std::lround(centreColumn)) - kRefineReach, 0, region.cols - cols_);
    const int r0 = std::clamp(static_cast<int>(std::lround(centreRow)) - kRefineReach, 0, region.rows - rows_);
    const int c1 = std::min(c0 + 2 * kRefineReach, region.cols - cols_);
    const int r1 = std::min(r0 + 2 * kRefineReach, region.rows - rows_);
    const int cols = c1 - c0 + cols_;
    const int rows = r1 - r0 + rows_;
    reducer_.reduce(frame, region.x0 + c0 * step_, region.y0 + r0 * step_, cols, rows, step_, refined_.data());
    search_.search(refined_.data(), cols, rows);
    if (atPrediction) *atPrediction = search_.scoreNear(column - c0, row - r0);
    // Penalised by the distance from the prediction in the whole region, as at full scale.
    for (int v = 0; v <= r1 - r0; ++v) {
        for (int u = 0; u <= c1 - c0; ++u) {
            const float score = search_.scoreNear(u, v);
            const double du = u + c0 - column;
            const double dv = v + r0 - row;
            const double value = score - scale * (du * du + dv * dv);
            if (value > bestValue) {
                bestValue = value;
                best = {u + c0, v + r0, score};
            }
        }
    }
}

}  // namespace ostrel
}  // namespace mq
