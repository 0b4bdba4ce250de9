#include "remote/ServedObjects.h"

namespace mq {
namespace remote {

ObjectRefusal ServedObjects::check(bool isNamed, uint32_t object) const {
    if (set == nullptr) return isNamed ? ObjectRefusal::SINGLE_TRACKER : ObjectRefusal::NONE;
    if (!isNamed) return ObjectRefusal::OBJECT_NEEDED;
    return set->contains(object) ? ObjectRefusal::NONE : ObjectRefusal::UNKNOWN_OBJECT;
}

bool ServedObjects::record(uint32_t object, ostrel::OstrelParams& record) const {
    if (set == nullptr) {
        tracker->getParams(record);
        return true;
    }
    return set->params(object, record).ok();
}

bool ServedObjects::perform(uint32_t object, const uint8_t* message, int size) const {
    if (set == nullptr) return tracker->decodeAndExecuteCommand(message, size);
    return set->decodeAndExecuteCommand(object, message, size).ok();
}

}  // namespace remote
}  // namespace mq
