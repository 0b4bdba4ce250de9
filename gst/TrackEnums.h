#pragma once

// Internal: the enumerations that orvalistrack's properties and messages carry.

#include <glib-object.h>

G_BEGIN_DECLS

/// The tracker's mode: free, tracking, lost, inertial, static (the values of OstrelMode).
#define GST_TYPE_ORVALIS_TRACK_MODE (gst_orvalis_track_mode_get_type())
GType gst_orvalis_track_mode_get_type(void);

/// How the rectangle moves while the object is lost: stay, coast-inside, coast (LOST_MODE_OPTION 0 to 2).
#define GST_TYPE_ORVALIS_TRACK_LOST_MODE (gst_orvalis_track_lost_mode_get_type())
GType gst_orvalis_track_lost_mode_get_type(void);

/// What the drift guard concluded on the last frame (the values of GuardReason): off, no-track,
/// tracking, mismatch, hidden, refound, forced.
#define GST_TYPE_ORVALIS_TRACK_GUARD_REASON (gst_orvalis_track_guard_reason_get_type())
GType gst_orvalis_track_guard_reason_get_type(void);

G_END_DECLS
