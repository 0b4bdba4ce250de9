#include "gst/gstorvalistrack.h"

/**
 * SECTION:element-orvalistrack
 * @title: orvalistrack
 *
 * Tracks objects in raw video by correlation in the frequency domain, each behind a drift guard
 * that reports when the object is lost and finds it again. Every buffer leaves with one
 * #GstVideoRegionOfInterestMeta per tracked object (type "orvalistrack", its id the object's,
 * its parameters the mode, correlation, confidence and guard reason), and, with post-messages,
 * an element message "orvalistrack" on the bus with the first object's record and every
 * object's in the list "objects". The configuration properties are the tracker's parameters,
 * changeable while playing; the result properties read the first object's last record.
 * Objects are started with capture-at, the "capture" and "capture-object" action signals or the
 * UDP control port (control-port, signed with control-key-file beyond the loopback).
 *
 * ## Example launch lines
 * |[
 * gst-launch-1.0 filesrc location=/usr/share/doc/opencv-doc/examples/data/vtest.avi ! decodebin \
 *     ! videoconvert ! orvalistrack capture-at=663,282 rect-width=40 rect-height=80 draw=true \
 *     ! videoconvert ! autovideosink
 * ]| follows the walker at (663, 282), drawing the rectangle in the colour of its mode.
 * |[
 * gst-launch-1.0 v4l2src ! videoconvert ! orvalistrack control-port=5700 draw=true ! videoconvert \
 *     ! autovideosink
 * ]| waits for orvalis_remote (or orvalis.remote in Python) to capture an object on port 5700.
 * |[
 * gst-launch-1.0 -m filesrc location=/usr/share/doc/opencv-doc/examples/data/vtest.avi ! decodebin \
 *     ! videoconvert ! orvalistrack "capture-at=663,282;268,265" ! fakesink
 * ]| tracks two walkers and prints every frame's message with both objects.
 */

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gst/video/gstvideometa.h>
#include <gst/video/video.h>

#include "engine/support/ConfigFields.h"
#include "facade/CaptureRefusal.h"
#include "facade/TrackerSet.h"
#include "guard/GuardedTracker.h"
#include "gst/ElementObjects.h"
#include "gst/RecordStructure.h"
#include "gst/RectangleDrawing.h"
#include "gst/TrackEnums.h"
#include "gst/TrackerFrame.h"
#include "remote/RemoteControlService.h"

GST_DEBUG_CATEGORY_STATIC(gst_orvalis_track_debug);
#define GST_CAT_DEFAULT gst_orvalis_track_debug

using mq::ostrel::GuardReport;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;

namespace {

constexpr int kDefaultTimeBudgetMs = 0;
constexpr const char* kDefaultControlAddress = "127.0.0.1";
constexpr int kDefaultMaxObjects = 16;

// The element's first object, the one the single-object signals and the result properties drive,
// and the control port's datagrams that name no object; the further objects are the tracker
// set's, element id = set id + 1.
constexpr gint kFirstObject = 1;

struct Point {
    float x;
    float y;
};

// One object's outcome of a frame, for its meta, its drawing and its entry in the message.
struct ObjectResult {
    gint id;
    OstrelParams record;
    GuardReport report;
};

// The engine, counting the captures it is given from any side (the signals, capture-at, the
// control port, the guard's own restarts), so that a refused capture is told once, after the
// frame that judged it.
class CountingEngine : public mq::ostrel::ExplainingOrvalis {
public:
    bool executeCommand(OstrelCommand id, float arg1 = -1.0f, float arg2 = -1.0f, float arg3 = -1.0f) override {
        const bool queued = ExplainingOrvalis::executeCommand(id, arg1, arg2, arg3);
        if (queued && (id == OstrelCommand::CAPTURE || id == OstrelCommand::CAPTURE_PERCENTS)) ++captures_;
        return queued;
    }
    uint32_t captures() const { return captures_.load(); }

private:
    std::atomic<uint32_t> captures_{0};
};

// The engine behind the drift guard, as orvalis_track runs it: commands, the control port and
// the published record all go through the guard, so that it sees every capture.
struct Trackers {
    CountingEngine engine;
    mq::ostrel::GuardedTracker guarded{engine};
};

// The control port and the objects it serves, these made first and dropped last.
struct ControlPort {
    ControlPort(mq::ostrel::Ostrel& first, std::shared_ptr<mq::ostrel::TrackerSet> further,
                const mq::remote::RemoteControlConfig& config)
        : objects(first, std::move(further)), service(objects, config) {}

    mq::gstreamer::ElementObjects objects;
    mq::remote::RemoteControlService service;
};

// Everything the element keeps beside its GObject instance. `lock` guards the settings, the
// last record and the lifetimes of the tracker and the control service; the streaming thread
// uses both without it, since they are made in start() and destroyed in stop(), never while
// buffers flow.
struct TrackState {
    std::mutex lock;
    OstrelParams settings;
    int timeBudgetMs{kDefaultTimeBudgetMs};
    bool draw{false};
    bool postMessages{true};
    std::string captureAt;
    std::vector<Point> capturePoints;  // capture-at's, the first object's first
    int maxObjects{kDefaultMaxObjects};
    guint controlPort{0};
    std::string controlAddress{kDefaultControlAddress};
    bool guard{true};
    std::unique_ptr<Trackers> tracker;
    std::string controlKeyFile;
    bool controlInsecure{false};
    std::unique_ptr<ControlPort> control;
    OstrelParams record;
    GuardReport report{0.0f, mq::ostrel::GuardReason::NoTrack, 0};
    int frameWidth{0};  // negotiated; 0 before the caps are set
    int frameHeight{0};
    uint32_t capturesJudged{0};  // streaming thread (and start) only
    // The further objects, made in start() and dropped in stop(); a signal holds its own
    // reference while it adds, so that the allocation of a new object holds up no frame.
    std::shared_ptr<mq::ostrel::TrackerSet> objects;
    // Further objects added before the caps were known, whose capture their first frame judges.
    std::vector<std::pair<mq::ostrel::ObjectId, Point>> unjudged;
    // capture-at points refused when the element started, told with the first frame.
    std::vector<std::pair<Point, std::string>> refusals;
    std::vector<ObjectResult> results;  // streaming thread only, kept from frame to frame
    mq::gstreamer::TrackerFrame frame;
};

}  // namespace

// GObject allocates the instance as zeroed memory and runs no C++ constructors or destructors on
// it. The C++ members therefore sit behind a plain pointer, allocated in gst_orvalis_track_init()
// and deleted in finalize(). `parent` has to stay the first member, or the GObject casts to the
// base types would point at the wrong bytes.
struct _GstOrvalisTrack {
    GstVideoFilter parent;
    TrackState* state;
};

