#pragma once

// Internal: the tracker's published record as fields of a GstStructure.

#include <gst/gst.h>

#include "guard/GuardedTracker.h"
#include "ostrel/OstrelParams.h"

namespace mq {
namespace gstreamer {

/// Sets one field per record field, named after it in GStreamer's style ("rect-x" for rectX,
/// "vel-x" for velX), with the mode as a GstOrvalisTrackMode and the flags as booleans.
void setRecordFields(GstStructure* structure, const mq::ostrel::OstrelParams& record);

/// Sets "confidence" (float, 0..1) and "guard-reason" (a GstOrvalisTrackGuardReason) from the guard's report.
void setGuardFields(GstStructure* structure, const mq::ostrel::GuardReport& report);

/// A new structure "object" with the object's "id" (int), its record's fields and its guard's.
GstStructure* objectStructure(gint id, const mq::ostrel::OstrelParams& record, const mq::ostrel::GuardReport& report);

}  // namespace gstreamer
}  // namespace mq
