#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "bridge/BoxScale.h"
#include "facade/CaptureRefusal.h"
#include "guard/GuardedTracker.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// The tracker behind an interface shaped like OpenCV's cv::Tracker (TrackerKCF, TrackerCSRT):
/// init(frame, box) once, then update(frame, box) for every following frame, with 8-bit grey,
/// BGR or BGRA cv::Mat frames and top-left cv::Rect boxes of any size. Continuous frames are
/// handed to the tracker without a copy (bridge/MatFrame.h). A box with a side above 128, the
/// largest tracking rectangle, is tracked on frames scaled down so that it fits, one below 16, the
/// smallest, on frames scaled up so that the rectangle holds the object alone (bridge/BoxScale.h);
/// every box reported is in the caller's frame pixels. The drift guard (guard/GuardedTracker.h)
/// judges every frame, as in orvalis_track: update() is false while it finds the object lost.
class CvTracker {
public:
    /// `params` configures the tracker at every init; its rectangle size is replaced by the box's.
    /// `guard` configures the drift guard; with `enabled` false the engine alone decides.
    explicit CvTracker(const OstrelParams& params = defaultParams(), const GuardSettings& guard = GuardSettings());
    CvTracker(const CvTracker&) = delete;
    CvTracker& operator=(const CvTracker&) = delete;

    /// The record defaults with a ring of 2 frames instead of 128 (no capture in past frames) and
    /// 256 lost frames before the object is dropped, as orvalis_track and orvalistrack take.
    static OstrelParams defaultParams();

    /// Starts tracking the object inside `box` in `frame`. False, the tracker then FREE and
    /// refusal() saying why, for an empty box, a frame that is not 8-bit grey, BGR or BGRA, or a
    /// box with nothing inside the frame. A box at the frame's edge or below 16 pixels a side is
    /// tracked as BoxScale::fitFactor and bridge::fitBox say, and reported as the caller's box.
    bool init(const cv::Mat& frame, cv::Rect box);

    /// Finds the object in the next frame. True when it was found (mode TRACKING) and `box` is
    /// its box. False otherwise: while the object is lost (by the engine's or the guard's
    /// judgement; `box` then where the object is expected), or held by an INERTIAL or STATIC
    /// command, `box` is where the tracker's rectangle is; before init, after the object was
    /// dropped or for a frame the tracker cannot read, `box` is left as it was.
    bool update(const cv::Mat& frame, cv::Rect& box);

    /// Why the last init failed; empty after one that started a track.
    const std::string& refusal() const { return refusal_; }

    /// The factor frames are scaled by for the current track (1 when the box fits).
    double scale() const { return boxScale.factor(); }

    /// The guard's judgement of the last frame: confidence and reason (reason Off when disabled).
    GuardReport guardReport() { return guard_.guardReport(); }

    /// The tracker as update() sees it: parameters, commands, guard settings and the published
    /// record with the guard's mode (in scaled pixels). Commands belong here, so that the guard
    /// sees a capture.
    GuardedTracker& guarded() { return guard_; }

    /// The engine behind the guard: its own record and mode, and why a capture was refused.
    ExplainingOrvalis& tracker() { return engine; }

private:
    bool prepare(const cv::Mat& frame);
    cv::Rect reportedBox(const OstrelParams& state) const;

    OstrelParams configuration;
    ExplainingOrvalis engine;
    GuardedTracker guard_{engine};
    mq::bridge::BoxScale boxScale;
    cv::Mat scratch;
    mq::video::Frame view;
    mq::bridge::BoxFit boxFit;
    std::string refusal_;
};

}  // namespace ostrel
}  // namespace mq