// Besides the type itself this defines gst_orvalis_track_parent_class, which parentClass() and
// finalize() chain up through, and declares the class_init and init functions defined at the end.
G_DEFINE_TYPE(GstOrvalisTrack, gst_orvalis_track, GST_TYPE_VIDEO_FILTER)
GST_ELEMENT_REGISTER_DEFINE(orvalistrack, "orvalistrack", GST_RANK_NONE, GST_TYPE_ORVALIS_TRACK)

namespace {

// One list serves both pads because the filter works in place and converts nothing. It has to stay
// in step with trackerFourcc(): a format listed here but not taken there would negotiate and then
// stop the stream with an error at its first frame.
#define ORVALIS_TRACK_FORMATS "{ GRAY8, NV12, NV21, I420, YV12, YUY2, UYVY, RGB, BGR, v308 }"

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(ORVALIS_TRACK_FORMATS)));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(ORVALIS_TRACK_FORMATS)));

using mq::ostrel::detail::ConfigParameter;
using mq::ostrel::detail::kConfigParameters;
constexpr guint kConfigPropertyCount = sizeof(kConfigParameters) / sizeof(kConfigParameters[0]);

// The configuration properties take the ids from PROP_CONFIG, one per tracker parameter in the
// order of kConfigParameters, and the parameter's names, range and default from it.
enum {
    PROP_0,
    PROP_CONFIG,
    PROP_TIME_BUDGET = PROP_CONFIG + kConfigPropertyCount,
    PROP_DRAW,
    PROP_POST_MESSAGES,
    PROP_CAPTURE_AT,
    PROP_CONTROL_PORT,
    PROP_CONTROL_ADDRESS,
    PROP_GUARD,
    PROP_CONTROL_KEY_FILE,
    PROP_CONTROL_INSECURE,
    PROP_MODE,
    PROP_RECT_X,
    PROP_RECT_Y,
    PROP_VEL_X,
    PROP_VEL_Y,
    PROP_CORRELATION,
    PROP_CONFIDENCE,
    PROP_GUARD_REASON,
    PROP_RECORD,
    PROP_MAX_OBJECTS,
};

// No flag set includes G_PARAM_CONSTRUCT, so GObject never writes the declared defaults into a new
// instance. The starting values come from defaultSettings() and the initialisers in TrackState,
// and the defaults given at installation must agree with them. G_PARAM_STATIC_STRINGS means names
// and descriptions are not copied, so they have to be literals or otherwise outlive the class.
constexpr GParamFlags kConfigFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
// The flag documents when a change is useful but does not block a later one. A value set while the
// element runs is stored and read by the next start().
constexpr GParamFlags kStartFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
constexpr GParamFlags kResultFlags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);

// The commands as action signals, each named after its command; the ones with two arguments
// take two floats (x and y, or offsets), the others none. Every signal returns whether the
// tracker accepted the command, FALSE while the element is not started and for a capture that
// cannot start a track in frames of the negotiated size.
struct CommandSignal {
    const char* name;
    OstrelCommand command;
    bool takesPoint;
};

constexpr CommandSignal kCommandSignals[] = {
    {"capture", OstrelCommand::CAPTURE, true},
    {"capture-percents", OstrelCommand::CAPTURE_PERCENTS, true},
    {"reset", OstrelCommand::RESET, false},
    {"set-inertial-mode", OstrelCommand::SET_INERTIAL_MODE, false},
    {"set-lost-mode", OstrelCommand::SET_LOST_MODE, false},
    {"set-static-mode", OstrelCommand::SET_STATIC_MODE, false},
    {"adjust-rect-size", OstrelCommand::ADJUST_RECT_SIZE, false},
    {"adjust-rect-position", OstrelCommand::ADJUST_RECT_POSITION, false},
    {"move-rect", OstrelCommand::MOVE_RECT, true},
    {"set-rect-position", OstrelCommand::SET_RECT_POSITION, true},
    {"set-rect-position-percents", OstrelCommand::SET_RECT_POSITION_PERCENTS, true},
    {"move-search-window", OstrelCommand::MOVE_SEARCH_WINDOW, true},
    {"set-search-window-position", OstrelCommand::SET_SEARCH_WINDOW_POSITION, true},
    {"set-search-window-position-percents", OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS, true},
    {"change-rect-size", OstrelCommand::CHANGE_RECT_SIZE, true},
};
// Sizes commandSignalIds, where entry i holds the id GObject gave to kCommandSignals[i]. The
// shared index is what lets runCommand() get from a signal back to its command.
constexpr std::size_t kCommandCount = sizeof(kCommandSignals) / sizeof(kCommandSignals[0]);
guint commandSignalIds[kCommandCount];

// Needed to reach the base implementation of a method this class overrides. Calling through the
// instance's own class would land in the override again.
GstVideoFilterClass* parentClass() { return GST_VIDEO_FILTER_CLASS(gst_orvalis_track_parent_class); }

TrackState& stateOf(gpointer object) { return *GST_ORVALIS_TRACK(object)->state; }

bool isCapture(OstrelCommand command) {
    return command == OstrelCommand::CAPTURE || command == OstrelCommand::CAPTURE_PERCENTS;
}

// A warning on the bus, also logged in the element's category. Posted without the state's lock
// held: a bus handler may read the element's properties.
void warnRefused(GstOrvalisTrack* self, const char* name, float x, float y, const std::string& reason) {
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                        ("The %s at (%g, %g) was refused: %s", name, static_cast<double>(x), static_cast<double>(y),
                         reason.c_str()),
                        (nullptr));
}

void warnRefusedCapture(GstOrvalisTrack* self, OstrelCommand command, float x, float y, const std::string& reason) {
    warnRefused(self, command == OstrelCommand::CAPTURE_PERCENTS ? "capture-percents" : "capture", x, y, reason);
}

// Why a capture at (x, y) would not start a track in the next frame: judged on the negotiated
// frame size and the last record (the rectangle's size, the ring); empty when it would, or
// while no caps are set, the frame that takes the capture then judging it.
std::string captureRefusalNow(const TrackState& state, OstrelCommand command, float x, float y,
                              const OstrelParams& rectangle) {
    if (state.frameWidth <= 0 || state.frameHeight <= 0) return {};
    OstrelParams meets = rectangle;
    meets.frameWidth = state.frameWidth;
    meets.frameHeight = state.frameHeight;
    return mq::ostrel::captureRefusalReason(meets, x, y, command == OstrelCommand::CAPTURE_PERCENTS);
}

