#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {

class LumoCore;

/// The correlation tracking engine behind Orvalis. Applications use Orvalis; the operations
/// here have the same meaning and threading rules as those of Ostrel.
class LumoTracker {
public:
    /// Engine defaults, all buffers, spectral tables for a 256 x 256 search window.
    LumoTracker();
    ~LumoTracker();
    LumoTracker(const LumoTracker&) = delete;
    LumoTracker& operator=(const LumoTracker&) = delete;

    bool initOstrel(const OstrelParams& params);
    bool setParam(OstrelParam id, float value);
    float getParam(OstrelParam id);
    void getParams(OstrelParams& params);
    bool executeCommand(OstrelCommand id, float arg1 = -1.0f, float arg2 = -1.0f, float arg3 = -1.0f);
    bool processFrame(mq::video::Frame& frame);
    void getImage(int type, mq::video::Frame& image);
    uint64_t droppedCommands() const;

    /// "9.0.1"
    static std::string getVersion();

private:
    std::unique_ptr<LumoCore> core;
};

}  // namespace ostrel
}  // namespace mq
