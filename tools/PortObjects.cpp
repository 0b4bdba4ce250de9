/*
 * Passes commands to one object of the set and counts the captures the set accepted for it.
 */
#include "tools/PortObjects.h"

namespace mq {
namespace tools {

bool PortObjects::executeCommand(uint32_t id, ostrel::OstrelCommand command, float arg1, float arg2, float arg3) {
    const bool accepted = set_.executeCommand(id, command, arg1, arg2, arg3).ok();
    const bool capture = command == ostrel::OstrelCommand::CAPTURE || command == ostrel::OstrelCommand::CAPTURE_PERCENTS;
    // Ids index the array directly, hence its one extra slot; larger ids go uncounted.
    if (accepted && capture && id < captures_.size()) ++captures_[id];
    return accepted;
}

uint64_t PortObjects::captures(uint32_t id) const { return id < captures_.size() ? captures_[id].load() : 0; }

}  // namespace tools
}  // namespace mq