gboolean runCommand(GstOrvalisTrack* self, float arg1, float arg2) {
    GSignalInvocationHint* hint = g_signal_get_invocation_hint(self);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (hint == nullptr || commandSignalIds[i] != hint->signal_id) continue;
        const OstrelCommand command = kCommandSignals[i].command;
        TrackState& state = *self->state;
        std::string refusal;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            if (!state.tracker) {
                GST_WARNING_OBJECT(self, "%s ignored: the element is not started", kCommandSignals[i].name);
                return FALSE;
            }
            GST_DEBUG_OBJECT(self, "%s %f %f", kCommandSignals[i].name, arg1, arg2);
            // A refused capture is not given at all: it would end the present track.
            if (isCapture(command)) refusal = captureRefusalNow(state, command, arg1, arg2, state.record);
            if (refusal.empty()) return state.tracker->guarded.executeCommand(command, arg1, arg2) ? TRUE : FALSE;
        }
        warnRefusedCapture(self, command, arg1, arg2, refusal);
        return FALSE;
    }
    return FALSE;
}

gboolean commandWithPoint(GstOrvalisTrack* self, gfloat x, gfloat y) { return runCommand(self, x, y); }
// The two -1 values only fill the argument slots of commands whose table entry has takesPoint
// false.
gboolean commandWithoutArguments(GstOrvalisTrack* self) { return runCommand(self, -1.0f, -1.0f); }

// The ids of the element's objects, the first one's included, for messages that list them.
std::string objectList(const TrackState& state) {
    std::string list = std::to_string(kFirstObject);
    if (state.objects) {
        for (const mq::ostrel::ObjectId id : state.objects->ids()) list += ", " + std::to_string(id + 1);
    }
    return list;
}

// The configuration a further object starts from: the element's settings, as the first object's.
OstrelParams objectConfiguration(const TrackState& state) {
    OstrelParams config = state.settings;
    config.processingTimeMks = state.timeBudgetMs;
    return config;
}

// A further object of an element whose guard property is off: the set's objects start with it on.
void switchGuardOff(mq::ostrel::TrackerSet& objects, mq::ostrel::ObjectId id) {
    mq::ostrel::GuardSettings settings;
    if (!objects.guardSettings(id, settings)) return;
    settings.enabled = false;
    objects.setGuardSettings(id, settings);
}

// The set's add, its allocation failure a refusal: the exception would otherwise cross GLib's C.
mq::ostrel::AddResult addToSet(mq::ostrel::TrackerSet& objects, float x, float y, const OstrelParams& config) {
    try {
        return objects.addAt(x, y, config.rectWidth, config.rectHeight, config);
    } catch (const std::bad_alloc&) {
        return {0, "out of memory for another object's tracker"};
    }
}

// Adds a further object to the set (the caller holds no lock); its id, or 0 with the reason.
mq::ostrel::AddResult addObject(TrackState& state, float x, float y) {
    std::shared_ptr<mq::ostrel::TrackerSet> objects;
    OstrelParams config;
    bool guard = true;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        objects = state.objects;
        if (!state.tracker) return {0, "the element is not started"};
        config = objectConfiguration(state);
        guard = state.guard;
        const std::size_t held = objects ? objects->size() : 0;
        if (!objects || 1 + held >= static_cast<std::size_t>(state.maxObjects)) {
            return {0, "the element already tracks " + std::to_string(1 + held) + " objects (" + objectList(state) +
                           "), the most max-objects=" + std::to_string(state.maxObjects) +
                           " allows: emit remove-object first, or start with a larger max-objects"};
        }
        std::string refusal = captureRefusalNow(state, OstrelCommand::CAPTURE, x, y, config);
        if (!refusal.empty()) return {0, std::move(refusal)};
    }
    mq::ostrel::AddResult added = addToSet(*objects, x, y, config);
    if (!added) return added;
    if (!guard) switchGuardOff(*objects, added.id);
    std::lock_guard<std::mutex> lock(state.lock);
    // Before the caps the set cannot judge the capture at once: its first frame does.
    if (state.frameWidth <= 0) state.unjudged.push_back({added.id, Point{x, y}});
    return added;
}

// "capture-object": the first object while it has been given no capture since the start (so
// that a pipeline of one object emitting it gets id 1), otherwise a further object.
gint captureObject(GstOrvalisTrack* self, gfloat x, gfloat y) {
    TrackState& state = *self->state;
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        if (!state.tracker) {
            refusal = "the element is not started";
        } else if (state.tracker->engine.captures() == 0) {
            refusal = captureRefusalNow(state, OstrelCommand::CAPTURE, x, y, state.record);
            if (refusal.empty()) {
                GST_DEBUG_OBJECT(self, "capture-object %f %f: object %d", x, y, kFirstObject);
                state.tracker->guarded.executeCommand(OstrelCommand::CAPTURE, x, y);
                return kFirstObject;
            }
        }
    }
    if (refusal.empty()) {
        const mq::ostrel::AddResult added = addObject(state, x, y);
        if (added) {
            GST_DEBUG_OBJECT(self, "capture-object %f %f: object %u", x, y, added.id + 1);
            return static_cast<gint>(added.id + 1);
        }
        refusal = added.error;
    }
    warnRefused(self, "capture-object", x, y, refusal);
    return -1;
}

// "remove-object": a further object leaves with the next frame and its id is not given again;
// the first object, which the single-object signals and the control port keep driving, is reset.
gboolean removeObject(GstOrvalisTrack* self, gint id) {
    TrackState& state = *self->state;
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(state.lock);
        if (!state.tracker) {
            refusal = "the element is not started";
        } else if (id == kFirstObject) {
            state.tracker->guarded.executeCommand(OstrelCommand::RESET);
            return TRUE;
        } else if (id > kFirstObject && state.objects &&
                   state.objects->remove(static_cast<mq::ostrel::ObjectId>(id - 1))) {
            return TRUE;
        } else {
            refusal = "there is no object " + std::to_string(id) + ": the objects are " + objectList(state) +
                      " (ids are those capture-object returned, 1 the first object; a removed id is not used again)";
        }
    }
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("The remove-object of %d was refused: %s", id, refusal.c_str()),
                        (nullptr));
    return FALSE;
}

// The tracker parameter behind a property id; null for the element's other properties.
const ConfigParameter* configParameterOf(guint id) {
    return id >= PROP_CONFIG && id < PROP_CONFIG + kConfigPropertyCount ? &kConfigParameters[id - PROP_CONFIG] : nullptr;
}

