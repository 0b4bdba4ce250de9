#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ostrel/Ostrel.h"

namespace mq {
namespace tools {

/// Whether a message for decodeAndExecuteCommand is a capture command (CAPTURE or CAPTURE_PERCENTS).
bool isCaptureMessage(const uint8_t* data, int size);

/// The tracker as the control port sees it: every call goes to `tracker`, and the captures the
/// port hands on are counted, so that the tool can wait for the first one and knows that a
/// capture it did not plan now holds the rectangle.
class PortCaptures : public ostrel::Ostrel {
public:
    explicit PortCaptures(ostrel::Ostrel& tracker) : tracker_(tracker) {}

    bool initOstrel(const ostrel::OstrelParams& params) override { return tracker_.initOstrel(params); }
    bool setParam(ostrel::OstrelParam id, float value) override { return tracker_.setParam(id, value); }
    float getParam(ostrel::OstrelParam id) override { return tracker_.getParam(id); }
    void getParams(ostrel::OstrelParams& params) override { tracker_.getParams(params); }
    bool executeCommand(ostrel::OstrelCommand id, float arg1, float arg2, float arg3) override;
    bool processFrame(mq::video::Frame& frame) override { return tracker_.processFrame(frame); }
    void getImage(int type, mq::video::Frame& image) override { tracker_.getImage(type, image); }
    bool decodeAndExecuteCommand(const uint8_t* data, int size) override;

    /// Captures handed on so far.
    uint64_t count() const { return count_.load(); }
    /// Waits up to `patience` for the count to pass `seen`; true when it has.
    bool waitBeyond(uint64_t seen, std::chrono::milliseconds patience);

private:
    void noteIfCapture(bool accepted, ostrel::OstrelCommand id);

    ostrel::Ostrel& tracker_;
    std::atomic<uint64_t> count_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace tools
}  // namespace mq
