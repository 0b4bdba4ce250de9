/*
 * Sends one request through a RemoteClient and decides from the records that follow whether the
 * tracker took it. changeParam compares up to three records with the value it sent, while
 * sendCommand reads one and examines it further only for captures. Both fetch records through
 * nextRecord, which fills in the outcome itself when none comes, so they can return it as it
 * stands.
 */
#include "remote/RequestOutcome.h"

#include <algorithm>

#include "engine/support/ConfigFields.h"
#include "engine/support/FloatToInt.h"
#include "facade/CaptureRefusal.h"
#include "remote/ControlNames.h"
#include "remote/RecordFields.h"

namespace mq {
namespace remote {

namespace {

using Clock = std::chrono::steady_clock;
using ostrel::OstrelParam;
using ostrel::OstrelParamsMask;
using Status = RequestOutcome::Status;
namespace config = ostrel::detail;

// The first records may still describe the state before the change, so one mismatch is not yet a
// refusal.
constexpr int kRecordsToJudge = 3;

std::string nameOf(OstrelParam id) {
    for (const ParamName& p : paramNames()) {
        if (p.id == id) return p.name;
    }
    return "parameter " + std::to_string(static_cast<int>(id));
}

// Reads the next record; false with the outcome filled in when none comes.
bool nextRecord(RemoteClient& client, Clock::time_point deadline, RequestOutcome& outcome) {
    // Rounds up so that 0.4 ms left becomes a wait of 1 ms and not 0. A deadline already past
    // gives a negative rest, which is raised to 0 below.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    std::string error;
    const ReceiveStatus got =
        client.receiveRecord(outcome.record, std::max(left, std::chrono::milliseconds(0)), error, &outcome.present);
    if (got == ReceiveStatus::RECORD) {
        outcome.hasRecord = true;
        return true;
    }
    outcome.status = got == ReceiveStatus::TIMEOUT   ? Status::NO_RECORD
                     : got == ReceiveStatus::REFUSED ? Status::REFUSED
                                                     : Status::FAILED;
    outcome.reason = error;
    return false;
}

}  // namespace

// The timeout covers all the records together, not each one. If it runs out after a mismatch, the
// outcome is NO_RECORD although hasRecord is set and the last record is kept.
RequestOutcome changeParam(RemoteClient& client, OstrelParam id, float value, std::chrono::milliseconds timeout) {
    RequestOutcome outcome;
    std::string error;
    if (!client.sendParam(id, value, error)) {
        outcome.status = Status::FAILED;
        outcome.reason = error;
        return outcome;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    const config::ConfigParameter* field = config::configParameter(id);
    // With no table entry there is no field to compare, so the request counts as refused once a
    // record shows that the port answers.
    if (field == nullptr) {
        if (!nextRecord(client, deadline, outcome)) return outcome;
        outcome.status = Status::REFUSED;
        outcome.reason = id == OstrelParam::RESERVED_PARAM ? "RESERVED_PARAM is read only: the tracker takes no value for it"
                                                           : nameOf(id) + " is not a parameter the tracker knows";
        return outcome;
    }
    const int index = recordFieldIndex(field->name);
    // As the tracker applies it: truncated toward zero.
    const int32_t taken = ostrel::detail::saturateToInt(value);
    for (int seen = 0; seen < kRecordsToJudge; ++seen) {
        if (!nextRecord(client, deadline, outcome)) return outcome;
        // A record without the field cannot tell.
        if (!maskFlag(outcome.present, index)) {
            outcome.status = Status::APPLIED;
            return outcome;
        }
        const std::string shown = formatRecordField(outcome.record, index);
        // A flag shows 1 for any nonzero value, so sending 2 is matched against "1"; other fields
        // match the truncated number, so 64.7 is matched against "64".
        const bool shows = field->isFlag() ? shown == (taken != 0 ? "1" : "0") : shown == std::to_string(taken);
        if (shows) {
            outcome.status = Status::APPLIED;
            return outcome;
        }
    }
    const std::string name = nameOf(id);
    const std::string still = "the record still shows " + std::string(field->name) + " = " +
                              formatRecordField(outcome.record, index);
    outcome.status = Status::REFUSED;
    // Picks the most specific reason: a value outside the range first, then the sizes a host
    // program may lock, then the plain mismatch.
    if (field->range != nullptr && !field->range->accepts(taken)) {
        outcome.reason = name + " " + std::to_string(taken) + " is not allowed: " + config::rangeText(*field->range) +
                         " (" + still + ")";
    } else if (id == OstrelParam::FRAME_BUFFER_SIZE || id == OstrelParam::SEARCH_WINDOW_WIDTH ||
               id == OstrelParam::SEARCH_WINDOW_HEIGHT) {
        outcome.reason = "the tracker did not take " + name + " " + std::to_string(taken) + ": " + still +
                         " (a control port takes the ring and window sizes only when its host program allows them)";
    } else {
        outcome.reason = "the tracker did not take " + name + " " + std::to_string(taken) + ": " + still;
    }
    return outcome;
}

// For commands other than captures, the arrival of a record is enough for APPLIED.
RequestOutcome sendCommand(RemoteClient& client, ostrel::OstrelCommand id, float arg1, float arg2, float arg3,
                           std::chrono::milliseconds timeout) {
    RequestOutcome outcome;
    std::string error;
    if (!client.sendCommand(id, arg1, arg2, arg3, error)) {
        outcome.status = Status::FAILED;
        outcome.reason = error;
        return outcome;
    }
    if (!nextRecord(client, Clock::now() + timeout, outcome)) return outcome;
    outcome.status = Status::APPLIED;
    const bool capture = id == ostrel::OstrelCommand::CAPTURE || id == ostrel::OstrelCommand::CAPTURE_PERCENTS;
    const OstrelParamsMask& p = outcome.present;
    // The capture check reads these fields of the record, so if one is missing the capture is left
    // as APPLIED. An empty reason means no refusal was found.
    if (capture && p.frameWidth && p.frameHeight && p.rectWidth && p.rectHeight && p.frameBufferSize) {
        outcome.reason = ostrel::captureRefusalReason(outcome.record, arg1, arg2,
                                                      id == ostrel::OstrelCommand::CAPTURE_PERCENTS, arg3);
        if (!outcome.reason.empty()) outcome.status = Status::REFUSED;
    }
    return outcome;
}

}  // namespace remote
}  // namespace mq