// The properties that show a parameter's values by name rather than as numbers.
GType enumTypeOf(const ConfigParameter& field) {
    return field.id == OstrelParam::LOST_MODE_OPTION ? GST_TYPE_ORVALIS_TRACK_LOST_MODE : G_TYPE_NONE;
}

int32_t propertyValue(const ConfigParameter& field, const GValue* value) {
    if (field.isFlag()) return g_value_get_boolean(value) ? 1 : 0;
    return enumTypeOf(field) != G_TYPE_NONE ? g_value_get_enum(value) : g_value_get_int(value);
}

void setPropertyValue(const ConfigParameter& field, int32_t stored, GValue* value) {
    if (field.isFlag()) {
        g_value_set_boolean(value, stored != 0);
    } else if (enumTypeOf(field) != G_TYPE_NONE) {
        g_value_set_enum(value, stored);
    } else {
        g_value_set_int(value, stored);
    }
}

// Stores a configuration property's value in the settings. The ranges GObject declares for each
// property already refuse what lies outside them; a search window side takes only its two ends.
bool storeSetting(GObject* object, OstrelParams& s, const ConfigParameter& field, const GValue* value) {
    const int32_t given = propertyValue(field, value);
    if (!field.accepts(given)) {
        g_warning("%s: %s must be %s, not %d; the value is refused", GST_OBJECT_NAME(object), field.property,
                  mq::ostrel::detail::rangeText(*field.range).c_str(), given);
        return false;
    }
    field.write(s, given);
    return true;
}

// "X,Y": two finite numbers, frame pixels, ending at `stop` or the end of the text.
const char* parsePoint(const char* text, char stop, Point& point) {
    char* end = nullptr;
    point.x = std::strtof(text, &end);
    if (end == text || *end != ',' || !std::isfinite(point.x)) return nullptr;
    const char* second = end + 1;
    point.y = std::strtof(second, &end);
    if (end == second || !std::isfinite(point.y) || (*end != '\0' && *end != stop)) return nullptr;
    return end;
}

// "X,Y;X,Y;...": one point per object, the first object's first; nothing else.
bool parsePoints(const char* text, std::vector<Point>& points) {
    points.clear();
    for (const char* at = text;;) {
        Point point{};
        const char* end = parsePoint(at, ';', point);
        if (end == nullptr) return false;
        points.push_back(point);
        if (*end == '\0') return true;
        at = end + 1;
    }
}

