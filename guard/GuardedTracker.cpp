/*
 * Wraps a tracker and checks its result on each frame with a drift guard. A frame goes to the
 * tracker first; the guard then judges the tracker's record against the frame, may send a capture
 * or reset back to the tracker, and the record, corrected where needed, is published for
 * getParams. Commands from callers are forwarded and counted, and the counters tell the next
 * processed frame that a capture or reset came from outside. A mutex guards what reading threads
 * share with the processing thread.
 */
#include "guard/GuardedTracker.h"

#include <atomic>
#include <mutex>

#include "facade/Orvalis.h"
#include "guard/DriftGuard.h"
#include "guard/GreyImage.h"
#include "guard/GuardTableAccess.h"
#include "ostrel/MessageDispatch.h"

namespace mq {
namespace ostrel {

// The guard, the two Seen counters and awaitingReset are used without the mutex, so initOstrel and
// processFrame must not run at the same time.
struct GuardedTracker::State {
    DriftGuard guard;
    std::mutex mutex;  // settings, published, report and judging, for the reading threads
    GuardSettings settings;
    OstrelParams published;
    GuardReport report{0.0f, GuardReason::NoTrack, 0};
    bool judging{false};  // published holds the guarded record
    // Bumped after a CAPTURE or RESET has been queued with the tracker; compared on the
    // processing thread before each frame, so a request seen there was queued before it.
    std::atomic<uint32_t> captures{0};
    std::atomic<uint32_t> resets{0};
    uint32_t capturesSeen{0};
    uint32_t resetsSeen{0};
    bool awaitingReset{false};  // the guard gave the track up and reset the tracker
};

// tracker_ is initialised from *owned_, so owned_ must be declared before it: members are
// initialised in declaration order.
GuardedTracker::GuardedTracker()
    : owned_(new Orvalis()), tracker_(*owned_), state_(new State()) {}

GuardedTracker::GuardedTracker(Ostrel& tracker) : tracker_(tracker), state_(new State()) {}

GuardedTracker::~GuardedTracker() = default;

bool GuardedTracker::initOstrel(const OstrelParams& params) {
    const bool result = tracker_.initOstrel(params);
    state_->guard.clear();
    state_->awaitingReset = false;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->judging = false;
    state_->report = {0.0f, state_->settings.enabled ? GuardReason::NoTrack : GuardReason::Off, 0};
    return result;
}

bool GuardedTracker::setParam(OstrelParam id, float value) { return tracker_.setParam(id, value); }

float GuardedTracker::getParam(OstrelParam id) { return tracker_.getParam(id); }

void GuardedTracker::getParams(OstrelParams& params) {
    {
        // The scope releases the mutex before the tracker is asked, so it is not held during the
        // tracker's own call.
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->judging) {
            params = state_->published;
            return;
        }
    }
    tracker_.getParams(params);
}

bool GuardedTracker::executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) {
    const bool queued = tracker_.executeCommand(id, arg1, arg2, arg3);
    // Only a queued request counts; a refused one leaves the guard's model alone.
    if (queued && (id == OstrelCommand::CAPTURE || id == OstrelCommand::CAPTURE_PERCENTS)) ++state_->captures;
    if (queued && id == OstrelCommand::RESET) ++state_->resets;
    return queued;
}

