#pragma once

#include <cstdint>
#include <memory>

#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {

struct GuardTableAccess;

/// Settings of the drift guard; changed with GuardedTracker::setGuardSettings from any thread,
/// applied at the next frame.
struct GuardSettings {
    /// Off: every call goes to the tracker alone, and its results are reported as they are.
    bool enabled{true};
    /// Side in pixels of the reduced appearance model along the rectangle's shorter side; the
    /// frame is box-averaged by rectangle side / modelSide (at least 1) for every comparison.
    int modelSide{16};
    /// Start the tracker again (CAPTURE) on the object when the guard finds it again.
    bool recapture{true};
    /// Follow the object's size over a few scales and publish it as the rectangle's size (the
    /// tracker's own rectangle keeps its size).
    bool estimateSize{true};
};

/// What the guard concluded on the last frame.
enum class GuardReason : uint8_t {
    Off = 0,                 ///< the guard is disabled; the tracker's own mode stands
    NoTrack = 1,             ///< no track: nothing captured, reset, or given up
    Tracking = 2,            ///< the rectangle holds the captured object
    AppearanceMismatch = 3,  ///< the rectangle left the object (it holds something else): LOST
    ObjectHidden = 4,        ///< the object is nowhere near where it was expected: LOST
    Refound = 5,             ///< found again on this frame, and the tracker restarted on it
    Forced = 6,              ///< the tracker is in a forced mode (INERTIAL, STATIC): not judged
};

/// The guard's report of the last frame.
struct GuardReport {
    /// Similarity of what the reported rectangle holds (while lost: at the predicted position)
    /// to the appearance model taken at capture, scaled so that 1 is the object's usual
    /// similarity, 0 the background's and 0.5 the boundary between holding the object and not;
    /// 0 without a track.
    float confidence{0.0f};
    GuardReason reason{GuardReason::NoTrack};
    int32_t framesLost{0};  ///< consecutive frames the guard has judged the object lost or hidden
};

/// A tracker behind a drift guard. The guard compares the tracked patch with an appearance
/// model taken at CAPTURE, and while the object is judged lost or hidden reports mode LOST (the
/// rectangle at the predicted position), searches for the object in a region widening with the
/// time lost, and restarts the tracker on it when it reappears. Thread rules are those of Ostrel.
class GuardedTracker : public Ostrel {
public:
    /// Guards a tracker of its own (an Orvalis).
    GuardedTracker();
    /// Guards `tracker`, which must outlive this object.
    explicit GuardedTracker(Ostrel& tracker);
    ~GuardedTracker() override;
    GuardedTracker(const GuardedTracker&) = delete;
    GuardedTracker& operator=(const GuardedTracker&) = delete;

    bool initOstrel(const OstrelParams& params) override;
    bool setParam(OstrelParam id, float value) override;
    float getParam(OstrelParam id) override;
    /// The tracker's record, with the guard's mode (and rectangle while lost or re-found).
    void getParams(OstrelParams& params) override;
    bool executeCommand(OstrelCommand id, float arg1 = -1.0f, float arg2 = -1.0f, float arg3 = -1.0f) override;
    bool processFrame(mq::video::Frame& frame) override;
    void getImage(int type, mq::video::Frame& image) override;
    bool decodeAndExecuteCommand(const uint8_t* data, int size) override;

    void setGuardSettings(const GuardSettings& settings);
    GuardSettings guardSettings();
    /// The guard's report of the last processed frame.
    GuardReport guardReport();

private:
    friend struct GuardTableAccess;  // the tracker set's, to share one grey table among its guards
    struct State;
    std::unique_ptr<Ostrel> owned_;
    Ostrel& tracker_;
    std::unique_ptr<State> state_;
};

}  // namespace ostrel
}  // namespace mq
