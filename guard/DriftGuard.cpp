#include "guard/DriftGuard.h"

#include <algorithm>
#include <cmath>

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

// Forgetting of the running statistics: the last 20 or so frames count.
constexpr double kForgetting = 0.05;
// The spread of the similarity below which object and background cannot be told apart, in
// standard deviations.
constexpr double kSeparation = 3.0;
// Frames a candidate found far from the prediction is followed before it is taken.
constexpr int kProbation = 3;
// Slack of the tracker's rectangle around the object, in reduced pixels on each side.
constexpr int kSlack = 2;
// Background similarity is measured anew every this many confident frames.
constexpr int kBackgroundPeriod = 10;
// A coarse candidate is refined at full scale this many placements around it on each side:
// the two a coarse placement spans and one more, as the halved peak may lie a little off.
constexpr int kRefineReach = 3;
// Peaks of the halved search refined at full scale.
constexpr int kPeaks = 16;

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

void RunningStatistic::reset(double prior) {
    mean_ = prior;
    variance_ = 0.0;
    count_ = 0;
}

void RunningStatistic::add(double value) {
    ++count_;
    const double weight = std::max(1.0 / count_, kForgetting);
    const double delta = value - mean_;
    mean_ += weight * delta;
    variance_ = (1.0 - weight) * (variance_ + weight * delta * delta);
}

double RunningStatistic::spread() const { return std::sqrt(variance_); }

void DriftGuard::clear() {
    hasModel_ = false;
    lost_ = false;
    framesLost_ = 0;
    probation_ = false;
    suppressedCount_ = 0;
}

void DriftGuard::start(const Frame& frame, const OstrelParams& params) {
    frameWidth_ = static_cast<int>(frame.width);
    frameHeight_ = static_cast<int>(frame.height);
    const int side = std::max(1, modelSide_);
    factor_ = std::max(1, std::min(params.rectWidth, params.rectHeight) / side);
    cols_ = std::max(4, params.rectWidth / factor_);
    rows_ = std::max(4, params.rectHeight / factor_);
    // The largest region is the whole reduced frame plus the slack of a rectangle at its edge.
    const int maxCols = frameWidth_ / factor_ + cols_ + 2 * kSlack + 1;
    const int maxRows = frameHeight_ / factor_ + rows_ + 2 * kSlack + 1;
    reducer_.reserve(maxCols, factor_);
    search_.reserve(cols_, rows_, maxCols, maxRows);
    region_.resize(static_cast<std::size_t>(maxCols) * static_cast<std::size_t>(maxRows));
    model_.resize(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_));
    refined_.resize(static_cast<std::size_t>(cols_ + 2 * kRefineReach + 1) *
                    static_cast<std::size_t>(rows_ + 2 * kRefineReach + 1));

    const Region at = regionAround(params.rectX, params.rectY, 0.0, 0.0, true);
    reducer_.reduce(frame, at.x0, at.y0, at.cols, at.rows, model_.data());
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
        const double wholeFrame = static_cast<double>(frameWidth_ / factor_ / 2 - halfCols + 1) *
                                  (frameHeight_ / factor_ / 2 - halfRows + 1) * coarseSearch_.work();
        fullBudget_ = wholeFrame / std::max(search_.work(), 1.0);
    }
    similarity_.reset(1.0);
    hasModel_ = true;
    lost_ = false;
    framesLost_ = 0;
    probation_ = false;
    suppressedCount_ = 0;
    frame_ = 0;
    fixX_ = params.rectX;
    fixY_ = params.rectY;
    fixFrame_ = 0;
    velocityX_ = velocityY_ = 0.0;
    velocityError_.reset(0.0);
    hasVelocity_ = false;
    measureBackground(frame, params.rectX, params.rectY, 1.0);
    sinceBackground_ = 0;
}