bool GuardedTracker::processFrame(mq::video::Frame& frame) {
    State& s = *state_;
    GuardSettings settings;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        settings = s.settings;
    }
    // Read before the tracker runs: if a capture raises the count from 4 to 5 during the call,
    // this frame still works with 4 and the next one sees the change.
    const uint32_t captures = s.captures.load();
    const uint32_t resets = s.resets.load();
    const bool accepted = tracker_.processFrame(frame);
    if (!settings.enabled || !hasGreyPlane(frame.fourcc)) {
        s.guard.clear();
        // Marks the requests as seen, so a capture made while frames went unguarded does not count
        // as new once guarding resumes.
        s.capturesSeen = captures;
        s.resetsSeen = resets;
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.judging = false;
        s.report = {0.0f, settings.enabled ? GuardReason::NoTrack : GuardReason::Off, 0};
        return accepted;
    }
    // The Seen counters stay as they were, so a pending capture or reset is still noticed on the
    // next accepted frame.
    if (!accepted) return false;

    OstrelParams params;
    tracker_.getParams(params);
    const auto mode = static_cast<OstrelMode>(params.mode);
    DriftGuard& guard = s.guard;
    guard.setModelSide(settings.modelSide);
    guard.setEstimateSize(settings.estimateSize);
    if (resets != s.resetsSeen || params.frameWidth != static_cast<int32_t>(frame.width) ||
        params.frameHeight != static_cast<int32_t>(frame.height)) {
        guard.clear();
        s.awaitingReset = false;
    }
    s.resetsSeen = resets;
    if (s.awaitingReset && mode == OstrelMode::FREE) s.awaitingReset = false;
    const bool newCapture = captures != s.capturesSeen;
    s.capturesSeen = captures;

    GuardReport report{0.0f, GuardReason::NoTrack, 0};
    GuardDecision decision;
    if (newCapture || (!guard.hasModel() && !s.awaitingReset)) {
        // A track the guard has not seen start (a capture, or the guard switched on during
        // one): its model is the rectangle as the tracker holds it now.
        if (mode == OstrelMode::TRACKING) {
            guard.start(frame, params);
            report = {1.0f, GuardReason::Tracking, 0};
        } else {
            guard.clear();
        }
    } else if (guard.hasModel()) {
        decision = guard.judge(frame, params, settings.recapture, report);
    } else if (s.awaitingReset) {
        // The reset reaches the tracker with the next frame; until then its record still shows
        // the rectangle the guard gave up.
        decision.overrides = true;
        decision.mode = OstrelMode::FREE;
        decision.centreX = params.rectX;
        decision.centreY = params.rectY;
    }

    // Sent to tracker_ directly, not through this class's executeCommand, so the counters do not
    // move. Otherwise the next frame would take the guard's own capture for a caller's and start a
    // new model, or its own reset for a caller's and clear awaitingReset early.
    if (decision.command == GuardDecision::Command::Capture) {
        tracker_.executeCommand(OstrelCommand::CAPTURE, decision.captureX, decision.captureY, decision.captureSlot);
    } else if (decision.command == GuardDecision::Command::Reset) {
        tracker_.executeCommand(OstrelCommand::RESET);
        s.awaitingReset = true;
    }
    // Changes only the local copy that is published below; the tracker keeps its own record.
    if (decision.overrides) {
        params.mode = static_cast<uint32_t>(decision.mode);
        params.rectX = params.objectX = decision.centreX;
        params.rectY = params.objectY = decision.centreY;
        if (decision.mode == OstrelMode::LOST) params.lostModeFrameCounter = report.framesLost;
    }
    // While there is a model, the published size is the guard's, even where the centre stays the
    // tracker's.
    if (guard.hasModel()) {
        params.rectWidth = guard.width();
        params.rectHeight = guard.height();
    }
    // Written under one lock, so a reader cannot find `judging` set with the record half updated.
    // getParams and guardReport lock separately, so two calls may fall on either side of a frame.
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.published = params;
    s.report = report;
    s.judging = true;
    return true;
}

void GuardTableAccess::use(GuardedTracker& tracker, GreyTable* table) { tracker.state_->guard.useGreyTable(table); }

void GuardedTracker::getImage(int type, mq::video::Frame& image) { tracker_.getImage(type, image); }

bool GuardedTracker::decodeAndExecuteCommand(const uint8_t* data, int size) {
    // The message is dispatched on this object, not on tracker_, so that a capture or reset it
    // executes here is counted.
    return detail::dispatchMessage(*this, data, size);
}

void GuardedTracker::setGuardSettings(const GuardSettings& settings) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    // Takes effect with the next processFrame; a frame already under way keeps the copy it took at
    // its start.
    state_->settings = settings;
}

GuardSettings GuardedTracker::guardSettings() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->settings;
}

GuardReport GuardedTracker::guardReport() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->report;
}

}  // namespace ostrel
}  // namespace mq