// A parameter change for every further object; the ring length and the channels are the set's,
// fixed when the element starts.
void setObjectsParam(TrackState& state, OstrelParam param, float value) {
    if (!state.objects || param == OstrelParam::FRAME_BUFFER_SIZE || param == OstrelParam::NUM_CHANNELS) return;
    for (const mq::ostrel::ObjectId id : state.objects->ids()) state.objects->setParam(id, param, value);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    TrackState& state = stateOf(object);
    if (const ConfigParameter* field = configParameterOf(id)) {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!storeSetting(object, state.settings, *field, value)) return;
        // A running tracker takes the change at its next frame.
        if (state.tracker) state.tracker->guarded.setParam(field->id, static_cast<float>(field->read(state.settings)));
        setObjectsParam(state, field->id, static_cast<float>(field->read(state.settings)));
        return;
    }
    switch (id) {
        case PROP_TIME_BUDGET: {
            std::lock_guard<std::mutex> guard(state.lock);
            state.timeBudgetMs = static_cast<int>(g_value_get_uint(value));
            return;
        }
        case PROP_DRAW: {
            const bool draw = g_value_get_boolean(value);
            {
                std::lock_guard<std::mutex> guard(state.lock);
                state.draw = draw;
            }
            // Drawing writes into the frame; without it the pixels are only read, and a frame
            // shared with another branch of the pipeline is never copied.
            gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(object), !draw);
            return;
        }
        case PROP_POST_MESSAGES: {
            std::lock_guard<std::mutex> guard(state.lock);
            state.postMessages = g_value_get_boolean(value);
            return;
        }
        case PROP_CAPTURE_AT: {
            const gchar* text = g_value_get_string(value);
            std::vector<Point> points;
            if (text != nullptr && *text != '\0' && !parsePoints(text, points)) {
                g_warning("%s: capture-at must be X,Y in frame pixels (such as 320,240), several such points "
                          "separated by ';' for several objects (such as 100,80;220,160), or empty, not '%s'; "
                          "the value is refused", GST_OBJECT_NAME(object), text);
                return;
            }
            std::lock_guard<std::mutex> guard(state.lock);
            state.captureAt = text != nullptr ? text : "";
            state.capturePoints = std::move(points);
            return;
        }
        case PROP_CONTROL_PORT: {
            std::lock_guard<std::mutex> guard(state.lock);
            state.controlPort = g_value_get_uint(value);
            return;
        }
        case PROP_CONTROL_ADDRESS: {
            const gchar* address = g_value_get_string(value);
            std::lock_guard<std::mutex> guard(state.lock);
            state.controlAddress = address != nullptr ? address : kDefaultControlAddress;
            return;
        }
        case PROP_GUARD: {
            std::lock_guard<std::mutex> guard(state.lock);
            state.guard = g_value_get_boolean(value);
            if (state.tracker) {
                mq::ostrel::GuardSettings settings = state.tracker->guarded.guardSettings();
                settings.enabled = state.guard;
                state.tracker->guarded.setGuardSettings(settings);
            }
            if (state.objects) {
                for (const mq::ostrel::ObjectId id : state.objects->ids()) {
                    mq::ostrel::GuardSettings settings;
                    if (!state.objects->guardSettings(id, settings)) continue;
                    settings.enabled = state.guard;
                    state.objects->setGuardSettings(id, settings);
                }
            }
            return;
        }
        case PROP_MAX_OBJECTS: {
            std::lock_guard<std::mutex> guard(state.lock);
            state.maxObjects = g_value_get_int(value);
            return;
        }
        case PROP_CONTROL_KEY_FILE: {
            const gchar* path = g_value_get_string(value);
            std::lock_guard<std::mutex> guard(state.lock);
            state.controlKeyFile = path != nullptr ? path : "";
            return;
        }
        case PROP_CONTROL_INSECURE: {
            std::lock_guard<std::mutex> guard(state.lock);
            state.controlInsecure = g_value_get_boolean(value);
            return;
        }
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); return;
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    TrackState& state = stateOf(object);
    std::lock_guard<std::mutex> guard(state.lock);
    if (const ConfigParameter* field = configParameterOf(id)) {
        setPropertyValue(*field, field->read(state.settings), value);
        return;
    }
    const OstrelParams& r = state.record;
    switch (id) {
        case PROP_TIME_BUDGET: g_value_set_uint(value, static_cast<guint>(state.timeBudgetMs)); break;
        case PROP_DRAW: g_value_set_boolean(value, state.draw); break;
        case PROP_POST_MESSAGES: g_value_set_boolean(value, state.postMessages); break;
        case PROP_CAPTURE_AT: g_value_set_string(value, state.captureAt.c_str()); break;
        case PROP_CONTROL_PORT: g_value_set_uint(value, state.controlPort); break;
        case PROP_CONTROL_ADDRESS: g_value_set_string(value, state.controlAddress.c_str()); break;
        case PROP_GUARD: g_value_set_boolean(value, state.guard); break;
        case PROP_CONTROL_KEY_FILE: g_value_set_string(value, state.controlKeyFile.c_str()); break;
        case PROP_CONTROL_INSECURE: g_value_set_boolean(value, state.controlInsecure); break;
        case PROP_MAX_OBJECTS: g_value_set_int(value, state.maxObjects); break;
        case PROP_MODE: g_value_set_enum(value, static_cast<gint>(r.mode)); break;
        case PROP_RECT_X: g_value_set_int(value, r.rectX); break;
        case PROP_RECT_Y: g_value_set_int(value, r.rectY); break;
        case PROP_VEL_X: g_value_set_float(value, r.velX); break;
        case PROP_VEL_Y: g_value_set_float(value, r.velY); break;
        case PROP_CORRELATION: g_value_set_float(value, r.correlation); break;
        case PROP_CONFIDENCE: g_value_set_float(value, state.report.confidence); break;
        case PROP_GUARD_REASON: g_value_set_enum(value, static_cast<gint>(state.report.reason)); break;
        case PROP_RECORD: {
            GstStructure* structure = gst_structure_new_empty("orvalistrack");
            mq::gstreamer::setRecordFields(structure, r);
            mq::gstreamer::setGuardFields(structure, state.report);
            g_value_take_boxed(value, structure);
            break;
        }
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

// The set of further objects, with capture-at's points after the first; their captures are
// judged by the first frame, the caps not being known yet. The caller holds the lock.
void startObjects(TrackState& state) {
    state.unjudged.clear();
    state.results.clear();
    state.results.reserve(static_cast<std::size_t>(state.maxObjects));
    if (state.maxObjects > 1) {
        mq::ostrel::TrackerSetOptions options;
        options.frameBufferSize = state.settings.frameBufferSize;
        options.numChannels = state.settings.numChannels;
        options.multipleThreads = state.settings.multipleThreads;
        options.maxObjects = state.maxObjects - 1;
        state.objects = std::make_shared<mq::ostrel::TrackerSet>(options, objectConfiguration(state));
    }
    for (std::size_t i = 1; i < state.capturePoints.size(); ++i) {
        const Point at = state.capturePoints[i];
        if (i >= static_cast<std::size_t>(state.maxObjects)) {
            state.refusals.push_back({at, "capture-at names " + std::to_string(state.capturePoints.size()) +
                                              " points, more than max-objects=" + std::to_string(state.maxObjects)});
            continue;
        }
        const mq::ostrel::AddResult added = addToSet(*state.objects, at.x, at.y, objectConfiguration(state));
        if (added) {
            if (!state.guard) switchGuardOff(*state.objects, added.id);
            state.unjudged.push_back({added.id, at});
        } else {
            state.refusals.push_back({at, added.error});
        }
    }
}

gboolean start(GstBaseTransform* trans) {
    TrackState& state = stateOf(trans);
    auto tracker = std::make_unique<Trackers>();
    std::lock_guard<std::mutex> guard(state.lock);
    mq::ostrel::GuardSettings guardSettings = tracker->guarded.guardSettings();
    guardSettings.enabled = state.guard;
    tracker->guarded.setGuardSettings(guardSettings);
    OstrelParams config = state.settings;
    config.processingTimeMks = state.timeBudgetMs;
    tracker->guarded.initOstrel(config);
    tracker->guarded.getParams(state.record);
    state.report = tracker->guarded.guardReport();
    state.capturesJudged = 0;
    if (!state.capturePoints.empty())
        tracker->guarded.executeCommand(OstrelCommand::CAPTURE, state.capturePoints[0].x, state.capturePoints[0].y);
    // Before the port, which serves the further objects too.
    startObjects(state);
    if (state.controlPort != 0) {
        mq::remote::RemoteControlConfig remote;
        remote.address = state.controlAddress;
        remote.port = static_cast<uint16_t>(state.controlPort);
        remote.insecure = state.controlInsecure;
        remote.defaultObject = kFirstObject;
        std::string error;
        const bool keysRead = state.controlKeyFile.empty() ? mq::remote::keysFromEnvironment(remote.keys, error)
                                                           : mq::remote::readKeyFile(state.controlKeyFile, remote.keys, error);
        auto control = std::make_unique<ControlPort>(tracker->guarded, state.objects, remote);
        if (!keysRead || !control->service.start(error)) {
            control.reset();
            state.objects.reset();
            state.unjudged.clear();
            state.refusals.clear();
            GST_ELEMENT_ERROR(trans, RESOURCE, OPEN_READ_WRITE,
                              ("Cannot open the control port %s:%u", state.controlAddress.c_str(), state.controlPort),
                              ("%s", error.c_str()));
            return FALSE;
        }
        const std::string warning = control->service.openWarning();
        if (!warning.empty())
            GST_ELEMENT_WARNING(trans, RESOURCE, SETTINGS, ("Open control port %s:%u", state.controlAddress.c_str(), state.controlPort),
                                ("%s (allowed by control-insecure)", warning.c_str()));
        GST_INFO_OBJECT(trans, "control port %s:%u%s", state.controlAddress.c_str(), state.controlPort,
                        remote.keys.empty() ? "" : ", signed");
        state.control = std::move(control);
    }
    state.tracker = std::move(tracker);
    return TRUE;
}

gboolean stop(GstBaseTransform* trans) {
    TrackState& state = stateOf(trans);
    std::unique_ptr<ControlPort> control;
    std::unique_ptr<Trackers> tracker;
    std::shared_ptr<mq::ostrel::TrackerSet> objects;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        control = std::move(state.control);
        tracker = std::move(state.tracker);
        objects = std::move(state.objects);
        state.unjudged.clear();
        state.refusals.clear();
        state.frameWidth = 0;
        state.frameHeight = 0;
    }
    // The service reads the tracker until it has stopped.
    control.reset();
    return TRUE;
}