DriftGuard::Region DriftGuard::regionAround(double x, double y, double radiusX, double radiusY, bool unclipped) const {
    const double k = factor_;
    const int reach = static_cast<int>(std::ceil(std::max(radiusX, 0.0) / k));
    const int reachY = static_cast<int>(std::ceil(std::max(radiusY, 0.0) / k));
    Region region;
    region.x0 = static_cast<int>(std::lround(x - cols_ * k / 2.0)) - reach * factor_;
    region.y0 = static_cast<int>(std::lround(y - rows_ * k / 2.0)) - reachY * factor_;
    region.cols = cols_ + 2 * reach;
    region.rows = rows_ + 2 * reachY;
    if (unclipped) return region;
    const int x1 = std::min(region.x0 + region.cols * factor_, frameWidth_);
    const int y1 = std::min(region.y0 + region.rows * factor_, frameHeight_);
    if (region.x0 < 0) region.x0 += ((-region.x0 + factor_ - 1) / factor_) * factor_;
    if (region.y0 < 0) region.y0 += ((-region.y0 + factor_ - 1) / factor_) * factor_;
    region.cols = std::max(0, (x1 - region.x0) / factor_);
    region.rows = std::max(0, (y1 - region.y0) / factor_);
    return region;
}

DriftGuard::Candidate DriftGuard::searchRegion(const Frame& frame, const Region& region, Match* excluded,
                                               float* excludedMean) {
    Candidate candidate;
    lastRegion_ = region;
    lastMatch_ = Match{};
    if (region.cols < cols_ || region.rows < rows_) return candidate;
    reducer_.reduce(frame, region.x0, region.y0, region.cols, region.rows, region_.data());
    lastMatch_ = search_.search(region_.data(), region.cols, region.rows, (cols_ + 1) / 2, (rows_ + 1) / 2, excluded,
                                excludedMean);
    candidate.confidence = confidenceOf(lastMatch_.score);
    candidate.x = region.x0 + lastMatch_.column * factor_ + cols_ * factor_ / 2;
    candidate.y = region.y0 + lastMatch_.row * factor_ + rows_ * factor_ / 2;
    return candidate;
}

Match DriftGuard::searchLost(const Frame& frame, const Region& region, double column, double row, double radius,
                             double penalty, float& atPrediction) {
    const double placements = static_cast<double>(region.cols - cols_ + 1) * (region.rows - rows_ + 1);
    if (!coarse_ || placements <= fullBudget_) {
        searchRegion(frame, region);
        atPrediction = search_.scoreNear(column, row);
        return search_.bestNear(column, row, radius, penalty);
    }
    // Too large for the full scale: the halved model over the halved region points at the
    // candidate, and the full-scale model decides around it and around the prediction, so that
    // the scores compared with the object's statistics are the full-scale ones.
    reducer_.reduce(frame, region.x0, region.y0, region.cols, region.rows, region_.data());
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
    Match best;
    double bestValue = -1e30;
    refine(frame, region, column, row, column, row, scale, best, bestValue, &atPrediction);
    for (int i = 0; i < kPeaks && peakValues[i] > -1e30; ++i)
        refine(frame, region, 2.0 * peaks[i].column + 0.5, 2.0 * peaks[i].row + 0.5, column, row, scale, best,
               bestValue, nullptr);
    return best;
}

void DriftGuard::refine(const Frame& frame, const Region& region, double centreColumn, double centreRow,
                        double column, double row, double scale, Match& best, double& bestValue,
                        float* atPrediction) {
    const int c0 = std::clamp(static_cast<int>(std::lround(centreColumn)) - kRefineReach, 0, region.cols - cols_);
    const int r0 = std::clamp(static_cast<int>(std::lround(centreRow)) - kRefineReach, 0, region.rows - rows_);
    const int c1 = std::min(c0 + 2 * kRefineReach, region.cols - cols_);
    const int r1 = std::min(r0 + 2 * kRefineReach, region.rows - rows_);
    const int cols = c1 - c0 + cols_;
    const int rows = r1 - r0 + rows_;
    reducer_.reduce(frame, region.x0 + c0 * factor_, region.y0 + r0 * factor_, cols, rows, refined_.data());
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
    searchRegion(frame, regionAround(x, y, cols_ * factor_, rows_ * factor_, false), &elsewhere, &mean);
    background_ += weight * (mean - background_);
    backgroundPeak_ += weight * (std::max(0.0f, elsewhere.score) - backgroundPeak_);
}

