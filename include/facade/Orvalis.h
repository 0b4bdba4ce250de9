#pragma once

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
    bool executeCommand(OstrelCommand id, float arg1 = -1.0f, float arg2 = -1.0f, float arg3 = -1.0f) override;
    bool processFrame(mq::video::Frame& frame) override;
    void getImage(int type, mq::video::Frame& image) override;
    /// Decodes a parameter-change or command message and performs it through this object's
    /// own (virtual) setParam or executeCommand.
    bool decodeAndExecuteCommand(const uint8_t* data, int size) override;

    /// "9.0.1"
    static std::string getVersion();

private:
    LumoTracker* engine;
};

}  // namespace ostrel
}  // namespace mq
