/*
 * Forwards tracker calls to a single engine, allocated on construction and freed on destruction,
 * and hands its results back unchanged.
 */
#include "facade/Orvalis.h"

#include "engine/LumoTracker.h"
#include "ostrel/MessageDispatch.h"

namespace mq {
namespace ostrel {

Orvalis::Orvalis() : engine(new LumoTracker()) {}

Orvalis::~Orvalis() { delete engine; }

bool Orvalis::initOstrel(const OstrelParams& params) { return engine->initOstrel(params); }

// True means the identifier is known, not that the value was taken: an out-of-range value leaves
// the previous one standing once the next frame applies it.
bool Orvalis::setParam(OstrelParam id, float value) { return engine->setParam(id, value); }

float Orvalis::getParam(OstrelParam id) { return engine->getParam(id); }

void Orvalis::getParams(OstrelParams& params) { engine->getParams(params); }

bool Orvalis::executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) {
    return engine->executeCommand(id, arg1, arg2, arg3);
}

bool Orvalis::processFrame(mq::video::Frame& frame) { return engine->processFrame(frame); }

void Orvalis::getImage(int type, mq::video::Frame& image) { engine->getImage(type, image); }

bool Orvalis::decodeAndExecuteCommand(const uint8_t* data, int size) {
    // Dispatches on this object, not the engine; false for anything but an 11-byte parameter
    // change or 19-byte command with a known identifier.
    return detail::dispatchMessage(*this, data, size);
}

uint64_t Orvalis::droppedCommands() const { return engine->droppedCommands(); }

std::string Orvalis::getVersion() { return "9.0.1"; }

}  // namespace ostrel
}  // namespace mq
