#pragma once

// Internal: what a control port drives, one tracker or several objects (a tracker set's, or an
// owner's ControlledObjects), behind the few operations the service performs on it. A single
// tracker is object 0, the only one it has; several objects are their ids, and object 0 stands
// for the default object, which datagrams naming no object reach (without one there is none).

#include <cstdint>
#include <string>

#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/ControlledObjects.h"
#include "remote/ObjectFrame.h"

namespace mq {
namespace remote {

class ServedObjects {
public:
    /// `defaultObject` must be 0 for a single tracker: configError() says so otherwise.
    ServedObjects(ostrel::Ostrel& tracker, uint32_t defaultObject) : tracker(&tracker), defaultObject(defaultObject) {}
    ServedObjects(ostrel::TrackerSet& set, uint32_t defaultObject) : set(&set), defaultObject(defaultObject) {}
    ServedObjects(ControlledObjects& objects, uint32_t defaultObject) : objects(&objects), defaultObject(defaultObject) {}

    /// Why the service cannot start with this default object, or empty.
    std::string configError() const;
    /// Whether the records of `object` go out in the object frame: those of several objects do,
    /// but for the default object's to a receiver that named none.
    bool named(uint32_t object) const { return several() && object != 0; }
    /// Why a datagram naming `object` (0 and unnamed: none) is not served, or NONE.
    ObjectRefusal check(bool isNamed, uint32_t object) const;
    /// The object's published record; false when it has gone.
    bool record(uint32_t object, ostrel::OstrelParams& record) const;
    /// A decoded parameter change, through the object's setParam; false when refused.
    bool setParam(uint32_t object, ostrel::OstrelParam id, float value) const;
    /// A decoded command, through the object's executeCommand; false when refused.
    bool executeCommand(uint32_t object, ostrel::OstrelCommand id, float arg1, float arg2, float arg3) const;

private:
    // The set's id of `object`: 0 is the default object.
    uint32_t idOf(uint32_t object) const { return object == 0 ? defaultObject : object; }
    bool several() const { return set != nullptr || objects != nullptr; }
    bool contains(uint32_t id) const { return set != nullptr ? set->contains(id) : objects->contains(id); }

    ostrel::Ostrel* tracker{nullptr};
    ostrel::TrackerSet* set{nullptr};
    ControlledObjects* objects{nullptr};
    uint32_t defaultObject{0};
};

}  // namespace remote
}  // namespace mq