gboolean setInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
    TrackState& state = stateOf(filter);
    std::lock_guard<std::mutex> guard(state.lock);
    state.frameWidth = GST_VIDEO_INFO_WIDTH(in);
    state.frameHeight = GST_VIDEO_INFO_HEIGHT(in);
    return TRUE;
}

// In passthrough (nothing drawn) the default would hand on the incoming buffer as it is, which
// may not be writable, and metadata can only be added to a writable one. A shallow copy shares
// the memory, so the pixels are still not copied.
GstFlowReturn prepareOutputBuffer(GstBaseTransform* trans, GstBuffer* input, GstBuffer** output) {
    if (gst_base_transform_is_passthrough(trans)) {
        *output = gst_buffer_is_writable(input) ? input : gst_buffer_copy(input);
        return GST_FLOW_OK;
    }
    // With drawing on, the pixels will be written, so the base class is left to provide a suitable
    // output buffer.
    return GST_BASE_TRANSFORM_CLASS(parentClass())->prepare_output_buffer(trans, input, output);
}

void attachRegion(GstBuffer* buffer, const GstVideoFrame& frame, gint id, const OstrelParams& r,
                  const GuardReport& report) {
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int left = std::clamp(r.rectX - r.rectWidth / 2, 0, width);
    const int top = std::clamp(r.rectY - r.rectHeight / 2, 0, height);
    const int right = std::clamp(r.rectX - r.rectWidth / 2 + r.rectWidth, 0, width);
    const int bottom = std::clamp(r.rectY - r.rectHeight / 2 + r.rectHeight, 0, height);
    // A rectangle with nothing of it in the frame marks no region.
    if (right == left || bottom == top) return;
    GstVideoRegionOfInterestMeta* meta = gst_buffer_add_video_region_of_interest_meta(
        buffer, "orvalistrack", static_cast<guint>(left), static_cast<guint>(top), static_cast<guint>(right - left),
        static_cast<guint>(bottom - top));
    meta->id = id;
    GstStructure* param = gst_structure_new("orvalistrack", "id", G_TYPE_INT, id, "mode", GST_TYPE_ORVALIS_TRACK_MODE,
                                            static_cast<gint>(r.mode), "correlation", G_TYPE_FLOAT,
                                            static_cast<gdouble>(r.correlation), nullptr);
    mq::gstreamer::setGuardFields(param, report);
    gst_video_region_of_interest_meta_add_param(meta, param);
}

void postRecord(GstOrvalisTrack* self, GstBuffer* buffer, const std::vector<ObjectResult>& results) {
    const OstrelParams& r = results.front().record;
    const GuardReport& report = results.front().report;
    GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
    const GstClockTime timestamp = GST_BUFFER_PTS(buffer);
    GstStructure* s = gst_structure_new(
        "orvalistrack", "timestamp", G_TYPE_UINT64, timestamp, "stream-time", G_TYPE_UINT64,
        gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, timestamp), "running-time", G_TYPE_UINT64,
        gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, timestamp), "duration", G_TYPE_UINT64,
        GST_BUFFER_DURATION(buffer), nullptr);
    mq::gstreamer::setRecordFields(s, r);
    mq::gstreamer::setGuardFields(s, report);
    GValue list = G_VALUE_INIT;
    gst_value_list_init(&list, static_cast<guint>(results.size()));
    for (const ObjectResult& object : results) {
        GValue entry = G_VALUE_INIT;
        g_value_init(&entry, GST_TYPE_STRUCTURE);
        g_value_take_boxed(&entry, mq::gstreamer::objectStructure(object.id, object.record, object.report));
        gst_value_list_append_and_take_value(&list, &entry);
    }
    gst_structure_take_value(s, "objects", &list);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// Tells the captures of further objects that the last frame judged (those given before the caps)
// and capture-at's points refused at the start; an object whose capture was refused is removed.
void tellObjectRefusals(GstOrvalisTrack* self, TrackState& state) {
    std::vector<std::pair<Point, std::string>> refused;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.unjudged.empty() && state.refusals.empty()) return;
        refused.swap(state.refusals);
        auto judged = std::remove_if(state.unjudged.begin(), state.unjudged.end(), [&](const auto& entry) {
            OstrelParams record;
            // A record without a frame size has not met a frame yet.
            if (!state.objects->params(entry.first, record) || record.frameWidth <= 0)
                return !state.objects->contains(entry.first);
            std::string reason;
            state.objects->refusal(entry.first, reason);
            if (!reason.empty()) {
                state.objects->remove(entry.first);
                refused.push_back({entry.second, std::move(reason)});
            }
            return true;
        });
        state.unjudged.erase(judged, state.unjudged.end());
    }
    for (const auto& r : refused) warnRefused(self, "capture", r.first.x, r.first.y, r.second);
}

GstFlowReturn transformFrameIp(GstVideoFilter* filter, GstVideoFrame* frame) {
    GstOrvalisTrack* self = GST_ORVALIS_TRACK(filter);
    TrackState& state = *self->state;
    Trackers& trackers = *state.tracker;
    mq::video::Frame* view = nullptr;
    // Captures counted before the frame are judged by it.
    const uint32_t captures = trackers.engine.captures();
    bool accepted = false;
    try {
        view = state.frame.view(*frame);
        if (view != nullptr) {
            accepted = trackers.guarded.processFrame(*view);
            if (!accepted) GST_WARNING_OBJECT(self, "the tracker rejected a frame");
            // An empty set is not given the frame, so that one object costs what it did alone.
            if (state.objects && state.objects->size() > 0) state.objects->process(*view);
        }
    } catch (const std::bad_alloc&) {
        // The tracker stays usable (it has stopped tracking); the pipeline decides what follows.
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (nullptr),
                          ("out of memory for a %dx%d frame (the tracker's frame ring or the frame's copy)",
                           GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame)));
        return GST_FLOW_ERROR;
    }
    if (view == nullptr) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                          ("%dx%d %s frames are not taken by the tracker", GST_VIDEO_FRAME_WIDTH(frame),
                           GST_VIDEO_FRAME_HEIGHT(frame), gst_video_format_to_string(GST_VIDEO_FRAME_FORMAT(frame))));
        return GST_FLOW_ERROR;
    }
    GST_LOG_OBJECT(self, "frame %s", state.frame.borrowed() ? "borrowed" : "copied");
    if (state.control) state.control->service.frameProcessed();
    if (accepted && captures != state.capturesJudged) {
        state.capturesJudged = captures;
        if (const auto refusal = trackers.engine.lastRefusal())
            warnRefusedCapture(self, refusal->command, refusal->arg1, refusal->arg2, refusal->reason);
    }

    tellObjectRefusals(self, state);

    std::vector<ObjectResult>& results = state.results;
    results.clear();
    results.push_back({kFirstObject, {}, trackers.guarded.guardReport()});
    trackers.guarded.getParams(results.front().record);
    if (state.objects) {
        for (const mq::ostrel::ObjectId id : state.objects->ids()) {
            ObjectResult object{static_cast<gint>(id + 1), {}, {}};
            if (state.objects->params(id, object.record) && state.objects->guardReport(id, object.report))
                results.push_back(object);
        }
    }
    bool draw;
    bool postMessages;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.record = results.front().record;
        state.report = results.front().report;
        draw = state.draw;
        postMessages = state.postMessages;
    }
    for (const ObjectResult& object : results) {
        const OstrelParams& record = object.record;
        if (record.mode == static_cast<uint32_t>(OstrelMode::FREE)) continue;
        attachRegion(frame->buffer, *frame, object.id, record, object.report);
        // draw may have been switched on after this frame was mapped read-only for passthrough.
        if (draw && (frame->map[0].flags & GST_MAP_WRITE) != 0) {
            mq::gstreamer::drawRectangle(*frame, record.rectX, record.rectY, record.rectWidth, record.rectHeight,
                                         mq::gstreamer::modeColour(record.mode));
        }
    }
    if (postMessages) postRecord(self, frame->buffer, results);
    return GST_FLOW_OK;
}

