#include "guard/DriftGuard.h"

#include <algorithm>
#include <cmath>

#include "engine/CaptureFit.h"

namespace mq {
namespace ostrel {

using mq::video::Frame;

namespace {

// Confidence is the similarity placed between the background's mean (0) and the object's
// usual one (1): the cells of a patch score what they show, so a patch that is half object and
// half something else scores half-way, which is where the rectangle stops holding the object.
// Finding it again asks for as much, and for more similarity than the best place around the
// object that is not the object.
constexpr float kHoldsObject = 0.5f;
// Positions and velocity are taken from frames at least this confident.
constexpr float kConfident = 0.75f;
// Other people and things of the object's colours score as high as the object on one frame
// now and then, but not for long: the colour confidence averaged over about this many frames
// must stay above kHeldColour while the object is held.
constexpr double kColourFrames = 8.0;
constexpr double kHeldColour = 0.65;
// An object that left the frame comes back through an edge: it is looked for within this many
// frames' travel of one, at its own speed or an eighth of its size a frame if it was slower.
constexpr double kEntryFrames = 10.0;
// Lost longer than this, it may have come back unseen (behind something at the edge, or while
// the guard followed a look-alike that then left): it is looked for anywhere again.
constexpr int kOutOfFrameFrames = static_cast<int>(2 * MotionEstimate::kPersistence);
// Found again, the object must show its colours this clearly: a look-alike taken for it is
// worse than an honest loss, and the object, once back, shows them on one of the next frames.
constexpr float kRefindColour = 0.8f;
// The spread of the similarity below which object and background cannot be told apart, in
// standard deviations.
constexpr double kSeparation = 3.0;
// Frames a candidate found far from the prediction is followed before it is taken.
constexpr int kProbation = 3;
// Lost frames after which the whole frame is scanned, a band per frame, besides the region
// around the prediction.
constexpr int kScanAfter = 3;
// A candidate of the whole-frame scan must beat every other place of the frame that looks like
// the object by this much confidence: where several look alike, none is taken.
constexpr float kDistinct = 0.15f;
// Background similarity is measured anew every this many confident frames.
constexpr int kBackgroundPeriod = 10;
// A band of the frame is searched for distractors every this many confident frames, half-way
// between two measures of the background so that the two costs never fall on one frame.
constexpr int kDistractorPeriod = 2 * kBackgroundPeriod;
// The object's size is compared at its current scale and this factor either way, and moves
// this share of the way to where the three comparisons peak.
constexpr double kScaleStep = 1.05;
constexpr double kScaleRate = 0.5;

}  // namespace

void DriftGuard::clear() {
    state_ = State::Idle;
    framesLost_ = 0;
    suppressedCount_ = 0;
    outOfFrame_ = false;
}

void DriftGuard::start(const Frame& frame, const OstrelParams& params) {
    frameWidth_ = static_cast<int>(frame.width);
    frameHeight_ = static_cast<int>(frame.height);
    model_.start(frame, params, modelSide_);
    heldColour_ = 1.0;
    colourFaded_ = false;
    outOfFrame_ = false;
    similarity_.reset(1.0);
    state_ = State::Tracking;
    framesLost_ = 0;
    suppressedCount_ = 0;
    frame_ = 0;
    // Frames count from the capture: what an earlier track scanned or saw must not look recent.
    for (Distractor& d : distractors_) d.frame = -1;
    for (Scanned& band : scanned_) band.frame = -1;
    motion_.reset(params.rectX, params.rectY, 0);
    colour_.capture(frame, params.rectX, params.rectY, params.rectWidth, params.rectHeight);
    measureBackground(frame, params.rectX, params.rectY, 1.0);
    sinceBackground_ = 0;
    sinceDistractors_ = kBackgroundPeriod / 2;
}

DriftGuard::Candidate DriftGuard::searchRegion(const Frame& frame, const Region& region, Match* excluded,
                                               float* excludedMean) {
    Candidate candidate;
    const Match match = model_.search(frame, region, excluded, excludedMean);
    candidate.score = match.score;
    if (region.cols < model_.cols() || region.rows < model_.rows()) return candidate;
    candidate.confidence = confidenceOf(match.score);
    candidate.x = model_.centreX(region, match);
    candidate.y = model_.centreY(region, match);
    return candidate;
}

void DriftGuard::judgeColour(const Frame& frame, Candidate& c) const {
    c.colour = colour_.confidence(frame, c.x, c.y, model_.width(), model_.height());
}

float DriftGuard::confidenceOf(float score) const {
    const double gap = similarity_.mean() - background_;
    if (gap <= 0.0) return score >= similarity_.mean() ? 1.0f : 0.0f;
    return static_cast<float>(std::clamp((score - background_) / gap, 0.0, 1.0));
}

void DriftGuard::measureBackground(const Frame& frame, double x, double y, double weight) {
    // The places whose overlap with the object is below a third (half a rectangle away or
    // more) are what a rectangle that has left the object would hold.
    Match elsewhere;
    float mean = 0.0f;
    const double k = model_.step();
    searchRegion(frame, model_.regionAround(x, y, model_.cols() * k, model_.rows() * k, false), &elsewhere, &mean);
    background_ += weight * (mean - background_);
    backgroundPeak_ += weight * (std::max(0.0f, elsewhere.score) - backgroundPeak_);
}

GuardDecision DriftGuard::judge(const Frame& frame, const OstrelParams& params, bool recapture, GuardReport& report) {
    ++frame_;
    const auto mode = static_cast<OstrelMode>(params.mode);
    if (mode == OstrelMode::INERTIAL || mode == OstrelMode::STATIC) {
        report = {0.0f, GuardReason::Forced, 0};
        return {};
    }
    // The object under the tracker's rectangle, allowing it a little slack.
    Candidate held;
    if (mode == OstrelMode::TRACKING) {
        const double slack = ModelSearch::kSlack * model_.step();
        held = searchRegion(frame, model_.regionAround(params.rectX, params.rectY, slack, slack, true));
        judgeColour(frame, held);
        if (state_ == State::Tracking && holds(frame, params, held, report)) return {};
    }
    if (state_ == State::Probation) {
        GuardDecision decision;
        if (judgeProbation(params, held, decision, report)) return decision;
        held = Candidate{};
    }
    return search(frame, params, recapture, held, report);
}

bool DriftGuard::holds(const Frame& frame, const OstrelParams& params, const Candidate& held, GuardReport& report) {
    const bool discriminates = similarity_.mean() - background_ > kSeparation * similarity_.spread();
    if ((held.confidence < kHoldsObject && discriminates) || held.colour < kHoldsObject) return false;
    // The tracker's rectangle on a place where a look-alike was seen apart from the object, and
    // no more like the object than it: the rectangle has passed to the look-alike.
    if (likeADistractor(held)) return false;
    heldColour_ += (held.colour - heldColour_) / kColourFrames;
    if (heldColour_ < kHeldColour) {
        // Not the object: what the search finds instead is taken only as a refound one is.
        colourFaded_ = true;
        return false;
    }
    if (held.combined() >= kHoldsObject) similarity_.add(held.score);
    report = {held.combined(), GuardReason::Tracking, 0};
    if (held.combined() >= kConfident) {
        // The tracker's own position is finer than the reduced match's.
        motion_.follow(params.rectX, params.rectY, frame_);
        // Sizes change slowly: every other confident frame is enough, and halves the cost.
        if (estimateSize_ && (frame_ & 1) == 0) estimateScale(frame, held);
        if (++sinceBackground_ >= kBackgroundPeriod) {
            measureBackground(frame, held.x, held.y, 0.2);
            colour_.updateSurroundings(frame, held.x, held.y, model_.width(), model_.height(), 0.2);
            sinceBackground_ = 0;
        }
        if (++sinceDistractors_ >= kDistractorPeriod) {
            learnDistractors(frame, held);
            sinceDistractors_ = 0;
        }
    }
    return true;
}

bool DriftGuard::judgeProbation(const OstrelParams& params, const Candidate& held, GuardDecision& decision,
                                GuardReport& report) {
    // The tracker has followed the candidate since it was found far from the prediction: it is
    // the object if it moved as the object did, a background structure if not.
    const int since = frame_ - probationFrame_;
    const bool onCandidate = static_cast<OstrelMode>(params.mode) == OstrelMode::TRACKING &&
                             held.combined() >= kHoldsObject;
    if (onCandidate && since < kProbation) {
        ++framesLost_;
        report = {predictedConfidence_, GuardReason::ObjectHidden, framesLost_};
        markLost(decision);
        return true;
    }
    state_ = State::Lost;
    const double errorX = params.rectX - probationX_ - motion_.expectedVelocityX(frame_) * since;
    const double errorY = params.rectY - probationY_ - motion_.expectedVelocityY(frame_) * since;
    // The candidate's first position is known to half a reduced pixel, its velocity as well as
    // the object's was.
    const double allowed = model_.step() / 2.0 + motion_.allowedDeviationPerFrame(frame_) * since;
    if (onCandidate && std::hypot(errorX, errorY) <= allowed) {
        refind(params.rectX, params.rectY);
        report = {held.combined(), GuardReason::Refound, 0};
        return true;
    }
    suppress(probationX_, probationY_);
    suppress(params.rectX, params.rectY);
    return false;
}

GuardDecision DriftGuard::search(const Frame& frame, const OstrelParams& params, bool recapture,
                                 const Candidate& held, GuardReport& report) {
    // Look for the object where its motion leads, in a region that widens with the time since
    // it was last seen by the speed's own uncertainty. Far from where it should be, a candidate
    // needs more likeness: the confidence asked rises from one half at the predicted position
    // to one at the region's edge.
    GuardDecision decision;
    const double predictedX = motion_.predictedX(frame_, frameWidth_);
    const double predictedY = motion_.predictedY(frame_, frameHeight_);
    const double k = model_.step();
    const int cols = model_.cols();
    const int rows = model_.rows();
    const double growth = 1.0 + motion_.uncertaintyPerFrame();
    // The region is capped at the cost of a scanned band: beyond, the scan finds the object.
    const double radius = std::min(std::max(cols, rows) * k / 2.0 + growth * motion_.sinceFix(frame_),
                                   std::max(model_.maxRadius(), std::max(cols, rows) * k / 2.0));
    const double penalty = kHoldsObject * std::max(similarity_.mean() - background_, 0.0);
    const double straightX = motion_.straightX(frame_, frameWidth_);
    const double straightY = motion_.straightY(frame_, frameHeight_);
    // Distance from where the object is expected: where its motion fades out, or where it
    // leads if it kept going.
    const auto distance = [&](const Candidate& c) {
        return std::min(std::hypot(c.x - predictedX, c.y - predictedY), std::hypot(c.x - straightX, c.y - straightY));
    };
    const bool refinding = state_ != State::Tracking || colourFaded_;
    if (state_ == State::Tracking || !outOfFrame_) outOfFrame_ = leavingFrame();
    const auto demanded = [&](const Candidate& c) {
        if (refinding && c.colour < kRefindColour) return 2.0;
        if (outOfFrame_ && !couldHaveEntered(c)) return 2.0;
        const double d = distance(c) / radius;
        return kHoldsObject + kHoldsObject * std::min(d * d, 1.0);
    };
    const Region region = model_.regionAround(predictedX, predictedY, radius, radius, false);
    Candidate found;
    predictedConfidence_ = 0.0f;
    if (region.cols >= cols && region.rows >= rows) {
        const double column = (predictedX - region.x0) / k - cols / 2.0;
        const double row = (predictedY - region.y0) / k - rows / 2.0;
        float atPrediction = -1.0f;
        Match second;
        const Match match =
            model_.searchPenalised(frame, region, column, row, radius / k, penalty, atPrediction, &second);
        predictedConfidence_ = confidenceOf(atPrediction);
        found = candidateAt(frame, region, match);
        // A distractor nearer the prediction must not hide the object behind it.
        if (likeADistractor(found)) found = candidateAt(frame, region, second);
    }
    double foundMargin = suppressed(found) ? -1.0 : found.combined() - demanded(found);
    if (framesLost_ >= kScanAfter) {
        Candidate scanned;
        const double margin = scan(frame, scanned);
        if (margin > foundMargin && (!outOfFrame_ || couldHaveEntered(scanned))) {
            found = scanned;
            foundMargin = margin;
        }
    }
    const double heldMargin = suppressed(held) ? -1.0 : held.combined() - demanded(held);
    const bool onIt = heldMargin > foundMargin;
    const Candidate& best = onIt ? held : found;
    const double margin = std::max(heldMargin, foundMargin);
    const bool near = distance(best) <= nearness();
    const bool acceptable = margin >= 0.0 && best.score > backgroundPeak_ && captureFits(params, best.x, best.y) &&
                            (near || !likeADistractor(best));
    if (acceptable) {
        if (!onIt && recapture) {
            decision.command = GuardDecision::Command::Capture;
            decision.captureX = static_cast<float>(best.x);
            decision.captureY = static_cast<float>(best.y);
            // The capture is applied with the next frame; the slot of this one keeps the
            // model's own view of the object while the ring holds it.
            decision.captureSlot = params.frameBufferSize >= 2 ? static_cast<float>(params.frameBufferIndex) : -1.0f;
        }
        if (!near && (onIt || recapture)) {
            // Found far from where the object should be: on probation until the tracker shows
            // how it moves.
            state_ = State::Probation;
            probationFrame_ = frame_;
            probationX_ = best.x;
            probationY_ = best.y;
            ++framesLost_;
            report = {predictedConfidence_, GuardReason::ObjectHidden, framesLost_};
            markLost(decision);
            return decision;
        }
        report = {best.combined(), state_ != State::Tracking || !onIt ? GuardReason::Refound : GuardReason::Tracking,
                  0};
        refind(best.x, best.y);
        if (!onIt) {
            decision.overrides = true;
            decision.mode = OstrelMode::TRACKING;
            decision.centreX = best.x;
            decision.centreY = best.y;
        }
        return decision;
    }

    const bool entering = state_ == State::Tracking;
    state_ = State::Lost;
    ++framesLost_;
    if (framesLost_ > params.maxFramesInLostMode) {
        clear();
        report = {0.0f, GuardReason::NoTrack, 0};
        decision.overrides = true;
        decision.mode = OstrelMode::FREE;
        decision.centreX = params.rectX;
        decision.centreY = params.rectY;
        decision.command = GuardDecision::Command::Reset;
        return decision;
    }
    const bool mismatch = entering && static_cast<OstrelMode>(params.mode) == OstrelMode::TRACKING;
    report = {predictedConfidence_, mismatch ? GuardReason::AppearanceMismatch : GuardReason::ObjectHidden,
              framesLost_};
    markLost(decision);
    return decision;
}

void DriftGuard::estimateScale(const Frame& frame, const Candidate& held) {
    // The similarity over log-scale is taken as a parabola through the current scale and one
    // step either way; the scale moves part of the way to its peak, at most one step.
    const double current = model_.scale();
    const auto scoreAt = [&](double scale) {
        model_.setScale(scale);
        const double slack = ModelSearch::kSlack * model_.step();
        return model_.search(frame, model_.regionAround(held.x, held.y, slack, slack, true)).score;
    };
    const double smaller = scoreAt(current / kScaleStep);
    const double larger = scoreAt(current * kScaleStep);
    const double middle = held.score;
    // A neighbour must beat the current scale by more than the similarity's own spread from
    // frame to frame, so that noise and a partly covered object leave the size alone.
    if (std::max(smaller, larger) <= middle + similarity_.spread()) {
        model_.setScale(current);
        return;
    }
    const double curvature = smaller - 2.0 * middle + larger;
    const double offset = curvature < 0.0 ? std::clamp(0.5 * (smaller - larger) / curvature, -1.0, 1.0)
                                          : (larger > smaller ? 1.0 : -1.0);
    model_.setScale(current * std::pow(kScaleStep, kScaleRate * offset));
}

DriftGuard::Candidate DriftGuard::candidateAt(const Frame& frame, const Region& region, const Match& match) const {
    Candidate c;
    if (region.cols < model_.cols() || region.rows < model_.rows() || match.score < 0.0f) return c;
    c.score = match.score;
    c.confidence = confidenceOf(match.score);
    c.x = model_.centreX(region, match);
    c.y = model_.centreY(region, match);
    judgeColour(frame, c);
    return c;
}

double DriftGuard::scan(const Frame& frame, Candidate& taken) {
    // One band of the frame on each lost frame, its best place and the best apart from it kept.
    const int bands = std::min(model_.bands(), kMaxBands);
    const int index = scanNext_++ % bands;
    Region band;
    Match second;
    const Match first = model_.scanBand(frame, index, band, &second);
    scanned_[index] = {candidateAt(frame, band, first), candidateAt(frame, band, second), frame_};
    // Once the whole frame has been seen in this lost stretch, the best place is taken when it
    // beats every other by a clear margin: the object is unique, its look-alikes are not.
    const int stretch = frame_ - framesLost_;
    const Candidate* winner = nullptr;
    int seen = 0;  // the frame the winner was seen in
    for (int i = 0; i < bands; ++i) {
        if (scanned_[i].frame <= stretch) return -1.0;
        for (const Candidate* c : {&scanned_[i].best, &scanned_[i].runnerUp}) {
            if (c->score > 0.0f && !suppressed(*c) && !likeADistractor(*c) &&
                (!winner || c->combined() > winner->combined())) {
                winner = c;
                seen = scanned_[i].frame;
            }
        }
    }
    if (!winner) return -1.0;
    float rival = 0.0f;
    for (int i = 0; i < bands; ++i) {
        for (const Candidate* c : {&scanned_[i].best, &scanned_[i].runnerUp}) {
            // A distractor seen while the object was tracked is known not to be it.
            if (c == winner || c->score <= 0.0f || std::hypot(c->x - winner->x, c->y - winner->y) <= nearness() ||
                likeADistractor(*c))
                continue;
            rival = std::max(rival, c->combined());
        }
    }
    const double margin = std::min(winner->combined() - kConfident, winner->combined() - rival - kDistinct);
    if (margin < 0.0) return -1.0;
    // Seen up to a cycle ago: where it is now, within the distance it can have gone since.
    const double k = model_.step();
    const double since = frame_ - seen;
    const double reach = ModelSearch::kSlack * k + (1.0 + motion_.uncertaintyPerFrame() +
                                                    std::hypot(motion_.velocityX(), motion_.velocityY())) * since;
    const Region near = model_.regionAround(winner->x, winner->y, reach, reach, false);
    taken = candidateAt(frame, near, model_.search(frame, near));
    if (taken.combined() < kHoldsObject || likeADistractor(taken)) return -1.0;
    return margin;
}

void DriftGuard::learnDistractors(const Frame& frame, const Candidate& held) {
    // A band of the frame at a time, while the object is surely elsewhere: what looks like it
    // there is a distractor, remembered with how much it looks like it.
    Region band;
    Match second;
    const int bands = std::min(model_.bands(), kMaxBands);
    const Match first = model_.scanBand(frame, learnNext_++ % bands, band, &second);
    for (const Match& m : {first, second}) {
        const Candidate c = candidateAt(frame, band, m);
        if (c.score <= 0.0f || c.combined() < kHoldsObject) continue;
        if (std::hypot(c.x - held.x, c.y - held.y) < 2.0 * nearness()) continue;
        int slot = 0;
        for (int i = 0; i < kDistractors; ++i) {
            const bool same = std::hypot(c.x - distractors_[i].x, c.y - distractors_[i].y) <= nearness();
            if (distractors_[i].frame < 0 || same) {
                slot = i;
                break;
            }
            if (distractors_[i].frame < distractors_[slot].frame) slot = i;
        }
        distractors_[slot] = {static_cast<double>(c.x), static_cast<double>(c.y), c.combined(), frame_};
    }
}

bool DriftGuard::likeADistractor(const Candidate& c) const {
    for (const Distractor& d : distractors_)
        if (d.frame >= 0 && std::hypot(c.x - d.x, c.y - d.y) <= nearness() && c.combined() < d.likeness + kDistinct)
            return true;
    return false;
}

void DriftGuard::refind(double x, double y) {
    heldColour_ = 1.0;
    colourFaded_ = false;
    outOfFrame_ = false;
    state_ = State::Tracking;
    framesLost_ = 0;
    suppressedCount_ = 0;
    motion_.fixAt(x, y, frame_);
}

void DriftGuard::markLost(GuardDecision& decision) const {
    decision.overrides = true;
    decision.mode = OstrelMode::LOST;
    decision.centreX = static_cast<int32_t>(motion_.straightX(frame_, frameWidth_));
    decision.centreY = static_cast<int32_t>(motion_.straightY(frame_, frameHeight_));
}

bool DriftGuard::leavingFrame() const {
    const double vx = motion_.velocityX();
    const double vy = motion_.velocityY();
    // Where it went on if it kept going since last seen, within its own half size and three
    // frames' travel of an edge, moving towards it.
    const double since = motion_.sinceFix(frame_);
    const double x = motion_.fixX() + vx * since;
    const double y = motion_.fixY() + vy * since;
    const double reachX = model_.width() / 2.0 + 3.0 * std::abs(vx);
    const double reachY = model_.height() / 2.0 + 3.0 * std::abs(vy);
    return (vx < 0.0 && x <= reachX) || (vx > 0.0 && x >= frameWidth_ - reachX) || (vy < 0.0 && y <= reachY) ||
           (vy > 0.0 && y >= frameHeight_ - reachY);
}

bool DriftGuard::couldHaveEntered(const Candidate& c) const {
    if (framesLost_ > kOutOfFrameFrames) return true;
    const double speed = std::max(std::hypot(motion_.velocityX(), motion_.velocityY()),
                                  std::min(model_.width(), model_.height()) / 8.0);
    const double reachX = model_.width() / 2.0 + kEntryFrames * speed;
    const double reachY = model_.height() / 2.0 + kEntryFrames * speed;
    return c.x <= reachX || c.x >= frameWidth_ - reachX || c.y <= reachY || c.y >= frameHeight_ - reachY;
}

double DriftGuard::nearness() const { return std::min(model_.cols(), model_.rows()) * model_.step() / 2.0; }

void DriftGuard::suppress(double x, double y) {
    suppressedX_[suppressedNext_] = x;
    suppressedY_[suppressedNext_] = y;
    suppressedNext_ = (suppressedNext_ + 1) % kSuppressed;
    suppressedCount_ = std::min(suppressedCount_ + 1, kSuppressed);
}

bool DriftGuard::suppressed(const Candidate& c) const {
    for (int i = 0; i < suppressedCount_; ++i)
        if (std::hypot(c.x - suppressedX_[i], c.y - suppressedY_[i]) <= nearness()) return true;
    return false;
}

}  // namespace ostrel
}  // namespace mq
