/*
 * Takes commands for the tracking core in two stages: executeCommand checks the id and queues the
 * command with its raw float arguments, and processCommands later drains the queue and applies
 * each one. Applying either calls a method of the core or edits the rectangle and search window in
 * its parameters. Positions are clamped to the frame or refused, depending on the command. A
 * refusal at this second stage is silent, so the result of executeCommand tells only that the
 * command was queued.
 */
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/support/ConfigFields.h"

namespace mq {
namespace ostrel {

namespace {

// Caller offsets are added in 64 bits and the sum brought back to the int range, so that
// no offset can overflow a coordinate.
int32_t addOffset(int32_t position, int32_t offset) {
    // For example, 2147483647 plus 10 stays 2147483647 instead of turning negative.
    return detail::saturateToInt(static_cast<int64_t>(position) + static_cast<int64_t>(offset));
}

// Strictly inside 0..100; NaN is not a percentage and is refused like 0 and 100.
bool isPercent(float value) { return value > 0.0f && value < 100.0f; }

// x first, then y; per axis the lower bound and then the upper one, so that on a frame
// narrower than the rectangle the upper bound decides.
void clampRectangle(OstrelParams& p) {
    // On a 640-wide frame a 64-wide rectangle has hw = 32, so rectX ends in 33 .. 607, the same
    // open interval that SET_RECT_POSITION tests.
    const int32_t hw = p.rectWidth / 2;
    const int32_t hh = p.rectHeight / 2;
    if (p.rectX <= hw) p.rectX = hw + 1;
    if (p.rectX >= p.frameWidth - hw) p.rectX = p.frameWidth - hw - 1;
    if (p.rectY <= hh) p.rectY = hh + 1;
    if (p.rectY >= p.frameHeight - hh) p.rectY = p.frameHeight - hh - 1;
}

// Keeps the window centre on the frame; the window itself may reach beyond it.
void clampSearchWindow(OstrelParams& p) {
    // On a 640-wide frame the centre ends in 1 .. 639; the window's own size plays no part.
    if (p.searchWindowX <= 0) p.searchWindowX = 1;
    if (p.searchWindowX >= p.frameWidth) p.searchWindowX = p.frameWidth - 1;
    if (p.searchWindowY <= 0) p.searchWindowY = 1;
    if (p.searchWindowY >= p.frameHeight) p.searchWindowY = p.frameHeight - 1;
}

}  // namespace

// Stateless steps that work on the core passed in; being nested in LumoCore, they may use its
// non-public members.
struct LumoCore::CommandSteps {
    // Copies the integer position into the float centre, so it has to run after clampRectangle or
    // the two would disagree.
    static void centreOnRectangle(LumoCore& core) {
        core.rectangle.centerX = static_cast<float>(core.params.rectX);
        core.rectangle.centerY = static_cast<float>(core.params.rectY);
    }

