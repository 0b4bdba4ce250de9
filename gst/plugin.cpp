/*
 * Registers the orvalistrack element when GStreamer loads the plugin, through the init function
 * named in the plugin definition.
 */
#include <gst/gst.h>

#include "gst/gstorvalistrack.h"

static gboolean plugin_init(GstPlugin* plugin) { return GST_ELEMENT_REGISTER(orvalistrack, plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orvalis, "Single-object video tracking by correlation",
                  plugin_init, VERSION, ORVALIS_GST_LICENSE, PACKAGE, "Orvalis")