void DriftGuard::follow(const Candidate& at, int frame) {
    const int elapsed = frame - fixFrame_;
    if (elapsed > 0) {
        const double vx = (at.x - fixX_) / elapsed;
        const double vy = (at.y - fixY_) / elapsed;
        if (hasVelocity_) velocityError_.add(std::hypot(vx - velocityX_, vy - velocityY_));
        const double w = hasVelocity_ ? 0.3 : 1.0;
        velocityX_ += w * (vx - velocityX_);
        velocityY_ += w * (vy - velocityY_);
        hasVelocity_ = true;
    }
    fixX_ = at.x;
    fixY_ = at.y;
    fixFrame_ = frame;
}

bool DriftGuard::capturable(const OstrelParams& params, int32_t x, int32_t y) const {
    const int hw = params.rectWidth / 2;
    const int hh = params.rectHeight / 2;
    return x - hw > 1 && x + hw < frameWidth_ - 2 && y - hh > 1 && y + hh < frameHeight_ - 2;
}

GuardDecision DriftGuard::judge(const Frame& frame, const OstrelParams& params, bool recapture, GuardReport& report) {
    GuardDecision decision;
    ++frame_;
    const auto mode = static_cast<OstrelMode>(params.mode);
    if (mode == OstrelMode::INERTIAL || mode == OstrelMode::STATIC) {
        report = {0.0f, GuardReason::Forced, 0};
        return decision;
    }

    // The object under the tracker's rectangle, allowing it a little slack.
    Candidate held;
    float heldScore = 0.0f;
    if (mode == OstrelMode::TRACKING) {
        held = searchRegion(frame, regionAround(params.rectX, params.rectY, kSlack * factor_, kSlack * factor_, true));
        const double score = heldScore = lastMatch_.score;
        const bool discriminates = similarity_.mean() - background_ > kSeparation * similarity_.spread();
        if (!lost_ && (held.confidence >= kHoldsObject || !discriminates)) {
            if (held.confidence >= kHoldsObject) similarity_.add(score);
            report = {held.confidence, GuardReason::Tracking, 0};
            if (held.confidence >= kConfident) {
                // The tracker's own position is finer than the reduced match's.
                follow({held.confidence, params.rectX, params.rectY}, frame_);
                if (++sinceBackground_ >= kBackgroundPeriod) {
                    measureBackground(frame, held.x, held.y, 0.2);
                    sinceBackground_ = 0;
                }
            }
            return decision;
        }
    }

    // Not on the object: look for it where its motion leads, in a region that widens with the
    // time since it was last seen by the speed's own uncertainty. Far from where it should be,
    // a candidate needs more likeness: the confidence asked rises from one half at the
    // predicted position to one at the region's edge.
    const int elapsed = frame_ - fixFrame_;
    const double speed = std::hypot(velocityX_, velocityY_);
    const double growth = 1.0 + 2.0 * velocityError_.spread() + 0.25 * speed;
    const double predictedX = std::clamp(fixX_ + velocityX_ * elapsed, 0.0, frameWidth_ - 1.0);
    const double predictedY = std::clamp(fixY_ + velocityY_ * elapsed, 0.0, frameHeight_ - 1.0);

    if (probation_) {
        // The tracker has followed the candidate since it was found far from the prediction: it
        // is the object if it moved as the object did, a background structure if not.
        const int since = frame_ - probationFrame_;
        const bool held0 = mode == OstrelMode::TRACKING && held.confidence >= kHoldsObject;
        if (held0 && since < kProbation) {
            ++framesLost_;
            report = {predictedConfidence_, GuardReason::ObjectHidden, framesLost_};
            return lostDecision(predictedX, predictedY);
        }
        probation_ = false;
        const double errorX = params.rectX - probationX_ - velocityX_ * since;
        const double errorY = params.rectY - probationY_ - velocityY_ * since;
        // The candidate's first position is known to half a reduced pixel, its velocity as
        // well as the object's was.
        const double allowed = factor_ / 2.0 + (2.0 * velocityError_.spread() + 0.25 * speed) * since;
        if (held0 && std::hypot(errorX, errorY) <= allowed) {
            lost_ = false;
            framesLost_ = 0;
            suppressedCount_ = 0;
            fixX_ = params.rectX;
            fixY_ = params.rectY;
            fixFrame_ = frame_;
            report = {held.confidence, GuardReason::Refound, 0};
            return decision;
        }
        suppress(probationX_, probationY_);
        suppress(params.rectX, params.rectY);
        held = Candidate{};
    }

    const double radius = std::max(cols_, rows_) * factor_ / 2.0 + growth * elapsed;
    const double penalty = kHoldsObject * std::max(similarity_.mean() - background_, 0.0);
    const auto demanded = [&](const Candidate& c) {
        const double d = std::hypot(c.x - predictedX, c.y - predictedY) / radius;
        return kHoldsObject + kHoldsObject * std::min(d * d, 1.0);
    };
    const Region region = regionAround(predictedX, predictedY, radius, radius, false);
    Candidate found;
    float foundScore = 0.0f;
    predictedConfidence_ = 0.0f;
    if (region.cols >= cols_ && region.rows >= rows_) {
        const double k = factor_;
        const double column = (predictedX - region.x0) / k - cols_ / 2.0;
        const double row = (predictedY - region.y0) / k - rows_ / 2.0;
        float atPrediction = -1.0f;
        lastMatch_ = searchLost(frame, region, column, row, radius / k, penalty, atPrediction);
        predictedConfidence_ = confidenceOf(atPrediction);
        foundScore = lastMatch_.score;
        found.confidence = confidenceOf(foundScore);
        found.x = region.x0 + lastMatch_.column * factor_ + cols_ * factor_ / 2;
        found.y = region.y0 + lastMatch_.row * factor_ + rows_ * factor_ / 2;
    }
    const double heldMargin = suppressed(held) ? -1.0 : held.confidence - demanded(held);
    const double foundMargin = suppressed(found) ? -1.0 : found.confidence - demanded(found);
    const Candidate& best = heldMargin > foundMargin ? held : found;
    const double margin = std::max(heldMargin, foundMargin);
    const float bestScore = &best == &held ? heldScore : foundScore;
    if (margin >= 0.0 && bestScore > backgroundPeak_ && capturable(params, best.x, best.y)) {
        const bool onIt = &best == &held;
        const bool near = std::hypot(best.x - predictedX, best.y - predictedY) <= nearness();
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
            probation_ = true;
            probationFrame_ = frame_;
            probationX_ = best.x;
            probationY_ = best.y;
            lost_ = true;
            ++framesLost_;
            report = {predictedConfidence_, GuardReason::ObjectHidden, framesLost_};
            const GuardDecision lost = lostDecision(predictedX, predictedY);
            decision.overrides = lost.overrides;
            decision.mode = lost.mode;
            decision.centreX = lost.centreX;
            decision.centreY = lost.centreY;
            return decision;
        }
        report = {best.confidence, lost_ || !onIt ? GuardReason::Refound : GuardReason::Tracking, 0};
        lost_ = false;
        framesLost_ = 0;
        suppressedCount_ = 0;
        fixX_ = best.x;
        fixY_ = best.y;
        fixFrame_ = frame_;
        if (!onIt) {
            decision.overrides = true;
            decision.mode = OstrelMode::TRACKING;
            decision.centreX = best.x;
            decision.centreY = best.y;
        }
        return decision;
    }

    const bool entering = !lost_;
    lost_ = true;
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
    const bool mismatch = entering && mode == OstrelMode::TRACKING;
    report = {predictedConfidence_, mismatch ? GuardReason::AppearanceMismatch : GuardReason::ObjectHidden,
              framesLost_};
    return lostDecision(predictedX, predictedY);
}

GuardDecision DriftGuard::lostDecision(double x, double y) const {
    GuardDecision decision;
    decision.overrides = true;
    decision.mode = OstrelMode::LOST;
    decision.centreX = static_cast<int32_t>(x);
    decision.centreY = static_cast<int32_t>(y);
    return decision;
}

double DriftGuard::nearness() const { return std::min(cols_, rows_) * factor_ / 2.0; }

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