void finalize(GObject* object) {
    // Must precede the chain up, since the parent's finalize ends the life of the instance that
    // holds the pointer.
    delete GST_ORVALIS_TRACK(object)->state;
    G_OBJECT_CLASS(gst_orvalis_track_parent_class)->finalize(object);
}

// GObject keeps the blurbs for as long as the class exists; a field that takes only its two
// ends says so, which GObject's range cannot.
const char* blurbOf(const ConfigParameter& field) {
    static std::string blurbs[kConfigPropertyCount];
    std::string& blurb = blurbs[&field - kConfigParameters];
    blurb = field.help;
    if (!field.isFlag() && field.range->endsOnly) blurb += ": " + mq::ostrel::detail::rangeText(*field.range);
    return blurb.c_str();
}

GParamSpec* configSpec(const ConfigParameter& field, const OstrelParams& defaults) {
    const int32_t initial = field.read(defaults);
    if (field.isFlag()) return g_param_spec_boolean(field.property, field.title, blurbOf(field), initial != 0, kConfigFlags);
    const GType enumType = enumTypeOf(field);
    if (enumType != G_TYPE_NONE)
        return g_param_spec_enum(field.property, field.title, blurbOf(field), enumType, initial, kConfigFlags);
    return g_param_spec_int(field.property, field.title, blurbOf(field), field.range->low, field.range->high, initial,
                            kConfigFlags);
}

void installConfigProperties(GObjectClass* oc) {
    const OstrelParams defaults = mq::ostrel::frontEndParams();
    for (guint i = 0; i < kConfigPropertyCount; ++i)
        g_object_class_install_property(oc, PROP_CONFIG + i, configSpec(kConfigParameters[i], defaults));
    g_object_class_install_property(oc, PROP_TIME_BUDGET,
        g_param_spec_uint("time-budget", "Time budget",
                          "Milliseconds one frame may spend catching up on frames after a capture in an older "
                          "frame (0: the tracker's default, 30); taken when the element starts",
                          0, G_MAXINT, kDefaultTimeBudgetMs, kStartFlags));
}

void installElementProperties(GObjectClass* oc) {
    g_object_class_install_property(oc, PROP_DRAW,
        g_param_spec_boolean("draw", "Draw", "Draw the rectangle into the frames, in the colour of the mode "
                             "(green tracking, red lost, orange inertial, blue static; nothing while free)",
                             FALSE, kConfigFlags));
    g_object_class_install_property(oc, PROP_POST_MESSAGES,
        g_param_spec_boolean("post-messages", "Post messages",
                             "Post an element message \"orvalistrack\" with the tracker's record for every frame",
                             TRUE, kConfigFlags));
    g_object_class_install_property(oc, PROP_CAPTURE_AT,
        g_param_spec_string("capture-at", "Capture at",
                            "\"X,Y\": capture the object centred there, in frame pixels, in the first frame after "
                            "the element starts (for pipelines that cannot emit \"capture\"); \"X,Y;X,Y;...\": "
                            "one object per point, ids 1, 2, ... in order; empty: none",
                            "", kStartFlags));
    g_object_class_install_property(oc, PROP_CONTROL_PORT,
        g_param_spec_uint("control-port", "Control port",
                          "UDP port on which the tracker takes command and parameter-change messages and sends "
                          "its record back to their sender and to subscribers, once per frame (0: off); opened "
                          "when the element starts",
                          0, 65535, 0, kStartFlags));
    g_object_class_install_property(oc, PROP_CONTROL_ADDRESS,
        g_param_spec_string("control-address", "Control address",
                            "Local address the control port is bound to: the loopback unless another interface "
                            "is named (\"0.0.0.0\" for all); any other address needs a key, or control-insecure",
                            kDefaultControlAddress, kStartFlags));
    g_object_class_install_property(oc, PROP_GUARD,
        g_param_spec_boolean("guard", "Drift guard",
                             "Judge every frame with the drift guard, as orvalis_track does: mode lost while the "
                             "rectangle holds something else or the object is hidden, and a restart on the object "
                             "when it is seen again; off: the tracker alone decides",
                             TRUE, kConfigFlags));
    g_object_class_install_property(oc, PROP_CONTROL_KEY_FILE,
        g_param_spec_string("control-key-file", "Control key file",
                            "Key file (orvalis_remote keygen) with which every datagram of the control port is "
                            "signed and checked; empty: $ORVALIS_REMOTE_KEY or $ORVALIS_REMOTE_KEY_FILE, else none",
                            "", kStartFlags));
    g_object_class_install_property(oc, PROP_CONTROL_INSECURE,
        g_param_spec_boolean("control-insecure", "Control port insecure",
                             "Allow a control port beyond the loopback without a key (anyone who reaches it may "
                             "steer the tracker); a warning is posted on the bus",
                             FALSE, kStartFlags));
}

