#pragma once

// Internal: the guard's judgement of one frame, apart from the wrapper's threading.

#include <cstdint>
#include <vector>

#include "guard/GreyImage.h"
#include "guard/GuardedTracker.h"
#include "guard/TemplateSearch.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// What the wrapper does after a judged frame: the record it publishes (the tracker's, or
/// with the guard's mode and centre) and the command it sends the tracker.
struct GuardDecision {
    bool overrides{false};
    OstrelMode mode{OstrelMode::FREE};
    int32_t centreX{0};
    int32_t centreY{0};
    enum class Command { None, Capture, Reset } command{Command::None};
    float captureX{0.0f};
    float captureY{0.0f};
    float captureSlot{-1.0f};
};

/// Running mean and spread with exponential forgetting after a short start.
class RunningStatistic {
public:
    void reset(double prior);
    void add(double value);
    double mean() const { return mean_; }
    double spread() const;

private:
    double mean_{0.0};
    double variance_{0.0};
    int count_{0};
};

/// The appearance model, its statistics, the motion of the object and the lost-state search.
class DriftGuard {
public:
    void setModelSide(int side) { modelSide_ = side; }
    bool hasModel() const { return hasModel_; }
    /// Forgets the object.
    void clear();
    /// Takes the model from `frame` at the tracker's rectangle (mode TRACKING in `params`).
    void start(const mq::video::Frame& frame, const OstrelParams& params);
    /// Judges the tracker's result `params` on `frame`; fills `report`.
    GuardDecision judge(const mq::video::Frame& frame, const OstrelParams& params, bool recapture,
                        GuardReport& report);

private:
    struct Candidate {
        float confidence{0.0f};
        int32_t x{0};
        int32_t y{0};
    };
    struct Region {
        int x0{0};
        int y0{0};
        int cols{0};
        int rows{0};
    };

    /// Reduced region covering template placements with centres within (radiusX, radiusY)
    /// frame pixels of (x, y), clipped to the frame unless `unclipped`.
    Region regionAround(double x, double y, double radiusX, double radiusY, bool unclipped) const;
    /// Best placement of the model in the region, as a centre in frame pixels.
    Candidate searchRegion(const mq::video::Frame& frame, const Region& region, Match* excluded = nullptr,
                           float* excludedMean = nullptr);
    float confidenceOf(float score) const;
    /// The lost-state search of `region`: the placement maximising the similarity less the
    /// penalty for its distance from the prediction (column, row, in placements of the region),
    /// with the similarity at the prediction in `atPrediction`.
    Match searchLost(const mq::video::Frame& frame, const Region& region, double column, double row, double radius,
                     double penalty, float& atPrediction);
    /// Best penalised placement of the full-scale model in the part of `region` near
    /// (centreColumn, centreRow); replaces `best` if better; the similarity at the prediction
    /// (column, row) in `atPrediction` if given.
    void refine(const mq::video::Frame& frame, const Region& region, double centreColumn, double centreRow,
                double column, double row, double scale, Match& best, double& bestValue, float* atPrediction);
    /// Takes `at` as the object's position in `frame`, updating its velocity.
    void follow(const Candidate& at, int frame);
    /// Blends with `weight` the mean and the best similarity of the model to the places around
    /// (x, y) that are not the object into background_ and backgroundPeak_.
    void measureBackground(const mq::video::Frame& frame, double x, double y, double weight);
    bool capturable(const OstrelParams& params, int32_t x, int32_t y) const;
    GuardDecision lostDecision(double x, double y) const;
    /// Distance from the prediction within which a candidate is taken at once: half the
    /// rectangle's shorter side.
    double nearness() const;
    /// Candidates near a place that proved a background structure are not taken again while
    /// the object is lost.
    void suppress(double x, double y);
    bool suppressed(const Candidate& c) const;

    int modelSide_{16};
    bool hasModel_{false};
    int frameWidth_{0};
    int frameHeight_{0};
    int factor_{1};
    int cols_{0};
    int rows_{0};
    GreyReducer reducer_;
    TemplateSearch search_;
    // The model and the region halved once more, for regions too large to search at full scale.
    bool coarse_{false};
    TemplateSearch coarseSearch_;
    std::vector<float> coarseRegion_;
    std::vector<float> refined_;  // the frame around a coarse candidate, at full scale
    double fullBudget_{0.0};  // placements searched at full scale at most
    std::vector<float> model_;
    std::vector<float> region_;
    Region lastRegion_;
    Match lastMatch_;

    RunningStatistic similarity_;  // model against the object on frames judged tracking
    double background_{0.0};       // model against the places around the object, mean
    double backgroundPeak_{0.0};   // and best
    int sinceBackground_{0};

    int frame_{0};
    bool lost_{false};
    int framesLost_{0};
    double fixX_{0.0};  // where the object was last seen with confidence, and when
    double fixY_{0.0};
    int fixFrame_{0};
    double velocityX_{0.0};
    double velocityY_{0.0};
    RunningStatistic velocityError_;
    bool hasVelocity_{false};

    float predictedConfidence_{0.0f};  // at the predicted position in the last search
    bool probation_{false};
    int probationFrame_{0};
    double probationX_{0.0};
    double probationY_{0.0};
    static constexpr int kSuppressed = 8;
    double suppressedX_[kSuppressed] = {};
    double suppressedY_[kSuppressed] = {};
    int suppressedNext_{0};
    int suppressedCount_{0};
};

}  // namespace ostrel
}  // namespace mq
