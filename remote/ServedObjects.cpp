#include "remote/ServedObjects.h"

namespace mq {
namespace remote {

std::string ServedObjects::configError() const {
    if (several() || defaultObject == 0) return {};
    return "defaultObject " + std::to_string(defaultObject) +
           " names one of several objects, and the service serves a single tracker: leave it 0";
}

ObjectRefusal ServedObjects::check(bool isNamed, uint32_t object) const {
    if (!several()) return isNamed ? ObjectRefusal::SINGLE_TRACKER : ObjectRefusal::NONE;
    // A datagram naming object 0 names no object served, default or not.
    if (isNamed) return object != 0 && contains(object) ? ObjectRefusal::NONE : ObjectRefusal::UNKNOWN_OBJECT;
    if (defaultObject == 0) return ObjectRefusal::OBJECT_NEEDED;
    return contains(defaultObject) ? ObjectRefusal::NONE : ObjectRefusal::UNKNOWN_OBJECT;
}

bool ServedObjects::record(uint32_t object, ostrel::OstrelParams& record) const {
    if (set != nullptr) return set->params(idOf(object), record).ok();
    if (objects != nullptr) return objects->record(idOf(object), record);
    tracker->getParams(record);
    return true;
}

bool ServedObjects::perform(uint32_t object, const uint8_t* message, int size) const {
    if (set != nullptr) return set->decodeAndExecuteCommand(idOf(object), message, size).ok();
    if (objects != nullptr) return objects->perform(idOf(object), message, size);
    return tracker->decodeAndExecuteCommand(message, size);
}

}  // namespace remote
}  // namespace mq
