#pragma once

// What became of a command or a parameter change sent to a control port, judged as the tracker
// itself would from the records that come back: the tracker drops a value it does not take and
// a capture it cannot start without a word, and the record shows which.

#include <chrono>
#include <string>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/RemoteClient.h"

namespace mq {
namespace remote {

struct RequestOutcome {
    enum class Status {
        APPLIED,    ///< the record shows the change (or the command is not one a record can judge)
        REFUSED,    ///< the record shows that the tracker did not take it, or the service serves no such
                    ///< object (then no record came); `reason` says why
        NO_RECORD,  ///< sent, but no record came in time; `reason` has the client's message
        FAILED,     ///< the network failed; `reason` has the client's message
    };
    Status status{Status::NO_RECORD};
    std::string reason;
    ostrel::OstrelParams record;      ///< the last record read
    ostrel::OstrelParamsMask present;  ///< the fields it carried
    bool hasRecord{false};             ///< whether a record was read (none for a refused object)
};

/// Sends the parameter change, then reads records until one shows the value taken, or until
/// three have come that do not (by the third the change has surely been applied to a frame).
RequestOutcome changeParam(RemoteClient& client, ostrel::OstrelParam id, float value,
                           std::chrono::milliseconds timeout);
/// Sends the command and reads the next record; a capture is judged against it (the frame and
/// rectangle sizes, the ring), as orvalis_track judges one.
RequestOutcome sendCommand(RemoteClient& client, ostrel::OstrelCommand id, float arg1, float arg2, float arg3,
                           std::chrono::milliseconds timeout);

}  // namespace remote
}  // namespace mq