    // The meaning of a1 .. a3 depends on the command, and those a command does not use are
    // ignored.
    static void applyCommand(LumoCore& core, OstrelCommand id, float a1, float a2, float a3) {
        OstrelParams& p = core.params;
        switch (id) {
            case OstrelCommand::CAPTURE:
                core.capture(a1, a2, detail::saturateToInt(a3), false);
                return;
            case OstrelCommand::CAPTURE_PERCENTS:
                core.capture(a1, a2, detail::saturateToInt(a3), true);
                return;
            case OstrelCommand::RESET:
                core.reset();
                return;
            case OstrelCommand::SET_INERTIAL_MODE:
                core.setInertialMode();
                return;
            case OstrelCommand::SET_LOST_MODE:
                core.setLostMode();
                return;
            case OstrelCommand::SET_STATIC_MODE:
                core.setStaticMode();
                return;
            case OstrelCommand::ADJUST_RECT_SIZE:
                core.setTrackingRectangleSizeAutomatically();
                return;
            case OstrelCommand::ADJUST_RECT_POSITION:
                core.setTrackingRectanglePositionAutomatically();
                return;
            case OstrelCommand::MOVE_RECT: {
                const int32_t dx = detail::saturateToInt(a1);
                const int32_t dy = detail::saturateToInt(a2);
                // Outside FREE mode the shift is handed to movePattern, and neither the position
                // parameters nor the centre are written here.
                if (!core.inMode(OstrelMode::FREE)) {
                    // While tracking the rectangle follows the pattern; a refused shift changes nothing.
                    core.movePattern(dx, dy);
                    return;
                }
                // An overshoot stops at the border: with the 640 and 64 above, 600 moved by 100
                // gives 700, which is clamped to 607.
                p.rectX = addOffset(p.rectX, dx);
                p.rectY = addOffset(p.rectY, dy);
                clampRectangle(p);
                centreOnRectangle(core);
                return;
            }
            case OstrelCommand::SET_RECT_POSITION: {
                const int32_t x = detail::saturateToInt(a1);
                const int32_t y = detail::saturateToInt(a2);
                const int32_t hw = p.rectWidth / 2;
                const int32_t hh = p.rectHeight / 2;
                // Unlike MOVE_RECT, a position too near the border is refused whole, not clamped,
                // and so is any position outside FREE mode.
                if (!(hw < x && x < p.frameWidth - hw && hh < y && y < p.frameHeight - hh) || !core.inMode(OstrelMode::FREE)) return;
                p.rectX = x;
                p.rectY = y;
                // The centre keeps the caller's float values, fraction included, while rectX and
                // rectY hold the converted integers that were tested.
                core.rectangle.centerX = a1;
                core.rectangle.centerY = a2;
                return;
            }
            case OstrelCommand::SET_RECT_POSITION_PERCENTS:
                if (!isPercent(a1) || !isPercent(a2) || !core.inMode(OstrelMode::FREE)) return;
                // 50 percent of 640 gives 320; 1 percent gives about 6, which the clamp then
                // raises to 33 for a 64-wide rectangle.
                p.rectX = detail::saturateToInt(a1 / 100.0f * static_cast<float>(p.frameWidth));
                p.rectY = detail::saturateToInt(a2 / 100.0f * static_cast<float>(p.frameHeight));
                clampRectangle(p);
                centreOnRectangle(core);
                return;
            case OstrelCommand::MOVE_SEARCH_WINDOW:
                // The search window commands have no mode test, so they take effect while tracking
                // too.
                p.searchWindowX = addOffset(p.searchWindowX, detail::saturateToInt(a1));
                p.searchWindowY = addOffset(p.searchWindowY, detail::saturateToInt(a2));
                clampSearchWindow(p);
                return;
            case OstrelCommand::SET_SEARCH_WINDOW_POSITION:
                p.searchWindowX = detail::saturateToInt(a1);
                p.searchWindowY = detail::saturateToInt(a2);
                clampSearchWindow(p);
                return;
            case OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS:
                if (!isPercent(a1) || !isPercent(a2)) return;
                p.searchWindowX = detail::saturateToInt(static_cast<float>(p.frameWidth) * (a1 / 100.0f));
                p.searchWindowY = detail::saturateToInt(static_cast<float>(p.frameHeight) * (a2 / 100.0f));
                clampSearchWindow(p);
                return;
            case OstrelCommand::CHANGE_RECT_SIZE: {
                // Tested on the wide sums: a huge change must not wrap back into range.
                const int64_t w = static_cast<int64_t>(p.rectWidth) + detail::saturateToInt(a1);
                const int64_t h = static_cast<int64_t>(p.rectHeight) + detail::saturateToInt(a2);
                // Both sides are tested before either is written, so a change with one bad side
                // leaves the whole size as it was.
                if (!detail::kRectSide.accepts(w) || !detail::kRectSide.accepts(h)) return;
                p.rectWidth = static_cast<int32_t>(w);
                p.rectHeight = static_cast<int32_t>(h);
                return;
            }
            default:
                return;
        }
    }
};

bool LumoCore::executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) {
    // Compared as a number because a caller can cast any integer to the enum. The test relies on
    // CAPTURE being the lowest id and CHANGE_RECT_SIZE the highest; a command added beyond them is
    // refused until the bounds are moved.
    const int32_t raw = static_cast<int32_t>(id);
    if (raw < static_cast<int32_t>(OstrelCommand::CAPTURE) ||
        raw > static_cast<int32_t>(OstrelCommand::CHANGE_RECT_SIZE)) {
        return false;
    }
    requests.commands.push(QueuedCommand{id, arg1, arg2, arg3});
    return true;
}

void LumoCore::processCommands() {
    requests.commands.drain([this](const QueuedCommand& c) { CommandSteps::applyCommand(*this, c.id, c.arg1, c.arg2, c.arg3); },
                            [this](const QueuedCommand& capture) {
                                // Converts the third argument and derives the percent flag just as
                                // applyCommand does, so the check judges the same capture that
                                // would be run.
                                return captureSucceeds(capture.arg1, capture.arg2, detail::saturateToInt(capture.arg3),
                                                       capture.id == OstrelCommand::CAPTURE_PERCENTS);
                            });
}

}  // namespace ostrel
}  // namespace mq
