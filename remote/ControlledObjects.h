#pragma once

// What a control port serving several objects drives, for an owner whose objects are not all in
// one TrackerSet, or who watches what the port does to them (RemoteControlService takes a set
// directly otherwise).

#include <cstdint>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"

namespace mq {
namespace remote {

/// Objects addressed by ids from 1. The service thread calls these while the owner processes
/// frames: each must be safe beside the owner's processing, as a TrackerSet's calls are.
class ControlledObjects {
public:
    virtual ~ControlledObjects() = default;
    /// Whether an object of that id is served.
    virtual bool contains(uint32_t id) const = 0;
    /// The object's published record; false when it is not served (any more).
    virtual bool record(uint32_t id, ostrel::OstrelParams& record) const = 0;
    /// A decoded parameter change for the object, as Ostrel::setParam takes it; false when refused.
    virtual bool setParam(uint32_t id, ostrel::OstrelParam param, float value) = 0;
    /// A decoded command for the object, as Ostrel::executeCommand takes it; false when refused.
    virtual bool executeCommand(uint32_t id, ostrel::OstrelCommand command, float arg1, float arg2, float arg3) = 0;
};

}  // namespace remote
}  // namespace mq
