/*
 * Routes each control request by element id: 1 goes straight to the first tracker, and a higher id
 * is shifted by inSet and passed to the shared set. Element id 3, for example, reaches set id 2.
 */
#include "gst/ElementObjects.h"

namespace mq {
namespace gstreamer {

bool ElementObjects::contains(uint32_t id) const {
    if (id == 1) return true;
    // The null test must come first, since the later operands dereference the set; id 0 maps to 0
    // and is refused before the set is asked.
    return further_ != nullptr && inSet(id) != 0 && further_->contains(inSet(id));
}

bool ElementObjects::record(uint32_t id, ostrel::OstrelParams& record) const {
    if (id == 1) {
        first_.getParams(record);
        return true;
    }
    // With no set or id 0, record is left as it was, so read it only after true.
    return further_ != nullptr && inSet(id) != 0 && further_->params(inSet(id), record).ok();
}

bool ElementObjects::setParam(uint32_t id, ostrel::OstrelParam param, float value) {
    if (id == 1) return first_.setParam(param, value);
    return further_ != nullptr && inSet(id) != 0 && further_->setParam(inSet(id), param, value).ok();
}

bool ElementObjects::executeCommand(uint32_t id, ostrel::OstrelCommand command, float arg1, float arg2, float arg3) {
    if (id == 1) return first_.executeCommand(command, arg1, arg2, arg3);
    return further_ != nullptr && inSet(id) != 0 && further_->executeCommand(inSet(id), command, arg1, arg2, arg3).ok();
}

}  // namespace gstreamer
}  // namespace mq
