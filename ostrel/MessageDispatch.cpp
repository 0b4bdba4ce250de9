/*
 * The result of decodeCommand picks the call: 0 runs executeCommand with three values, 1 runs
 * setParam with the first, and anything else returns false without calling the target.
 */
#include "ostrel/MessageDispatch.h"

namespace mq {
namespace ostrel {
namespace detail {

bool dispatchMessage(Ostrel& target, const uint8_t* data, int size) {
    OstrelParam param{};
    OstrelCommand command{};
    float value1 = 0.0f;
    float value2 = 0.0f;
    float value3 = 0.0f;
    switch (Ostrel::decodeCommand(data, size, param, command, value1, value2, value3)) {
    case 0:
        return target.executeCommand(command, value1, value2, value3);
    case 1:
        return target.setParam(param, value1);
    default:
        return false;
    }
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
