#include "remote/ServedObjects.h"

namespace mq {
namespace remote {

std::string ServedObjects::configError() const {
    if (set != nullptr || defaultObject == 0) return {};
    return "defaultObject " + std::to_string(defaultObject) +
           " names an object of a tracker set, and the service serves a single tracker: leave it 0";
}

ObjectRefusal ServedObjects::check(bool isNamed, uint32_t object) const {
    if (set == nullptr) return isNamed ? ObjectRefusal::SINGLE_TRACKER : ObjectRefusal::NONE;
    // A datagram naming object 0 names no object the set holds, default or not.
    if (isNamed) return object != 0 && set->contains(object) ? ObjectRefusal::NONE : ObjectRefusal::UNKNOWN_OBJECT;
    if (defaultObject == 0) return ObjectRefusal::OBJECT_NEEDED;
    return set->contains(defaultObject) ? ObjectRefusal::NONE : ObjectRefusal::UNKNOWN_OBJECT;
}

bool ServedObjects::record(uint32_t object, ostrel::OstrelParams& record) const {
    if (set == nullptr) {
        tracker->getParams(record);
        return true;
    }
    return set->params(idOf(object), record).ok();
}

bool ServedObjects::perform(uint32_t object, const uint8_t* message, int size) const {
    if (set == nullptr) return tracker->decodeAndExecuteCommand(message, size);
    return set->decodeAndExecuteCommand(idOf(object), message, size).ok();
}

}  // namespace remote
}  // namespace mq
