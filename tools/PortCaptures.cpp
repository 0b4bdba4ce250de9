/*
 * Forwards control port calls to the real tracker and counts accepted captures, whether they come
 * as a command or as an encoded message. waitBeyond sleeps until that count passes a value the
 * caller read earlier.
 */
#include "tools/PortCaptures.h"

namespace mq {
namespace tools {

using ostrel::OstrelCommand;

void PortCaptures::noteIfCapture(bool accepted, OstrelCommand id) {
    if (!accepted || (id != OstrelCommand::CAPTURE && id != OstrelCommand::CAPTURE_PERCENTS)) return;
    {
        // The count is atomic for lock-free reads, but it grows under the mutex so that a waiter
        // cannot miss the change between its test and its sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    changed_.notify_all();
}

bool PortCaptures::executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) {
    const bool accepted = tracker_.executeCommand(id, arg1, arg2, arg3);
    noteIfCapture(accepted, id);
    return accepted;
}

bool isCaptureMessage(const uint8_t* data, int size) {
    ostrel::OstrelParam param{};
    OstrelCommand command{};
    float a = 0.0f, b = 0.0f, c = 0.0f;
    return ostrel::Ostrel::decodeCommand(data, size, param, command, a, b, c) == 0 &&
           (command == OstrelCommand::CAPTURE || command == OstrelCommand::CAPTURE_PERCENTS);
}

bool PortCaptures::decodeAndExecuteCommand(const uint8_t* data, int size) {
    const bool accepted = tracker_.decodeAndExecuteCommand(data, size);
    // The tracker's answer does not tell which command the message held, so it is decoded again
    // here.
    if (isCaptureMessage(data, size)) noteIfCapture(accepted, OstrelCommand::CAPTURE);
    return accepted;
}

bool PortCaptures::waitBeyond(uint64_t seen, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return count_.load() > seen; });
}

}  // namespace tools
}  // namespace mq
