#pragma once

// Internal: what a control port drives, one tracker or the objects of a tracker set, behind the
// few operations the service performs on it. A single tracker is object 0, the only one it has;
// a set's objects are their ids, and object 0 stands for its default object, which datagrams
// naming no object reach (a set without one has no object 0).

#include <cstdint>
#include <string>

#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/ObjectFrame.h"

namespace mq {
namespace remote {

class ServedObjects {
public:
    /// `defaultObject` must be 0 for a single tracker: configError() says so otherwise.
    ServedObjects(ostrel::Ostrel& tracker, uint32_t defaultObject) : tracker(&tracker), defaultObject(defaultObject) {}
    ServedObjects(ostrel::TrackerSet& set, uint32_t defaultObject) : set(&set), defaultObject(defaultObject) {}

    /// Why the service cannot start with this default object, or empty.
    std::string configError() const;
    /// Whether the records of `object` go out in the object frame: a set's do, but for those of
    /// its default object to a receiver that named none.
    bool named(uint32_t object) const { return set != nullptr && object != 0; }
    /// Why a datagram naming `object` (0 and unnamed: none) is not served, or NONE.
    ObjectRefusal check(bool isNamed, uint32_t object) const;
    /// The object's published record; false when it has gone.
    bool record(uint32_t object, ostrel::OstrelParams& record) const;
    /// Hands a command or parameter-change message to the object's decodeAndExecuteCommand, the
    /// entry for messages that an Ostrel may make its own; false when refused.
    bool perform(uint32_t object, const uint8_t* message, int size) const;

private:
    // The set's id of `object`: 0 is the default object.
    uint32_t idOf(uint32_t object) const { return object == 0 ? defaultObject : object; }

    ostrel::Ostrel* tracker{nullptr};
    ostrel::TrackerSet* set{nullptr};
    uint32_t defaultObject{0};
};

}  // namespace remote
}  // namespace mq
