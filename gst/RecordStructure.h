#pragma once

// Internal: the tracker's published record as fields of a GstStructure.

#include <gst/gst.h>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace gstreamer {

/// Sets one field per record field, named after it in GStreamer's style ("rect-x" for rectX,
/// "vel-x" for velX), with the mode as a GstOrvalisTrackMode and the flags as booleans.
void setRecordFields(GstStructure* structure, const mq::ostrel::OstrelParams& record);

}  // namespace gstreamer
}  // namespace mq
