#pragma once

// Internal: what a control port drives, one tracker or the objects of a tracker set, behind the
// few operations the service performs on it. A single tracker is object 0, the only one it has;
// a set's objects are their ids, and it has no object 0.

#include <cstdint>

#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/ObjectFrame.h"

namespace mq {
namespace remote {

class ServedObjects {
public:
    explicit ServedObjects(ostrel::Ostrel& tracker) : tracker(&tracker) {}
    explicit ServedObjects(ostrel::TrackerSet& set) : set(&set) {}

    /// Whether datagrams and records name their object (a set) or not (a single tracker).
    bool named() const { return set != nullptr; }
    /// Why a datagram naming `object` (0 and unnamed: none) is not served, or NONE.
    ObjectRefusal check(bool isNamed, uint32_t object) const;
    /// The object's published record; false when it has gone.
    bool record(uint32_t object, ostrel::OstrelParams& record) const;
    /// A decoded parameter change, through the object's setParam; false when refused.
    bool setParam(uint32_t object, ostrel::OstrelParam id, float value) const;
    /// A decoded command, through the object's executeCommand; false when refused.
    bool executeCommand(uint32_t object, ostrel::OstrelCommand id, float arg1, float arg2, float arg3) const;

private:
    ostrel::Ostrel* tracker{nullptr};
    ostrel::TrackerSet* set{nullptr};
};

}  // namespace remote
}  // namespace mq
