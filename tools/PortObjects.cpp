#include "tools/PortObjects.h"

#include "tools/PortCaptures.h"

namespace mq {
namespace tools {

bool PortObjects::perform(uint32_t id, const uint8_t* message, int size) {
    const bool accepted = set_.decodeAndExecuteCommand(id, message, size).ok();
    if (accepted && id < captures_.size() && isCaptureMessage(message, size)) ++captures_[id];
    return accepted;
}

uint64_t PortObjects::captures(uint32_t id) const { return id < captures_.size() ? captures_[id].load() : 0; }

}  // namespace tools
}  // namespace mq
