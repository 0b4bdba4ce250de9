#pragma once

// orvalistrack: an in-place video filter that follows one object, or several, with the Orvalis
// tracker. Properties configure the tracker and read the first object's last result, action
// signals issue its commands and add and remove further objects, and each buffer leaves with one
// GstVideoRegionOfInterestMeta per object; an element message "orvalistrack" on the bus carries
// the whole published record of every object.

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_ORVALIS_TRACK (gst_orvalis_track_get_type())
G_DECLARE_FINAL_TYPE(GstOrvalisTrack, gst_orvalis_track, GST, ORVALIS_TRACK, GstVideoFilter)

GST_ELEMENT_REGISTER_DECLARE(orvalistrack);

G_END_DECLS
