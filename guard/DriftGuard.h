#pragma once

// Internal: the guard's judgement of one frame, apart from the wrapper's threading.

#include <cstdint>

#include "guard/ColourModel.h"
#include "guard/GuardedTracker.h"
#include "guard/ModelSearch.h"
#include "guard/MotionEstimate.h"
#include "guard/RunningStatistic.h"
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

/// The appearance model, its statistics, the motion of the object and the lost-state search.
class DriftGuard {
public:
    void setModelSide(int side) { modelSide_ = side; }
    void setEstimateSize(bool on) { estimateSize_ = on; }
    /// The stream's shared grey table (ModelSearch::useGreyTable); null for none.
    void useGreyTable(GreyTable* table) { model_.useGreyTable(table); }
    /// The object's rectangle size as estimated (the captured one without size estimation).
    int32_t width() const { return model_.width(); }
    int32_t height() const { return model_.height(); }
    bool hasModel() const { return state_ != State::Idle; }
    /// Forgets the object.
    void clear();
    /// Takes the model from `frame` at the tracker's rectangle (mode TRACKING in `params`).
    void start(const mq::video::Frame& frame, const OstrelParams& params);
    /// Judges the tracker's result `params` on `frame`; fills `report`.
    GuardDecision judge(const mq::video::Frame& frame, const OstrelParams& params, bool recapture,
                        GuardReport& report);

private:
    enum class State {
        Idle,       ///< no object
        Tracking,   ///< the tracker holds the object
        Lost,       ///< the object is being searched for
        Probation,  ///< a candidate far from the prediction is followed before it is taken
    };
    struct Candidate {
        float confidence{0.0f};  // of the grey model
        float score{0.0f};       // the similarity that confidence was placed from
        float colour{1.0f};      // confidence of the colour model
        int32_t x{0};
        int32_t y{0};
        /// Holding the object asks for both models.
        float combined() const { return confidence < colour ? confidence : colour; }
    };

    /// Best full-scale placement of the model in `region`, as a centre in frame pixels.
    Candidate searchRegion(const mq::video::Frame& frame, const Region& region, Match* excluded = nullptr,
                           float* excludedMean = nullptr);
    float confidenceOf(float score) const;
    /// Sets the candidate's colour confidence at the rectangle's current size.
    void judgeColour(const mq::video::Frame& frame, Candidate& c) const;
    /// While tracking: true when `held` (the object under the tracker's rectangle) still is the
    /// object, with the statistics and the motion updated.
    bool holds(const mq::video::Frame& frame, const OstrelParams& params, const Candidate& held, GuardReport& report);
    /// On probation: true with `decision` set when the candidate is still followed or now taken;
    /// false when it proved a background structure.
    bool judgeProbation(const OstrelParams& params, const Candidate& held, GuardDecision& decision,
                        GuardReport& report);
    /// Searches for the object around the prediction and decides between `held`, what the
    /// search found and the object lost.
    GuardDecision search(const mq::video::Frame& frame, const OstrelParams& params, bool recapture,
                         const Candidate& held, GuardReport& report);
    /// On a confident frame: moves the model's scale towards the object's size around `held`.
    void estimateScale(const mq::video::Frame& frame, const Candidate& held);
    /// The candidate at placement `match` of `region`, both models judged (0 without one).
    Candidate candidateAt(const mq::video::Frame& frame, const Region& region, const Match& match) const;
    /// Scans the next band of the whole frame; once the frame has been covered in this lost
    /// stretch, puts its unique best place, as it is now, in `taken` and returns its margin over
    /// what it needs (negative: nothing to take).
    double scan(const mq::video::Frame& frame, Candidate& taken);
    /// While tracking: searches the next band of the frame for places like the object apart
    /// from it, and remembers them as distractors.
    void learnDistractors(const mq::video::Frame& frame, const Candidate& held);
    /// True when `c` stands where a distractor was seen and looks no more like the object.
    bool likeADistractor(const Candidate& c) const;
    /// The object taken at (x, y) after a search or a probation.
    void refind(double x, double y);
    /// Blends with `weight` the mean and the best similarity of the model to the places around
    /// (x, y) that are not the object into background_ and backgroundPeak_.
    void measureBackground(const mq::video::Frame& frame, double x, double y, double weight);
    /// Sets `decision` to publish mode LOST where the object's motion leads if it kept going.
    void markLost(GuardDecision& decision) const;
    /// Whether the object, lost on this frame, has gone out of the frame: last seen near an
    /// edge and moving towards it.
    bool leavingFrame() const;
    /// While the object is out of the frame: true when `c` stands where it could have come back
    /// in since, near an edge.
    bool couldHaveEntered(const Candidate& c) const;
    /// Distance from the prediction within which a candidate is taken at once: half the
    /// rectangle's shorter side.
    double nearness() const;
    /// Candidates near a place that proved a background structure are not taken again while
    /// the object is lost.
    void suppress(double x, double y);
    bool suppressed(const Candidate& c) const;

    int modelSide_{16};
    bool estimateSize_{true};
    State state_{State::Idle};
    int frameWidth_{0};
    int frameHeight_{0};
    ModelSearch model_;
    ColourModel colour_;

    RunningStatistic similarity_;  // model against the object on frames judged tracking
    double heldColour_{1.0};       // colour confidence of the held object, averaged over frames
    bool colourFaded_{false};      // that average fell below what the object shows
    double background_{0.0};       // model against the places around the object, mean
    double backgroundPeak_{0.0};   // and best
    int sinceBackground_{0};
    int sinceDistractors_{0};

    int frame_{0};
    int framesLost_{0};
    bool outOfFrame_{false};  // lost through an edge of the frame
    MotionEstimate motion_;

    float predictedConfidence_{0.0f};  // at the predicted position in the last search
    int scanNext_{0};  // the band of the whole frame scanned next while lost
    struct Scanned {
        Candidate best;
        Candidate runnerUp;
        int frame{-1};
    };
    static constexpr int kMaxBands = 64;
    Scanned scanned_[kMaxBands];
    struct Distractor {
        double x{0.0};
        double y{0.0};
        float likeness{0.0f};  // its combined confidence when seen
        int frame{-1};         // when seen; -1 for a free slot
    };
    static constexpr int kDistractors = 8;
    Distractor distractors_[kDistractors];
    int learnNext_{0};  // the band searched next for distractors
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
