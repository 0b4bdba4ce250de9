#pragma once

#include <opencv2/core.hpp>

#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// The tracker behind an interface shaped like OpenCV's cv::Tracker (TrackerKCF, TrackerCSRT):
/// init(frame, box) once, then update(frame, box) for every following frame, with 8-bit grey,
/// BGR or BGRA cv::Mat frames and top-left cv::Rect boxes of any size. Continuous frames are
/// handed to the tracker without a copy (bridge/MatFrame.h). A box with a side above 128, the
/// largest tracking rectangle, is tracked on frames scaled down so that it fits; every box
/// reported is in the caller's frame pixels.
class CvTracker {
public:
    /// `params` configures the tracker at every init; its rectangle size is replaced by the box's.
    explicit CvTracker(const OstrelParams& params = defaultParams());
    CvTracker(const CvTracker&) = delete;
    CvTracker& operator=(const CvTracker&) = delete;

    /// The record defaults with a ring of 2 frames instead of 128 (no capture in past frames).
    static OstrelParams defaultParams();

    /// Starts tracking the object inside `box` in `frame`. False, the tracker then FREE, for an
    /// empty box, a frame that is not 8-bit grey, BGR or BGRA, or a capture the tracker refused
    /// (a box that does not lie inside the frame).
    bool init(const cv::Mat& frame, cv::Rect box);

    /// Finds the object in the next frame. True when it was found (mode TRACKING) and `box` is
    /// its box. False otherwise: while the object is lost, or held by an INERTIAL or STATIC
    /// command, `box` is where the tracker's rectangle is; before init, after the object was
    /// dropped or for a frame the tracker cannot read, `box` is left as it was.
    bool update(const cv::Mat& frame, cv::Rect& box);

    /// Frame width and height scale factor of the current track (1 when the box fits).
    cv::Point2d scale() const { return factor; }

    /// The tracker itself: parameters, commands and the published record (in scaled pixels).
    Orvalis& tracker() { return engine; }

private:
    // Points `view` at `frame`, scaled by the current factor into `scaled` when it is below 1.
    bool prepare(const cv::Mat& frame);
    cv::Rect reportedBox(const OstrelParams& state) const;

    OstrelParams configuration;
    Orvalis engine;
    cv::Mat scaled;
    cv::Mat scratch;
    mq::video::Frame view;
    double targetScale{1.0};
    cv::Point2d factor{1.0, 1.0};
    cv::Size2d boxSize;
    cv::Size rectSize;
};

}  // namespace ostrel
}  // namespace mq