void installResultProperties(GObjectClass* oc) {
    g_object_class_install_property(oc, PROP_MODE,
        g_param_spec_enum("mode", "Mode", "The tracker's mode after the last frame", GST_TYPE_ORVALIS_TRACK_MODE, 0,
                          kResultFlags));
    g_object_class_install_property(oc, PROP_RECT_X,
        g_param_spec_int("rect-x", "Rectangle x", "Centre x of the tracking rectangle after the last frame, pixels",
                         G_MININT, G_MAXINT, 0, kResultFlags));
    g_object_class_install_property(oc, PROP_RECT_Y,
        g_param_spec_int("rect-y", "Rectangle y", "Centre y of the tracking rectangle after the last frame, pixels",
                         G_MININT, G_MAXINT, 0, kResultFlags));
    g_object_class_install_property(oc, PROP_VEL_X,
        g_param_spec_float("vel-x", "Velocity x", "Object velocity x after the last frame, pixels per frame",
                           -G_MAXFLOAT, G_MAXFLOAT, 0.0f, kResultFlags));
    g_object_class_install_property(oc, PROP_VEL_Y,
        g_param_spec_float("vel-y", "Velocity y", "Object velocity y after the last frame, pixels per frame",
                           -G_MAXFLOAT, G_MAXFLOAT, 0.0f, kResultFlags));
    g_object_class_install_property(oc, PROP_CORRELATION,
        g_param_spec_float("correlation", "Correlation", "Correlation value of the last match (1 right after a capture)",
                           -G_MAXFLOAT, G_MAXFLOAT, 0.0f, kResultFlags));
    g_object_class_install_property(oc, PROP_CONFIDENCE,
        g_param_spec_float("confidence", "Confidence",
                           "The drift guard's confidence after the last frame, 0 to 1: 1 the object's usual "
                           "likeness to its model, below 0.5 not the object; 0 without a track or with the guard off",
                           0.0f, 1.0f, 0.0f, kResultFlags));
    g_object_class_install_property(oc, PROP_GUARD_REASON,
        g_param_spec_enum("guard-reason", "Guard reason", "What the drift guard concluded on the last frame",
                          GST_TYPE_ORVALIS_TRACK_GUARD_REASON, 1, kResultFlags));
    g_object_class_install_property(oc, PROP_RECORD,
        g_param_spec_boxed("record", "Record",
                           "The tracker's whole record after the last frame with the guard's confidence and "
                           "guard-reason, the fields of the \"orvalistrack\" message (rect-width and rect-height "
                           "being the rectangle's present size)",
                           GST_TYPE_STRUCTURE, kResultFlags));
}

void installObjectProperties(GObjectClass* oc) {
    g_object_class_install_property(oc, PROP_MAX_OBJECTS,
        g_param_spec_int("max-objects", "Most objects",
                         "The most objects tracked at once, the first one included (capture-object, capture-at's "
                         "points); each further one costs its tracker's buffers (about 11 MB at 1920 x 1080)",
                         1, mq::ostrel::TrackerSet::kMaxObjects, kDefaultMaxObjects, kStartFlags));
}

// The signals that address objects by id; the command signals drive the first object.
void installObjectSignals(GObjectClass* oc) {
    const auto flags = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
    g_signal_new_class_handler("capture-object", G_TYPE_FROM_CLASS(oc), flags, G_CALLBACK(captureObject), nullptr,
                               nullptr, nullptr, G_TYPE_INT, 2, G_TYPE_FLOAT, G_TYPE_FLOAT);
    g_signal_new_class_handler("remove-object", G_TYPE_FROM_CLASS(oc), flags, G_CALLBACK(removeObject), nullptr,
                               nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_INT);
}

// Registers each entry of kCommandSignals and saves its id at the same index for runCommand().
// G_SIGNAL_ACTION lets applications emit the signals themselves, and G_SIGNAL_RUN_LAST makes the
// class handler run after ordinary connected handlers, so its gboolean is what the emission
// returns.
void installCommandSignals(GObjectClass* oc) {
    const auto flags = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const CommandSignal& c = kCommandSignals[i];
        // takesPoint picks both the handler and the declared parameters, which have to match: a
        // two-float handler on a signal without arguments would read values nobody passed.
        commandSignalIds[i] =
            c.takesPoint
                ? g_signal_new_class_handler(c.name, G_TYPE_FROM_CLASS(oc), flags, G_CALLBACK(commandWithPoint),
                                             nullptr, nullptr, nullptr, G_TYPE_BOOLEAN, 2, G_TYPE_FLOAT, G_TYPE_FLOAT)
                : g_signal_new_class_handler(c.name, G_TYPE_FROM_CLASS(oc), flags,
                                             G_CALLBACK(commandWithoutArguments), nullptr, nullptr, nullptr,
                                             G_TYPE_BOOLEAN, 0);
    }
}

}  // namespace

static void gst_orvalis_track_class_init(GstOrvalisTrackClass* klass) {
    GObjectClass* oc = G_OBJECT_CLASS(klass);
    GstElementClass* ec = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* tc = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* fc = GST_VIDEO_FILTER_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(gst_orvalis_track_debug, "orvalistrack", 0, "Orvalis object tracker");

    oc->set_property = setProperty;
    oc->get_property = getProperty;
    oc->finalize = finalize;
    installConfigProperties(oc);
    installElementProperties(oc);
    installResultProperties(oc);
    installCommandSignals(oc);
    installObjectProperties(oc);
    installObjectSignals(oc);
    gst_type_mark_as_plugin_api(GST_TYPE_ORVALIS_TRACK_MODE, static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(GST_TYPE_ORVALIS_TRACK_LOST_MODE, static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(GST_TYPE_ORVALIS_TRACK_GUARD_REASON, static_cast<GstPluginAPIFlags>(0));

    gst_element_class_set_static_metadata(ec, "Orvalis object tracker", "Filter/Analyzer/Video",
        "Follows objects by frequency-domain correlation: emit \"capture\" (one object) or \"capture-object\" "
        "(each of several) with its centre, then read the rectangles from each buffer's region-of-interest "
        "metas or the \"orvalistrack\" element messages",
        "Orvalis developers");
    gst_element_class_add_static_pad_template(ec, &sinkTemplate);
    gst_element_class_add_static_pad_template(ec, &srcTemplate);

    tc->start = start;
    tc->stop = stop;
    tc->prepare_output_buffer = prepareOutputBuffer;
    tc->passthrough_on_same_caps = FALSE;
    fc->set_info = setInfo;
    fc->transform_frame_ip = transformFrameIp;
}

static void gst_orvalis_track_init(GstOrvalisTrack* self) {
    self->state = new TrackState;
    self->state->settings = mq::ostrel::frontEndParams();
    self->state->record = self->state->settings;
    GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
    gst_base_transform_set_in_place(trans, TRUE);
    gst_base_transform_set_passthrough(trans, TRUE);
}
