#include "gst/ElementObjects.h"

namespace mq {
namespace gstreamer {

bool ElementObjects::contains(uint32_t id) const {
    if (id == 1) return true;
    return further_ != nullptr && inSet(id) != 0 && further_->contains(inSet(id));
}

bool ElementObjects::record(uint32_t id, ostrel::OstrelParams& record) const {
    if (id == 1) {
        first_.getParams(record);
        return true;
    }
    return further_ != nullptr && inSet(id) != 0 && further_->params(inSet(id), record).ok();
}

bool ElementObjects::perform(uint32_t id, const uint8_t* message, int size) {
    if (id == 1) return first_.decodeAndExecuteCommand(message, size);
    return further_ != nullptr && inSet(id) != 0 && further_->decodeAndExecuteCommand(inSet(id), message, size).ok();
}

}  // namespace gstreamer
}  // namespace mq
