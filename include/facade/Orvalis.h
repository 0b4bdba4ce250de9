#pragma once

#include <cstdint>
#include <string>

#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {

class LumoTracker;

/// The concrete tracker: owns one correlation engine and forwards every operation to it.
class Orvalis : public Ostrel {
public:
    Orvalis();
    ~Orvalis() override;
    Orvalis(const Orvalis&) = delete;
    Orvalis& operator=(const Orvalis&) = delete;

    bool initOstrel(const OstrelParams& params) override;
    bool setParam(OstrelParam id, float value) override;
    float getParam(OstrelParam id) override;
    void getParams(OstrelParams& params) override;
    /// While frames flow, every command since the last frame waits for the next; once none has
    /// come for a second, only the newest 32 wait and older ones are dropped (counted by
    /// droppedCommands), and so are those a later capture makes of no effect (earlier captures,
    /// resets, forced modes, placements). Of parameter changes only the last value of each waits.
    bool executeCommand(OstrelCommand id, float arg1 = -1.0f, float arg2 = -1.0f, float arg3 = -1.0f) override;
    /// Throws std::bad_alloc when memory for the frame ring runs out (a new frame size or ring
    /// length); tracking has then stopped (mode FREE), a ring length that did not fit is not
    /// kept, and the next frame is processed as usual.
    bool processFrame(mq::video::Frame& frame) override;
    void getImage(int type, mq::video::Frame& image) override;
    /// Decodes a parameter-change or command message and performs it through this object's
    /// own (virtual) setParam or executeCommand.
    bool decodeAndExecuteCommand(const uint8_t* data, int size) override;

    /// Commands dropped unapplied, for newer ones waiting for a frame.
    uint64_t droppedCommands() const;

    /// "9.0.1"
    static std::string getVersion();

private:
    LumoTracker* engine;
};

}  // namespace ostrel
}  // namespace mq
