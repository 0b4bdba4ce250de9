#pragma once

// Internal: the appearance model taken at capture and its search over frame regions, at full
// scale or coarse to fine.

#include <cstdint>
#include <vector>

#include "guard/GreyImage.h"
#include "guard/TemplateSearch.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// A region of the frame in reduced pixels: top-left frame position and size.
struct Region {
    double x0{0.0};
    double y0{0.0};
    int cols{0};
    int rows{0};
};

/// The reduced grey model of the captured rectangle, with every buffer its searches need sized
/// at capture for the whole frame.
class ModelSearch {
public:
    /// Slack of the tracker's rectangle around the object, in reduced pixels on each side.
    static constexpr int kSlack = 2;
    /// The object's size relative to its capture, within which it is followed.
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 2.0;

    /// Takes the model from `frame` at the tracker's rectangle in `params`, reduced so that its
    /// shorter side is about `modelSide` pixels.
    void start(const mq::video::Frame& frame, const OstrelParams& params, int modelSide);

    /// Reads the frame's grey values from `table`, shared by the guards of one stream, where
    /// that costs less than reading its bytes (GreyReducer::useTable); results do not change.
    void useGreyTable(GreyTable* table) { reducer_.useTable(table); }

    int factor() const { return factor_; }
    /// Frame pixels per reduced pixel at the current scale.
    double step() const { return step_; }
    /// The object's size relative to the captured rectangle; the model is compared with the
    /// frame reduced by factor() x scale.
    double scale() const { return scale_; }
    void setScale(double scale);
    /// The captured rectangle's size at the current scale.
    int32_t width() const;
    int32_t height() const;
    int cols() const { return cols_; }
    int rows() const { return rows_; }

    /// Reduced region covering model placements with centres within (radiusX, radiusY) frame
    /// pixels of (x, y), clipped to the frame unless `unclipped`.
    Region regionAround(double x, double y, double radiusX, double radiusY, bool unclipped) const;
    /// Frame position of the centre of placement `match` in `region`.
    int32_t centreX(const Region& region, const Match& match) const;
    int32_t centreY(const Region& region, const Match& match) const;

    /// Best placement of the model in the region at full scale; with `excluded`, as
    /// TemplateSearch::search, places overlapping the best by half a model or more excluded.
    Match search(const mq::video::Frame& frame, const Region& region, Match* excluded = nullptr,
                 float* excludedMean = nullptr);
    /// The placement maximising the similarity less `penalty` * (d / radius)^2, d its distance
    /// from (column, row) in placements of the region; the similarity at that point in
    /// `atPrediction`. A region that would cost more at full scale than the model halved once
    /// more over the whole halved frame is searched halved first and decided at full scale
    /// around the halved search's best `refinedPeaks` peaks (at most 8) and around (column, row). With
    /// `runnerUp`, also the best placement found half a model or more away from the returned one.
    Match searchPenalised(const mq::video::Frame& frame, const Region& region, double column, double row,
                          double radius, double penalty, float& atPrediction, Match* runnerUp = nullptr,
                          int refinedPeaks = 8);

    /// Bands the whole frame is split into so that a band costs no more than a fixed number of
    /// products, however large the frame (at least 1).
    int bands() const { return bands_; }
    /// Model products a scanned band or a lost region costs at most.
    static constexpr double kBandProducts = 2.0e6;
    /// The best placement in band `index` (0 .. bands() - 1) of the whole frame, coarse to fine
    /// as in searchPenalised without a penalty; the band's region in `band`, and with
    /// `runnerUp` the band's best placement apart from it.
    Match scanBand(const mq::video::Frame& frame, int index, Region& band, Match* runnerUp = nullptr);
    /// The largest radius (frame pixels) of a region that costs no more than a band.
    double maxRadius() const { return maxRadius_; }

private:
    /// Best penalised placement of the full-scale model in the part of `region` near
    /// (centreColumn, centreRow); replaces `best` if better; the similarity at the prediction
    /// (column, row) in `atPrediction` if given.
    void refine(const mq::video::Frame& frame, const Region& region, double centreColumn, double centreRow,
                double column, double row, double scale, Match& best, double& bestValue, float* atPrediction);

    int frameWidth_{0};
    int frameHeight_{0};
    int captureWidth_{0};
    int captureHeight_{0};
    int factor_{1};
    double scale_{1.0};
    double step_{1.0};
    int cols_{0};
    int rows_{0};
    GreyReducer reducer_;
    TemplateSearch search_;
    std::vector<float> model_;
    std::vector<float> region_;
    // The model and the region halved once more, for regions too large to search at full scale.
    bool coarse_{false};
    TemplateSearch coarseSearch_;
    std::vector<float> coarseRegion_;
    std::vector<float> refined_;  // the frame around a coarse candidate, at full scale
    double fullBudget_{0.0};      // placements searched at full scale at most
    int bands_{1};
    double maxRadius_{0.0};
};

}  // namespace ostrel
}  // namespace mq
