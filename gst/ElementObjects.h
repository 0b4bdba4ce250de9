#pragma once

// Internal: the element's objects as its control port serves them, by the ids the element gives
// them: 1 its first object, a tracker of its own, and the further objects those of its tracker
// set, element id = set id + 1.

#include <cstdint>
#include <memory>

#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"
#include "remote/ControlledObjects.h"

namespace mq {
namespace gstreamer {

class ElementObjects : public remote::ControlledObjects {
public:
    /// `further` may be empty (max-objects=1); it is held while the port serves it.
    ElementObjects(ostrel::Ostrel& first, std::shared_ptr<ostrel::TrackerSet> further)
        : first_(first), further_(std::move(further)) {}

    bool contains(uint32_t id) const override;
    bool record(uint32_t id, ostrel::OstrelParams& record) const override;
    bool setParam(uint32_t id, ostrel::OstrelParam param, float value) override;
    bool executeCommand(uint32_t id, ostrel::OstrelCommand command, float arg1, float arg2, float arg3) override;

private:
    // The set's id of a further object's element id; 0, which the set never gives, for the first.
    static ostrel::ObjectId inSet(uint32_t id) { return id > 1 ? id - 1 : 0; }

    ostrel::Ostrel& first_;
    std::shared_ptr<ostrel::TrackerSet> further_;
};

}  // namespace gstreamer
}  // namespace mq
