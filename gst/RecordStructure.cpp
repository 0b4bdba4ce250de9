/*
 * Turns a tracker record and a guard report into named, typed fields of a GstStructure. The two
 * setters add their fields to a structure the caller already holds, and objectStructure builds a
 * new one and runs both on it. Readers look fields up by name and type, so both are part of the
 * interface.
 */
#include "gst/RecordStructure.h"

#include "gst/TrackEnums.h"

namespace mq {
namespace gstreamer {

void setRecordFields(GstStructure* s, const mq::ostrel::OstrelParams& p) {
    // The arguments are variadic triples of name, type and value, closed by nullptr, and the
    // compiler does not check a value against its GType. Floats are therefore passed as double,
    // and flags and the enum as int-sized values. Keep processing-time-mks a G_TYPE_INT: the
    // overhead tool reads it with gst_structure_get_int, which returns FALSE for another type, and
    // its tracker time would stay 0.
    gst_structure_set(s,
        "mode", GST_TYPE_ORVALIS_TRACK_MODE, static_cast<gint>(p.mode),
        "rect-x", G_TYPE_INT, p.rectX,
        "rect-y", G_TYPE_INT, p.rectY,
        "rect-width", G_TYPE_INT, p.rectWidth,
        "rect-height", G_TYPE_INT, p.rectHeight,
        "object-x", G_TYPE_INT, p.objectX,
        "object-y", G_TYPE_INT, p.objectY,
        "object-width", G_TYPE_INT, p.objectWidth,
        "object-height", G_TYPE_INT, p.objectHeight,
        "lost-mode-frame-counter", G_TYPE_INT, p.lostModeFrameCounter,
        "frame-counter", G_TYPE_INT, p.frameCounter,
        "frame-width", G_TYPE_INT, p.frameWidth,
        "frame-height", G_TYPE_INT, p.frameHeight,
        "search-window-width", G_TYPE_INT, p.searchWindowWidth,
        "search-window-height", G_TYPE_INT, p.searchWindowHeight,
        "search-window-x", G_TYPE_INT, p.searchWindowX,
        "search-window-y", G_TYPE_INT, p.searchWindowY,
        "lost-mode-option", G_TYPE_INT, p.lostModeOption,
        "frame-buffer-size", G_TYPE_INT, p.frameBufferSize,
        "max-frames-in-lost-mode", G_TYPE_INT, p.maxFramesInLostMode,
        "tracking-buffer-index", G_TYPE_INT, p.trackingBufferIndex,
        "frame-buffer-index", G_TYPE_INT, p.frameBufferIndex,
        "vel-x", G_TYPE_FLOAT, static_cast<gdouble>(p.velX),
        "vel-y", G_TYPE_FLOAT, static_cast<gdouble>(p.velY),
        "correlation", G_TYPE_FLOAT, static_cast<gdouble>(p.correlation),
        "rect-auto-size", G_TYPE_BOOLEAN, static_cast<gboolean>(p.rectAutoSize),
        "rect-auto-position", G_TYPE_BOOLEAN, static_cast<gboolean>(p.rectAutoPosition),
        "multiple-threads", G_TYPE_BOOLEAN, static_cast<gboolean>(p.multipleThreads),
        "num-channels", G_TYPE_INT, p.numChannels,
        "reserved-param", G_TYPE_INT, p.reservedParam,
        "processing-time-mks", G_TYPE_INT, p.processingTimeMks,
        "custom1", G_TYPE_FLOAT, static_cast<gdouble>(p.custom1),
        "custom2", G_TYPE_FLOAT, static_cast<gdouble>(p.custom2),
        "custom3", G_TYPE_FLOAT, static_cast<gdouble>(p.custom3),
        nullptr);
}

void setGuardFields(GstStructure* s, const mq::ostrel::GuardReport& report) {
    // Setting a name that is already present replaces its value, so a second call updates the
    // report instead of adding to it.
    gst_structure_set(s, "confidence", G_TYPE_FLOAT, static_cast<gdouble>(report.confidence), "guard-reason",
                      GST_TYPE_ORVALIS_TRACK_GUARD_REASON, static_cast<gint>(report.reason), nullptr);
}

GstStructure* objectStructure(gint id, const mq::ostrel::OstrelParams& record, const mq::ostrel::GuardReport& report) {
    // The caller owns the returned structure and must free it or hand it on.
    GstStructure* s = gst_structure_new("object", "id", G_TYPE_INT, id, nullptr);
    // The two setters share no field name with each other or with "id", so neither overwrites the
    // other.
    setRecordFields(s, record);
    setGuardFields(s, report);
    return s;
}

}  // namespace gstreamer
}  // namespace mq
