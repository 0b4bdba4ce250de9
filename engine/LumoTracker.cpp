#include "engine/LumoTracker.h"

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {

LumoTracker::LumoTracker() : core(new LumoCore()) {}

LumoTracker::~LumoTracker() = default;

bool LumoTracker::initOstrel(const OstrelParams& params) { return core->initOstrel(params); }

bool LumoTracker::setParam(OstrelParam id, float value) { return core->setParam(id, value); }

float LumoTracker::getParam(OstrelParam id) { return core->getParam(id); }

void LumoTracker::getParams(OstrelParams& params) { core->getParams(params); }

bool LumoTracker::executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) {
    return core->executeCommand(id, arg1, arg2, arg3);
}

// Returns false for an empty or compressed frame, and such a frame also resets the core.
bool LumoTracker::processFrame(mq::video::Frame& frame) { return core->processFrame(frame); }

void LumoTracker::getImage(int type, mq::video::Frame& image) { core->getImage(type, image); }

uint64_t LumoTracker::droppedCommands() const { return core->droppedCommands(); }

std::string LumoTracker::getVersion() { return "9.0.1"; }

}  // namespace ostrel
}  // namespace mq
