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

bool ServedObjects::setParam(uint32_t object, ostrel::OstrelParam id, float value) const {
    if (set == nullptr) return tracker->setParam(id, value);
    return set->setParam(object, id, value).ok();
}

bool ServedObjects::executeCommand(uint32_t object, ostrel::OstrelCommand id, float arg1, float arg2,
                                   float arg3) const {
    if (set == nullptr) return tracker->executeCommand(id, arg1, arg2, arg3);
    return set->executeCommand(object, id, arg1, arg2, arg3).ok();
}

}  // namespace remote
}  // namespace mq
