/*
 * Registers three enumerations with GLib, so that the element's properties, messages and metadata
 * can show modes and guard reasons by name. Each getter registers its type on the first call and
 * returns the stored id afterwards. The element casts the tracker's numbers straight to these
 * values, so the two must agree.
 */
#include "gst/TrackEnums.h"

GType gst_orvalis_track_mode_get_type(void) {
    static gsize type = 0;
    // One thread enters while type is 0; others wait until g_once_init_leave stores the id.
    if (g_once_init_enter(&type)) {
        // Static because GLib keeps the pointer. The null name ends the list, not the 0, which is
        // also a real value.
        static const GEnumValue values[] = {
            {0, "No object: frames are stored, nothing is tracked", "free"},
            {1, "The captured object is found in every frame", "tracking"},
            {2, "The object is not found; the rectangle coasts", "lost"},
            {3, "By command: the rectangle moves on with the last velocity", "inertial"},
            {4, "By command: the rectangle stays where it is", "static"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstOrvalisTrackMode", values));
    }
    return type;
}

GType gst_orvalis_track_lost_mode_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        // The number is what the property writes into the settings: choosing "coast" stores 2.
        static const GEnumValue values[] = {
            {0, "The rectangle stays where the object was lost", "stay"},
            {1, "The rectangle moves on with the velocity unless that takes it over the frame border",
             "coast-inside"},
            {2, "The rectangle moves on with the velocity", "coast"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstOrvalisTrackLostMode", values));
    }
    return type;
}

GType gst_orvalis_track_guard_reason_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        // The guard-reason property declares 1 as its default, so that value must stay listed.
        static const GEnumValue values[] = {
            {0, "The guard is off: the tracker's own mode stands", "off"},
            {1, "No track: nothing captured, reset, or given up", "no-track"},
            {2, "The rectangle holds the captured object", "tracking"},
            {3, "The rectangle left the object and holds something else: lost", "mismatch"},
            {4, "The object is nowhere near where it was expected: lost", "hidden"},
            {5, "Found again in this frame, and the tracker restarted on it", "refound"},
            {6, "The tracker is in a forced mode (inertial, static): not judged", "forced"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstOrvalisTrackGuardReason", values));
    }
    return type;
}
