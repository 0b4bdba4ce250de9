/*
 * Forwards record reads, parameter changes and commands to the one backend the constructor was
 * given: a tracker set, an owner's objects or a single tracker. The forwarding methods test the
 * set, then the objects, and fall through to the tracker. None of them calls check(), so judging
 * whether a datagram's object is served is a separate step for the caller.
 */
#include "remote/ServedObjects.h"

namespace mq {
namespace remote {

std::string ServedObjects::configError() const {
    if (several() || defaultObject == 0) return {};
    return "defaultObject " + std::to_string(defaultObject) +
           " names one of several objects, and the service serves a single tracker: leave it 0";
}

ObjectRefusal ServedObjects::check(bool isNamed, uint32_t object) const {
    // A single tracker refuses any named object, even 0; only an unnamed datagram reaches it.
    if (!several()) return isNamed ? ObjectRefusal::SINGLE_TRACKER : ObjectRefusal::NONE;
    // A datagram naming object 0 names no object served, default or not.
    if (isNamed) return object != 0 && contains(object) ? ObjectRefusal::NONE : ObjectRefusal::UNKNOWN_OBJECT;
    if (defaultObject == 0) return ObjectRefusal::OBJECT_NEEDED;
    // Membership is looked up on each call, so a default object that is not held gives
    // UNKNOWN_OBJECT, not OBJECT_NEEDED.
    return contains(defaultObject) ? ObjectRefusal::NONE : ObjectRefusal::UNKNOWN_OBJECT;
}

bool ServedObjects::record(uint32_t object, ostrel::OstrelParams& record) const {
    if (set != nullptr) return set->params(idOf(object), record).ok();
    if (objects != nullptr) return objects->record(idOf(object), record);
    tracker->getParams(record);
    return true;
}

bool ServedObjects::setParam(uint32_t object, ostrel::OstrelParam id, float value) const {
    if (set != nullptr) return set->setParam(idOf(object), id, value).ok();
    if (objects != nullptr) return objects->setParam(idOf(object), id, value);
    return tracker->setParam(id, value);
}

bool ServedObjects::executeCommand(uint32_t object, ostrel::OstrelCommand id, float arg1, float arg2,
                                   float arg3) const {
    if (set != nullptr) return set->executeCommand(idOf(object), id, arg1, arg2, arg3).ok();
    if (objects != nullptr) return objects->executeCommand(idOf(object), id, arg1, arg2, arg3);
    return tracker->executeCommand(id, arg1, arg2, arg3);
}

}  // namespace remote
}  // namespace mq
