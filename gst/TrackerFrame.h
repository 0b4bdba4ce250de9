#pragma once

// Internal: GStreamer's mapped raw video frames as the tracker's frames.

#include <gst/video/video.h>

#include "video/Frame.h"

namespace mq {
namespace gstreamer {

/// The tracker's format for a GStreamer raw video format; false for one the tracker does not take.
bool trackerFourcc(GstVideoFormat format, mq::video::Fourcc& fourcc);

/// Hands mapped GStreamer frames to the tracker in the layout it reads: rows without padding,
/// planes one directly after another. A frame already laid out so is borrowed as it is mapped.
/// Any other (rows padded to a multiple of four bytes, as GStreamer pads them by default for
/// widths that need it, or planes not back to back) is copied into a buffer kept from one frame
/// to the next, allocated again only when the size or the format changes.
class TrackerFrame {
public:
    /// The tracker's frame for `frame`, valid while `frame` stays mapped and until the next call;
    /// null for a format the tracker does not take, a frame too large for it, or one whose video
    /// meta puts a plane's rows (offset + stride x rows) beyond the mapped memory or gives a
    /// negative stride or one shorter than a row. Allocation failure of the copy throws.
    mq::video::Frame* view(const GstVideoFrame& frame);
    /// Whether the last view borrowed the mapped pixels (true) or copied them.
    bool borrowed() const { return borrowed_; }

private:
    mq::video::Frame copy_;
    mq::video::Frame view_;
    bool borrowed_{false};
};

}  // namespace gstreamer
}  // namespace mq
