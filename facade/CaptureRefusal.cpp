/*
 * Explains in words why a capture command cannot be applied, by working out its placement again
 * from the tracker's parameters. executeCommand notes the captures that the base class queued in
 * pending_; processFrame moves them to judging_, lets the base class process the frame, then
 * passes the last one to captureRefusalReason. The outcome stays in lastRefusal_ for lastRefusal
 * to copy out. mutex_ guards pending_ and lastRefusal_, but judging_ is also read outside it, so
 * calls of processFrame must not overlap.
 */
#include "facade/CaptureRefusal.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/CaptureFit.h"

namespace mq {
namespace ostrel {

namespace {

/// Truncation toward zero as the engine applies it to a command's float, kept within the int range.
int64_t truncated(float value) {
    const double v = static_cast<double>(value);
    // Compared as double, which holds both int limits exactly where float cannot hold 2147483647.
    // In between, 12.9 gives 12 and -0.5 gives 0.
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int64_t>(v);
}

std::string pixels(int64_t count) { return std::to_string(count) + (count == 1 ? " pixel" : " pixels"); }

// An overshoot of zero or less means the centre is within that limit and adds nothing. Two sides
// read "3 pixels too far left and 1 pixel too far up".
void addSide(std::string& sides, int64_t overshoot, const char* direction) {
    if (overshoot <= 0) return;
    if (!sides.empty()) sides += " and ";
    sides += pixels(overshoot) + " too far " + direction;
}

}  // namespace

// The checks run in order and the first that fails supplies the text; an empty string means that
// none did.
std::string captureRefusalReason(const OstrelParams& record, float x, float y, bool percents, float frameId) {
    const int64_t width = record.frameWidth;
    const int64_t height = record.frameHeight;
    if (width <= 0 || height <= 0) return "no frame has been processed yet: a capture is applied with a frame";
    if (!std::isfinite(x) || !std::isfinite(y)) return "the capture point is not a number";
    // Negative percentages stay unscaled for the next test. 50 percent of a 640-pixel width gives
    // 320.
    if (percents && x >= 0.0f && y >= 0.0f) {
        x = static_cast<float>(record.frameWidth) * (x / 100.0f);
        y = static_cast<float>(record.frameHeight) * (y / 100.0f);
    }
    // One negative coordinate replaces both, so (-1, 200) is judged at the rectangle's centre. The
    // sign is tested before truncation, which would turn -0.5 into 0.
    if (x < 0.0f || y < 0.0f) {
        x = static_cast<float>(record.rectX);
        y = static_cast<float>(record.rectY);
    }
    const int64_t centreX = truncated(x);
    const int64_t centreY = truncated(y);
    const std::string box = std::to_string(record.rectWidth) + " x " + std::to_string(record.rectHeight) + " rectangle";
    const std::string frame = std::to_string(width) + " x " + std::to_string(height) + " frame";

    const CaptureCentres centres =
        captureCentres(record.rectWidth, record.rectHeight, record.frameWidth, record.frameHeight);
    const std::string margin = pixels(kCaptureMargin);
    if (centres.none()) {
        // The smallest frame holds one centre, with the margin and half the rectangle on either side.
        const int64_t neededWidth = 2 * (record.rectWidth / 2 + kCaptureMargin) + 1;
        // The halving drops the remainder, so heights 40 and 41 both need 2 * (20 +
        // kCaptureMargin) + 1 rows.
        const int64_t neededHeight = 2 * (record.rectHeight / 2 + kCaptureMargin) + 1;
        return "a " + box + " does not fit a " + frame + " with the " + margin +
               " kept free at every edge: it needs a frame of at least " + std::to_string(neededWidth) + " x " +
               std::to_string(neededHeight);
    }
    const int64_t minX = centres.firstX;
    const int64_t maxX = centres.lastX;
    const int64_t minY = centres.firstY;
    const int64_t maxY = centres.lastY;
    std::string sides;
    addSide(sides, minX - centreX, "left");
    addSide(sides, centreX - maxX, "right");
    addSide(sides, minY - centreY, "up");
    addSide(sides, centreY - maxY, "down");
    if (!sides.empty()) {
        return "the " + box + " centred at (" + std::to_string(centreX) + ", " + std::to_string(centreY) + ") lies " +
               sides + ": it must stay " + margin + " inside every edge of the " + frame +
               ", so its centre may lie at x " + std::to_string(minX) + " to " + std::to_string(maxX) + " and y " +
               std::to_string(minY) + " to " + std::to_string(maxY);
    }
    // Only a slot past the ring is refused: with 2 frames, 1.9 truncates to 1 and passes, while 2
    // fails. Negative values pass.
    const int64_t slot = truncated(frameId);
    if (slot >= record.frameBufferSize) {
        return "frame slot " + std::to_string(slot) + " is not in the ring of " + std::to_string(record.frameBufferSize) +
               " frames: give 0 to " + std::to_string(record.frameBufferSize - 1) + ", or -1 for the newest frame";
    }
    return {};
}

bool ExplainingOrvalis::executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) {
    const bool queued = Orvalis::executeCommand(id, arg1, arg2, arg3);
    if (queued && (id == OstrelCommand::CAPTURE || id == OstrelCommand::CAPTURE_PERCENTS)) {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back({id, arg1, arg2, arg3, {}});
    }
    return queued;
}

bool ExplainingOrvalis::processFrame(mq::video::Frame& frame) {
    // A negative capture point means the rectangle's centre as the frame finds it.
    OstrelParams before;
    getParams(before);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // judging_ is empty at this point, so the swap also empties pending_. The lock ends before
        // the frame is processed, so executeCommand need not wait for it here.
        judging_.swap(pending_);
    }
    const bool accepted = Orvalis::processFrame(frame);
    // A frame without captures leaves lastRefusal_ alone, so a refusal stays readable until a
    // later capture is judged.
    if (judging_.empty()) return accepted;
    const std::lock_guard<std::mutex> lock(mutex_);
    // Going back in at the front keeps these older than captures queued meanwhile, so back() still
    // finds the newest.
    if (!accepted) {
        // A rejected frame leaves the engine's commands queued for the next one; so are these.
        pending_.insert(pending_.begin(), judging_.begin(), judging_.end());
        judging_.clear();
        return false;
    }
    OstrelParams met;
    getParams(met);
    // The sizes come from after the frame, but the frame may have moved the rectangle, so its
    // earlier centre is restored.
    met.rectX = before.rectX;
    met.rectY = before.rectY;
    // Each capture starts afresh, so the last one of the frame decides.
    const CommandRefusal& last = judging_.back();
    std::string reason = captureRefusalReason(met, last.arg1, last.arg2, last.command == OstrelCommand::CAPTURE_PERCENTS,
                                              last.arg3);
    if (reason.empty()) {
        lastRefusal_.reset();
    } else {
        lastRefusal_ = last;
        lastRefusal_->reason = std::move(reason);
    }
    // Cleared only now because last refers to an element of judging_.
    judging_.clear();
    return true;
}

std::optional<CommandRefusal> ExplainingOrvalis::lastRefusal() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastRefusal_;
}

}  // namespace ostrel
}  // namespace mq
