#pragma once

#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"

namespace mq {
namespace tools {

/// One object of a TrackerSet as an Ostrel, so that the control port (which drives an Ostrel)
/// steers that object of a run of several. Parameter changes, commands and messages are queued
/// to the set's next frame as the set queues them; the set itself processes the frames, so
/// processFrame and initOstrel refuse (a set's objects are configured when they are added).
class SetObject : public ostrel::Ostrel {
public:
    SetObject(ostrel::TrackerSet& set, ostrel::ObjectId id) : set_(set), id_(id) {}

    bool initOstrel(const ostrel::OstrelParams&) override { return false; }
    bool setParam(ostrel::OstrelParam id, float value) override { return set_.setParam(id_, id, value).ok(); }
    float getParam(ostrel::OstrelParam id) override;
    void getParams(ostrel::OstrelParams& params) override { set_.params(id_, params); }
    bool executeCommand(ostrel::OstrelCommand id, float arg1, float arg2, float arg3) override {
        return set_.executeCommand(id_, id, arg1, arg2, arg3).ok();
    }
    bool processFrame(mq::video::Frame&) override { return false; }
    void getImage(int type, mq::video::Frame& image) override { set_.getImage(id_, type, image); }
    bool decodeAndExecuteCommand(const uint8_t* data, int size) override {
        return set_.decodeAndExecuteCommand(id_, data, size).ok();
    }

private:
    ostrel::TrackerSet& set_;
    ostrel::ObjectId id_;
};

}  // namespace tools
}  // namespace mq
