#pragma once

// What a control port serving several objects drives, for an owner whose objects are not all in
// one TrackerSet, or who watches what the port does to them (RemoteControlService takes a set
// directly otherwise).

#include <cstdint>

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
    /// A command or parameter-change message for the object, as Ostrel::decodeAndExecuteCommand
    /// takes it; false when refused.
    virtual bool perform(uint32_t id, const uint8_t* message, int size) = 0;
};

}  // namespace remote
}  // namespace mq
