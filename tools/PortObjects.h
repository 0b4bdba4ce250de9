#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "facade/TrackerSet.h"
#include "remote/ControlledObjects.h"

namespace mq {
namespace tools {

/// The objects of a run's TrackerSet as the control port sees them: every call goes to the set,
/// and the captures the port hands on are counted per object, so that the tool knows that a
/// capture it did not plan now holds that object's rectangle.
class PortObjects : public remote::ControlledObjects {
public:
    explicit PortObjects(ostrel::TrackerSet& set) : set_(set) {}

    bool contains(uint32_t id) const override { return set_.contains(id); }
    bool record(uint32_t id, ostrel::OstrelParams& record) const override { return set_.params(id, record).ok(); }
    bool setParam(uint32_t id, ostrel::OstrelParam param, float value) override {
        return set_.setParam(id, param, value).ok();
    }
    bool executeCommand(uint32_t id, ostrel::OstrelCommand command, float arg1, float arg2, float arg3) override;

    /// Captures of object `id` handed on so far; 0 for an id beyond TrackerSet::kMaxObjects,
    /// which a run's objects never are.
    uint64_t captures(uint32_t id) const;

private:
    ostrel::TrackerSet& set_;
    std::array<std::atomic<uint64_t>, ostrel::TrackerSet::kMaxObjects + 1> captures_{};
};

}  // namespace tools
}  // namespace mq
