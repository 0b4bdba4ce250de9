// orvalistrack in pipelines: negotiation in every format, following a generated moving pattern,
// the region-of-interest meta and the bus messages, properties, commands and drawing, the drift
// guard's judgement of a pattern passing behind a post, the refusal of captures that cannot
// start a track, and several objects in one stream.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/video/gstvideometa.h>
#include <gst/video/video.h>
#include <gio/gio.h>

#include "engine/support/ConfigFields.h"
#include "facade/CaptureRefusal.h"
#include "guard/GuardedTracker.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/RemoteClient.h"
#include "video/Frame.h"

namespace {

// A textured square moving over a still, mildly textured background, drawn as RGB frames, and
// optionally a second square of another texture. The texture is fixed to the square, so the
// tracker sees each object moving rigidly.
struct Scene {
    int width;
    int height;
    int startX;
    int startY;
    int stepX;
    int stepY;
    int secondStartX{-1000};  // far outside: no second square
    int secondStartY{-1000};
    int secondStepX{0};
    int secondStepY{0};
    // The square is 32 x 32 pixels, the size Run gives the tracking rectangle by default.
    static constexpr int kHalfSide = 16;

    int centreX(int k) const { return startX + stepX * k; }
    int centreY(int k) const { return startY + stepY * k; }
    int secondX(int k) const { return secondStartX + secondStepX * k; }
    int secondY(int k) const { return secondStartY + secondStepY * k; }

    // The same key gives the same byte in every process, so a failing frame can be reproduced
    // exactly.
    static uint8_t hash(uint32_t v) {
        v ^= v >> 16;
        v *= 0x7feb352dU;
        v ^= v >> 15;
        v *= 0x846ca68bU;
        v ^= v >> 16;
        return static_cast<uint8_t>(v);
    }

    GstBuffer* frame(int k) const { return frame(k, k); }

    // Frame k (its timestamp) with the square where it is in frame `position`.
    GstBuffer* frame(int k, int position) const {
        GstVideoInfo info;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGB, width, height);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        const int cx = centreX(position);
        const int cy = centreY(position);
        const int sx = secondX(position);
        const int sy = secondY(position);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = map.data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                int i = x - cx + kHalfSide;
                int j = y - cy + kHalfSide;
                bool inside = i >= 0 && j >= 0 && i < 2 * kHalfSide && j < 2 * kHalfSide;
                uint32_t texture = 0;
                if (!inside) {
                    i = x - sx + kHalfSide;
                    j = y - sy + kHalfSide;
                    inside = i >= 0 && j >= 0 && i < 2 * kHalfSide && j < 2 * kHalfSide;
                    texture = 0x40000000U;
                }
                for (int c = 0; c < 3; ++c) {
                    const uint32_t key = inside ? static_cast<uint32_t>((j * 64 + i) * 3 + c) + texture
                                                : static_cast<uint32_t>(((y * width + x) * 3 + c)) | 0x80000000U;
                    row[3 * x + c] = inside ? hash(key) : static_cast<uint8_t>(96 + (x + 2 * y) % 48 + hash(key) % 12);
                }
            }
        }
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(k), GST_SECOND, 25);
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
        return buffer;
    }
};

// appsrc (RGB) ! videoconvert ! FORMAT ! orvalistrack ! appsink, one frame in, one out.
class Run {
public:
    Run(const Scene& scene, const char* format, const std::string& trackProperties = "",
        const char* sourceFormat = "RGB")
        : scene_(scene) {
        const std::string description =
            "appsrc name=src format=time caps=video/x-raw,format=" + std::string(sourceFormat) +
            ",width=" + std::to_string(scene.width) +
            ",height=" + std::to_string(scene.height) +
            ",framerate=25/1 ! videoconvert ! video/x-raw,format=" + format +
            " ! orvalistrack name=track search-window-width=128 search-window-height=128 rect-width=32 "
            "rect-height=32 " + trackProperties + " ! appsink name=sink sync=false";
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        fail_unless(pipeline_ != nullptr && error == nullptr, "pipeline %s: %s", description.c_str(),
                    error != nullptr ? error->message : "");
        src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
        track_ = gst_bin_get_by_name(GST_BIN(pipeline_), "track");
        sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        bus_ = gst_element_get_bus(pipeline_);
        fail_if(gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE);
    }
    ~Run() {
        if (last_ != nullptr) gst_message_unref(last_);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(bus_);
        gst_object_unref(sink_);
        gst_object_unref(track_);
        gst_object_unref(src_);
        gst_object_unref(pipeline_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Pushes frame k and returns the sample that leaves the element.
    GstSample* process(int k) { return process(k, k); }
    GstSample* process(int k, int position) { return push(scene_.frame(k, position), k); }
    // Pushes `buffer` (taken) and returns the sample that leaves the element.
    GstSample* push(GstBuffer* buffer, int k) {
        fail_unless_equals_int(gst_app_src_push_buffer(GST_APP_SRC(src_), buffer), GST_FLOW_OK);
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink_));
        fail_unless(sample != nullptr, "no sample for frame %d", k);
        return sample;
    }
    // The texts of the warnings posted since the last call.
    std::vector<std::string> warnings() {
        drain();
        std::vector<std::string> texts;
        texts.swap(warnings_);
        return texts;
    }
    // The element message of the frame last processed (older ones are dropped), or null when
    // none came since the last call.
    GstMessage* lastRecordMessage() {
        drain();
        GstMessage* last = last_;
        last_ = nullptr;
        return last;
    }
    GstElement* track() { return track_; }
    GstElement* pipeline() { return pipeline_; }
    GstElement* src() { return src_; }

private:
    // Takes the bus's messages, keeping the warnings and the last record message: popping one
    // kind alone would drop the other.
    void drain() {
        while (GstMessage* m = gst_bus_pop(bus_)) {
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
                GError* error = nullptr;
                gst_message_parse_warning(m, &error, nullptr);
                warnings_.emplace_back(error->message);
                g_error_free(error);
                gst_message_unref(m);
            } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT && gst_message_has_name(m, "orvalistrack")) {
                if (last_ != nullptr) gst_message_unref(last_);
                last_ = m;
            } else {
                gst_message_unref(m);
            }
        }
    }

    Scene scene_;
    std::vector<std::string> warnings_;
    GstMessage* last_{nullptr};
    GstElement* pipeline_;
    GstElement* src_;
    GstElement* track_;
    GstElement* sink_;
    GstBus* bus_;
};

// The two coordinates pass through variable arguments, where float becomes double, as GObject
// expects for a float parameter. The signal's return value is written through the trailing
// pointer.
gboolean emit(GstElement* track, const char* signal, float x, float y) {
    gboolean accepted = FALSE;
    g_signal_emit_by_name(track, signal, x, y, &accepted);
    return accepted;
}

// For the commands that take no coordinates, such as reset and the forced modes. The arguments
// have to match the signal's signature, because the variable argument call is not checked by the
// compiler.
gboolean emit(GstElement* track, const char* signal) {
    gboolean accepted = FALSE;
    g_signal_emit_by_name(track, signal, &accepted);
    return accepted;
}

// Lets the checks compare fields without knowing their type: an enum gives its number, and other
// types go through GLib's value transform. A missing field, or one that has no transform to int,
// fails the test.
int recordInt(const GstStructure* s, const char* field) {
    const GValue* v = gst_structure_get_value(s, field);
    fail_unless(v != nullptr, "no field %s", field);
    GValue asInt = G_VALUE_INIT;
    g_value_init(&asInt, G_TYPE_INT);
    if (G_VALUE_HOLDS_ENUM(v)) {
        g_value_set_int(&asInt, g_value_get_enum(v));
    } else {
        fail_unless(g_value_transform(v, &asInt), "field %s is not a number", field);
    }
    return g_value_get_int(&asInt);
}

float recordFloat(const GstStructure* s, const char* field) {
    const GValue* v = gst_structure_get_value(s, field);
    fail_unless(v != nullptr && G_VALUE_HOLDS_FLOAT(v), "no float field %s", field);
    return g_value_get_float(v);
}

// g_object_get hands out a copy of the structure, which the caller has to free with
// gst_structure_free.
GstStructure* recordProperty(GstElement* track) {
    GstStructure* record = nullptr;
    g_object_get(track, "record", &record, nullptr);
    fail_unless(record != nullptr);
    return record;
}

// The names go into the caps filter of Run and are compared with the negotiated caps, so they have
// to be GStreamer's own spelling.
const char* const kFormats[] = {"GRAY8", "NV12", "NV21", "I420", "YV12", "YUY2", "UYVY", "RGB", "BGR", "v308"};
constexpr int kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

// 320 x 240 has the rows GStreamer pads to four bytes already tight in every format, so the
// tracker borrows the mapped frame; 161 x 121 pads every format's rows and needs the copy.
struct SceneSize {
    int width;
    int height;
};
constexpr SceneSize kSizes[] = {{320, 240}, {161, 121}};
constexpr int kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);
// Over 24 frames the square makes 23 steps, from (48, 44) to (117, 90). With its half side of 16
// it reaches 133 and 106 at most, so it stays whole even in the 161 x 121 scene.
constexpr int kFollowFrames = 24;
// Pixels allowed on each axis. The square travels 69 and 46 pixels in the follow test, so a
// rectangle left at the capture point fails clearly.
constexpr int kTolerance = 3;

Scene movingScene(SceneSize size) { return Scene{size.width, size.height, 48, 44, 3, 2}; }

}  // namespace

// Each format negotiates as it is (no conversion inside the element), and a pattern captured
// through the action signal is followed to within a few pixels, with borrowed and copied frames.
GST_START_TEST(test_every_format_negotiates_and_follows)
{
    // One loop index covers both tables: the remainder picks the format and the quotient the size.
    // Index 13 gives 13 % 10 = 3, I420, and 13 / 10 = 1, the 161 x 121 scene.
    const char* format = kFormats[__i__ % kFormatCount];
    const SceneSize size = kSizes[__i__ / kFormatCount];
    const Scene scene = movingScene(size);
    Run run(scene, format);
    fail_unless(emit(run.track(), "capture", static_cast<float>(scene.centreX(0)), static_cast<float>(scene.centreY(0))));

    for (int k = 0; k < kFollowFrames; ++k) {
        GstSample* sample = run.process(k);
        // The pad has caps only after data has flowed, so the format is checked once the first
        // frame is out. The structure belongs to the caps and is read before they are released.
        if (k == 0) {
            GstPad* pad = gst_element_get_static_pad(run.track(), "sink");
            GstCaps* caps = gst_pad_get_current_caps(pad);
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            fail_unless_equals_string(gst_structure_get_string(s, "format"), format);
            gst_caps_unref(caps);
            gst_object_unref(pad);
        }
        GstVideoRegionOfInterestMeta* roi = gst_buffer_get_video_region_of_interest_meta(gst_sample_get_buffer(sample));
        fail_unless(roi != nullptr, "%s %dx%d frame %d without a region", format, size.width, size.height, k);
        // A region is required on every frame, but its place is compared in the last one, where an
        // error in following has had the most frames to build up.
        if (k == kFollowFrames - 1) {
            // The meta gives the top left corner, so half the size is added to get the centre the
            // scene works with: a 32 pixel region at x = 101 has its centre at 117.
            const int x = static_cast<int>(roi->x + roi->w / 2);
            const int y = static_cast<int>(roi->y + roi->h / 2);
            fail_unless(std::abs(x - scene.centreX(k)) <= kTolerance && std::abs(y - scene.centreY(k)) <= kTolerance,
                        "%s %dx%d: rectangle at (%d, %d), the pattern at (%d, %d)", format, size.width, size.height,
                        x, y, scene.centreX(k), scene.centreY(k));
        }
        gst_sample_unref(sample);
    }
    int mode = -1;
    g_object_get(run.track(), "mode", &mode, nullptr);
    // Mode 1 is what the record shows after a capture; test_commands sees 0 after a reset, 3 after
    // set-inertial-mode and 4 after set-static-mode.
    fail_unless_equals_int(mode, 1);
}
GST_END_TEST;

// The meta of every buffer, the message of its frame and, at the end, the record property agree.
GST_START_TEST(test_meta_message_and_record_agree)
{
    const Scene scene = movingScene(kSizes[0]);
    Run run(scene, "I420");
    fail_unless(emit(run.track(), "capture", static_cast<float>(scene.centreX(0)), static_cast<float>(scene.centreY(0))));
    GstMessage* message = nullptr;
    for (int k = 0; k < kFollowFrames; ++k) {
        GstSample* sample = run.process(k);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (message != nullptr) gst_message_unref(message);
        message = run.lastRecordMessage();
        fail_unless(message != nullptr, "no message for frame %d", k);
        const GstStructure* s = gst_message_get_structure(message);
        fail_unless(GST_MESSAGE_SRC(message) == GST_OBJECT(run.track()));
        guint64 timestamp = 0;
        fail_unless(gst_structure_get_uint64(s, "timestamp", &timestamp));
        fail_unless_equals_uint64(timestamp, GST_BUFFER_PTS(buffer));
        fail_unless_equals_int(recordInt(s, "frame-width"), scene.width);
        fail_unless_equals_int(recordInt(s, "mode"), 1);

        GstVideoRegionOfInterestMeta* roi = gst_buffer_get_video_region_of_interest_meta(buffer);
        fail_unless(roi != nullptr);
        fail_unless_equals_int(static_cast<int>(roi->x), recordInt(s, "rect-x") - recordInt(s, "rect-width") / 2);
        fail_unless_equals_int(static_cast<int>(roi->y), recordInt(s, "rect-y") - recordInt(s, "rect-height") / 2);
        fail_unless_equals_int(static_cast<int>(roi->w), recordInt(s, "rect-width"));
        fail_unless_equals_int(static_cast<int>(roi->h), recordInt(s, "rect-height"));
        const GstStructure* param = gst_video_region_of_interest_meta_get_param(roi, "orvalistrack");
        fail_unless(param != nullptr);
        fail_unless_equals_int(recordInt(param, "mode"), 1);
        // The guard holds the pattern: the meta and the message carry its judgement alike.
        fail_unless_equals_int(recordInt(param, "guard-reason"), static_cast<int>(mq::ostrel::GuardReason::Tracking));
        fail_unless_equals_int(recordInt(s, "guard-reason"), static_cast<int>(mq::ostrel::GuardReason::Tracking));
        const float inMeta = recordFloat(param, "confidence");
        const float inMessage = recordFloat(s, "confidence");
        fail_unless(inMeta == inMessage && inMeta > 0.5f, "confidence %f in the meta, %f in the message", inMeta,
                    inMessage);
        gst_sample_unref(sample);
    }

    const GstStructure* last = gst_message_get_structure(message);
    GstStructure* record = recordProperty(run.track());
    fail_unless_equals_int(gst_structure_n_fields(record), 36);
    for (int i = 0; i < gst_structure_n_fields(record); ++i) {
        const char* field = gst_structure_nth_field_name(record, i);
        const GValue* inMessage = gst_structure_get_value(last, field);
        fail_unless(inMessage != nullptr, "message without %s", field);
        fail_unless(gst_value_compare(inMessage, gst_structure_get_value(record, field)) == GST_VALUE_EQUAL,
                    "%s differs between the message and the record property", field);
    }
    gfloat velX = 0;
    gfloat velY = 0;
    gfloat correlation = 0;
    int rectX = 0;
    g_object_get(run.track(), "vel-x", &velX, "vel-y", &velY, "correlation", &correlation, "rect-x", &rectX, nullptr);
    fail_unless(std::fabs(velX - static_cast<float>(scene.stepX)) < 1.0f && std::fabs(velY - static_cast<float>(scene.stepY)) < 1.0f,
                "velocity (%f, %f)", velX, velY);
    fail_unless(correlation > 0.0f && correlation <= 1.0f, "correlation %f", correlation);
    fail_unless_equals_int(rectX, recordInt(record, "rect-x"));
    gst_structure_free(record);
    gst_message_unref(message);
}
GST_END_TEST;

// Without drawing the pixels are only read: a buffer still referenced upstream leaves as a new
// buffer sharing its memory, and the upstream one gets no meta.
GST_START_TEST(test_shared_buffer_is_not_changed)
{
    GstHarness* h = gst_harness_new("orvalistrack");
    gst_harness_set_src_caps_str(h, "video/x-raw,format=GRAY8,width=160,height=120,framerate=25/1");
    fail_unless(emit(h->element, "capture", 80.0f, 60.0f));
    // Both steps are zero and the centre is at the captured point (80, 60); a single frame is
    // enough here.
    const Scene scene{160, 120, 80, 60, 0, 0};
    GstBuffer* rgb = scene.frame(0);
    GstBuffer* input = gst_buffer_new_allocate(nullptr, 160 * 120, nullptr);
    GstMapInfo from;
    GstMapInfo to;
    gst_buffer_map(rgb, &from, GST_MAP_READ);
    gst_buffer_map(input, &to, GST_MAP_WRITE);
    // Takes the green byte of each pixel as the grey value. One flat index works for both buffers
    // because a width of 160 gives rows of 480 and 160 bytes, which are multiples of four and so
    // have no padding.
    for (int i = 0; i < 160 * 120; ++i) to.data[i] = from.data[3 * i + 1];
    gst_buffer_unmap(input, &to);
    gst_buffer_unmap(rgb, &from);
    gst_buffer_unref(rgb);

    // The push takes over one reference and the test keeps the other, so the buffer is shared and
    // not writable when it reaches the element. That forces a new buffer to hold the meta.
    GstBuffer* output = gst_harness_push_and_pull(h, gst_buffer_ref(input));
    fail_unless(output != nullptr);
    fail_unless(output != input);
    // Comparing the memory pointers shows that the pixels were shared and not copied, which equal
    // contents would not prove.
    fail_unless(gst_buffer_peek_memory(output, 0) == gst_buffer_peek_memory(input, 0));
    fail_unless(gst_buffer_get_video_region_of_interest_meta(output) != nullptr);
    fail_unless(gst_buffer_get_video_region_of_interest_meta(input) == nullptr);
    gst_buffer_unref(output);
    gst_buffer_unref(input);
    gst_harness_teardown(h);
}
GST_END_TEST;

// Every configuration property reads back what was set, before the start and, once a frame has
// passed, in the tracker's record.
struct PropertyCase {
    const char* name;
    int value;
};
const PropertyCase kPropertyCases[] = {
    {"rect-width", 48},        {"rect-height", 40},         {"search-window-width", 128},
    {"search-window-height", 128}, {"num-channels", 2},     {"multiple-threads", 1},
    {"lost-mode-option", 2},   {"max-frames-in-lost-mode", 77}, {"frame-buffer-size", 9},
    {"rect-auto-size", 1},     {"rect-auto-position", 1},
};
constexpr int kPropertyCaseCount = sizeof(kPropertyCases) / sizeof(kPropertyCases[0]);

GST_START_TEST(test_properties_round_trip)
{
    const PropertyCase& c = kPropertyCases[__i__];
    GstElement* element = gst_element_factory_make("orvalistrack", nullptr);
    // Integer, boolean and enum properties are all passed as an int in variable arguments, so one
    // int per case serves the whole table, for reading as well.
    g_object_set(element, c.name, c.value, nullptr);
    int read = -1;
    g_object_get(element, c.name, &read, nullptr);
    fail_unless_equals_int(read, c.value);
    gst_object_unref(element);

    // Set while playing: the tracker takes it at the next frame. The search window is set to 256
    // first, so that 128 is a change.
    const Scene scene = movingScene(kSizes[0]);
    Run run(scene, "RGB", "search-window-width=256 search-window-height=256 rect-width=64 rect-height=64");
    gst_sample_unref(run.process(0));
    // Set between two frames: the first has already started the tracker with the old value, so the
    // record after the second shows whether a change during playback gets through.
    g_object_set(run.track(), c.name, c.value, nullptr);
    gst_sample_unref(run.process(1));
    GstStructure* record = recordProperty(run.track());
    fail_unless_equals_int(recordInt(record, c.name), c.value);
    gst_structure_free(record);
}
GST_END_TEST;

// Each tracker parameter is a property of its name, with its range and the front ends' default.
GST_START_TEST(test_properties_follow_the_parameter_table)
{
    GstElement* element = gst_element_factory_make("orvalistrack", nullptr);
    GObjectClass* oc = G_OBJECT_GET_CLASS(element);
    const mq::ostrel::OstrelParams defaults = mq::ostrel::frontEndParams();
    for (const mq::ostrel::detail::ConfigParameter& field : mq::ostrel::detail::kConfigParameters) {
        GParamSpec* pspec = g_object_class_find_property(oc, field.property);
        fail_unless(pspec != nullptr, "no property %s", field.property);
        int value = -1;
        g_object_get(element, field.property, &value, nullptr);
        fail_unless_equals_int(value, field.read(defaults));
        if (G_IS_PARAM_SPEC_INT(pspec)) {
            fail_unless_equals_int(G_PARAM_SPEC_INT(pspec)->minimum, field.range->low);
            fail_unless_equals_int(G_PARAM_SPEC_INT(pspec)->maximum, field.range->high);
        } else {
            fail_unless(G_IS_PARAM_SPEC_BOOLEAN(pspec) == field.isFlag(), "%s has the wrong type", field.property);
        }
    }
    gst_object_unref(element);
}
GST_END_TEST;

// Values the tracker does not take are refused with a warning, and the setting stays.
struct BadCase {
    const char* name;
    int value;
};
// Several settings are tried on both sides of their range: num-channels with 0 and 4,
// frame-buffer-size with 1 and 1025, lost-mode-option with -1 and 3. The window sizes 200, 129 and
// 512 are refused, while 128 and 256 are used by the tests above.
const BadCase kBadCases[] = {
    {"search-window-width", 200}, {"search-window-height", 129}, {"search-window-width", 512},
    {"rect-width", 15},           {"rect-height", 129},          {"num-channels", 0},
    {"num-channels", 4},          {"frame-buffer-size", 1},      {"frame-buffer-size", 1025},
    {"max-frames-in-lost-mode", 0}, {"lost-mode-option", 3},     {"lost-mode-option", -1},
};
constexpr int kBadCaseCount = sizeof(kBadCases) / sizeof(kBadCases[0]);

GST_START_TEST(test_bad_values_refused)
{
    const BadCase& c = kBadCases[__i__];
    GstElement* element = gst_element_factory_make("orvalistrack", nullptr);
    int before = -1;
    g_object_get(element, c.name, &before, nullptr);
    // ASSERT_WARNING fails if no warning is raised, and it also keeps the expected one from
    // failing the test, as GstCheck otherwise does. The value is then compared with what was read
    // before, so the test does not depend on the defaults.
    ASSERT_WARNING(g_object_set(element, c.name, c.value, nullptr));
    int after = -1;
    g_object_get(element, c.name, &after, nullptr);
    fail_unless_equals_int(after, before);
    gst_object_unref(element);
}
GST_END_TEST;

// capture-at captures in the first frame; what is not a point is refused with a warning.
GST_START_TEST(test_capture_at)
{
    GstElement* element = gst_element_factory_make("orvalistrack", nullptr);
    for (const char* bad : {"12", "a,b", "1,2,3", "3,", ",4", "1;2", "nan,3", "1,2;", ";1,2", "1,2;;3,4", "1,2;3",
                            "1,2 3,4"}) {
        ASSERT_WARNING(g_object_set(element, "capture-at", bad, nullptr));
    }
    gchar* kept = nullptr;
    g_object_get(element, "capture-at", &kept, nullptr);
    fail_unless_equals_string(kept, "");
    g_free(kept);
    gst_object_unref(element);

    const Scene scene = movingScene(kSizes[0]);
    const std::string at = std::to_string(scene.centreX(0)) + ".0," + std::to_string(scene.centreY(0));
    Run run(scene, "RGB", "capture-at=" + at);
    gchar* read = nullptr;
    g_object_get(run.track(), "capture-at", &read, nullptr);
    fail_unless_equals_string(read, at.c_str());
    g_free(read);
    gst_sample_unref(run.process(0));
    int mode = -1;
    int x = 0;
    int y = 0;
    g_object_get(run.track(), "mode", &mode, "rect-x", &x, "rect-y", &y, nullptr);
    fail_unless_equals_int(mode, 1);
    fail_unless_equals_int(x, scene.centreX(0));
    fail_unless_equals_int(y, scene.centreY(0));
}
GST_END_TEST;

// The commands reach the tracker: before the start they are refused, then the forced modes, the
// reset and the placement of the rectangle show in the next frame's record.
GST_START_TEST(test_commands)
{
    // Never leaves the NULL state, so it has no running tracker to take a command.
    GstElement* idle = gst_element_factory_make("orvalistrack", nullptr);
    fail_if(emit(idle, "capture", 10.0f, 10.0f));
    fail_if(emit(idle, "reset"));
    gst_object_unref(idle);

    const Scene scene = movingScene(kSizes[0]);
    Run run(scene, "NV12");
    int k = 0;
    // A command shows in the record of the next frame, so the helper pushes one and then reads the
    // mode. k is captured by reference and goes on counting across the calls, which keeps
    // timestamps and the square's motion continuous.
    auto modeAfterFrame = [&run, &k]() {
        gst_sample_unref(run.process(k++));
        int mode = -1;
        g_object_get(run.track(), "mode", &mode, nullptr);
        return mode;
    };
    // Placing the rectangle does not start tracking: the mode stays 0 while the position changes
    // to the given point.
    fail_unless(emit(run.track(), "set-rect-position", 100.0f, 90.0f));
    fail_unless_equals_int(modeAfterFrame(), 0);
    int x = 0;
    int y = 0;
    g_object_get(run.track(), "rect-x", &x, "rect-y", &y, nullptr);
    fail_unless_equals_int(x, 100);
    fail_unless_equals_int(y, 90);

    // k is 1 by now, the frame about to be pushed, so the capture aims at where the square will
    // be: x = 51 of 320 is 15.9375 percent and y = 46 of 240 about 19.17 percent.
    fail_unless(emit(run.track(), "capture-percents", 100.0f * static_cast<float>(scene.centreX(k)) / scene.width,
                     100.0f * static_cast<float>(scene.centreY(k)) / scene.height));
    fail_unless_equals_int(modeAfterFrame(), 1);
    fail_unless(emit(run.track(), "set-static-mode"));
    fail_unless_equals_int(modeAfterFrame(), 4);
    fail_unless(emit(run.track(), "set-inertial-mode"));
    fail_unless_equals_int(modeAfterFrame(), 3);
    fail_unless(emit(run.track(), "reset"));
    fail_unless_equals_int(modeAfterFrame(), 0);
    // The helper releases its samples, so one more frame is processed to look at the buffer
    // itself: in mode 0 it carries no region.
    GstSample* sample = run.process(k++);
    fail_unless(gst_buffer_get_video_region_of_interest_meta(gst_sample_get_buffer(sample)) == nullptr);
    gst_sample_unref(sample);
}
GST_END_TEST;

// With draw the outline of the rectangle, two pixels wide, takes the tracking colour in the full
// resolution component (luma, grey or all of R, G, B); every other pixel is as without drawing.
struct DrawCase {
    const char* format;
    // The expected byte for each component in GStreamer's order, which is R, G, B for BGR too,
    // whatever the order in memory. Entries from components onwards are not compared, so for the
    // YUV formats only luma is checked.
    int values[3];
    int components;
};
const DrawCase kDrawCases[] = {
    {"GRAY8", {129, 0, 0}, 1}, {"I420", {127, 0, 0}, 1}, {"NV12", {127, 0, 0}, 1},
    {"YUY2", {127, 0, 0}, 1},  {"RGB", {0, 220, 0}, 3},  {"BGR", {0, 220, 0}, 3},
};
constexpr int kDrawCaseCount = sizeof(kDrawCases) / sizeof(kDrawCases[0]);

GST_START_TEST(test_draw)
{
    const DrawCase& c = kDrawCases[__i__];
    const Scene scene = movingScene(kSizes[1]);
    // Two pipelines get identical frames and the same capture; the one without drawing supplies
    // the reference pixels. The 161 x 121 scene brings padded rows into the test.
    Run plain(scene, c.format);
    Run drawn(scene, c.format, "draw=true");
    for (Run* run : {&plain, &drawn}) {
        fail_unless(emit(run->track(), "capture", static_cast<float>(scene.centreX(0)), static_cast<float>(scene.centreY(0))));
    }
    constexpr int kFrames = 3;
    for (int k = 0; k < kFrames; ++k) {
        GstSample* a = plain.process(k);
        GstSample* b = drawn.process(k);
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(a));
        GstVideoFrame fa;
        GstVideoFrame fb;
        fail_unless(gst_video_frame_map(&fa, &info, gst_sample_get_buffer(a), GST_MAP_READ));
        fail_unless(gst_video_frame_map(&fb, &info, gst_sample_get_buffer(b), GST_MAP_READ));
        GstVideoRegionOfInterestMeta* roi = gst_buffer_get_video_region_of_interest_meta(gst_sample_get_buffer(b));
        fail_unless(roi != nullptr);
        // The region's unsigned fields become int so that they can be compared with the signed
        // loop variables. right and bottom are one past the last column and row of the box.
        const int left = static_cast<int>(roi->x);
        const int top = static_cast<int>(roi->y);
        const int right = left + static_cast<int>(roi->w);
        const int bottom = top + static_cast<int>(roi->h);
        int outline = 0;
        for (int comp = 0; comp < c.components; ++comp) {
            const auto* pa = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&fa, comp));
            const auto* pb = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&fb, comp));
            const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&fa, comp);
            const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(&fa, comp);
            for (int y = 0; y < scene.height; ++y) {
                for (int x = 0; x < scene.width; ++x) {
                    const bool inBox = x >= left && x < right && y >= top && y < bottom;
                    // Two pixels inward from each edge: with left = 32 and right = 64 these are
                    // columns 32, 33, 62 and 63. A 32 x 32 box has 32 * 32 - 28 * 28 = 240 outline
                    // pixels in each component.
                    const bool onOutline =
                        inBox && (x < left + 2 || x >= right - 2 || y < top + 2 || y >= bottom - 2);
                    const int at = y * stride + x * pstride;
                    if (onOutline) {
                        ++outline;
                        fail_unless_equals_int(pb[at], c.values[comp]);
                    } else if (pa[at] != pb[at]) {
                        fail("%s frame %d component %d: (%d, %d) changed outside the outline", c.format, k, comp, x, y);
                    }
                }
            }
        }
        // Without this the test would also pass if the region were empty or lay outside the frame,
        // as no outline pixel would have been compared.
        fail_unless(outline > 0);
        gst_video_frame_unmap(&fa);
        gst_video_frame_unmap(&fb);
        gst_sample_unref(a);
        gst_sample_unref(b);
    }
}
GST_END_TEST;

// A UDP socket bound to a free port of the loopback; the port is free again once it is closed.
GSocket* bindLoopback(guint16 port) {
    // Port 0 lets the system choose a free port. Address reuse is off in the bind, so a port held
    // by this socket cannot be bound a second time, which test_control_port_taken depends on. The
    // caller closes and releases the socket.
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
    fail_unless(socket != nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, port);
    fail_unless(g_socket_bind(socket, address, FALSE, nullptr));
    g_object_unref(address);
    g_object_unref(loopback);
    return socket;
}

// Asks the socket for its real port, since the one passed to bindLoopback may have been 0.
guint16 boundPort(GSocket* socket) {
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    g_object_unref(local);
    return port;
}

// Binds to learn a free number and closes the socket again, so that the element can bind the port
// itself.
guint16 freeLoopbackPort() {
    GSocket* socket = bindLoopback(0);
    const guint16 port = boundPort(socket);
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
    return port;
}

// A client on the loopback drives the element through its control port: a parameter change and
// a capture sent as the tracker's own messages come back in the records, which then follow the
// moving pattern.
GST_START_TEST(test_control_port)
{
    using mq::ostrel::OstrelCommand;
    using mq::ostrel::OstrelParam;
    using mq::ostrel::OstrelParams;
    using mq::remote::ReceiveStatus;
    const guint16 port = freeLoopbackPort();
    const Scene scene = movingScene(kSizes[0]);
    Run run(scene, "I420", "control-port=" + std::to_string(port));
    // Opened after Run has brought the pipeline to PLAYING, by which time the element has bound
    // its control port and datagrams sent to it have a receiver.
    mq::remote::RemoteClient client;
    std::string error;
    fail_unless(client.open({"127.0.0.1", port}, error), "%s", error.c_str());
    fail_unless(client.sendParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, 99.0f, error), "%s", error.c_str());
    fail_unless(client.sendCommand(OstrelCommand::CAPTURE, static_cast<float>(scene.centreX(0)),
                                   static_cast<float>(scene.centreY(0)), -1.0f, error), "%s", error.c_str());

    // The datagrams reach the tracker on the service's thread: the pattern holds still until a
    // record shows both.
    OstrelParams record;
    int k = 0;
    bool applied = false;
    constexpr int kMostHeldFrames = 100;
    // k advances the timestamps while position stays 0, so the captured point remains right
    // however late the command arrives. A wait of up to 100 ms per frame limits the loop to about
    // ten seconds, well within the case's timeout.
    while (!applied && k < kMostHeldFrames) {
        gst_sample_unref(run.process(k, 0));
        ++k;
        if (client.receiveRecord(record, std::chrono::milliseconds(100), error) == ReceiveStatus::RECORD) {
            // Both have to show in the same record, as one may take effect some frames before the
            // other.
            applied = record.mode == 1 && record.maxFramesInLostMode == 99;
        }
    }
    fail_unless(applied, "no record with the capture and the parameter after %d frames", k);

    constexpr int kMoves = 16;
    // Positions go on from 0 in single steps, so the tracker sees no jump, and the last is 16: a
    // centre of (48 + 48, 44 + 32) = (96, 76). k keeps counting so that timestamps do not go back.
    for (int m = 1; m <= kMoves; ++m) gst_sample_unref(run.process(k++, m));
    // Records of several frames may be sent as one; the last to arrive is the last frame's.
    int received = 0;
    // Records left over from the held frames are read here as well, so the loop goes on until none
    // comes. The first wait is long to allow for a slow start; after that, 300 ms of silence is
    // taken as the end.
    while (client.receiveRecord(record, std::chrono::milliseconds(received == 0 ? 5000 : 300), error) ==
           ReceiveStatus::RECORD) {
        ++received;
    }
    fail_unless(received > 0, "no record after the moves: %s", error.c_str());
    fail_unless(std::abs(record.rectX - scene.centreX(kMoves)) <= kTolerance &&
                    std::abs(record.rectY - scene.centreY(kMoves)) <= kTolerance,
                "record rectangle at (%d, %d), the pattern at (%d, %d)", record.rectX, record.rectY,
                scene.centreX(kMoves), scene.centreY(kMoves));
    int rectX = 0;
    g_object_get(run.track(), "rect-x", &rectX, nullptr);
    // The last record received and the element's property describe the same frame, so they have to
    // match exactly, without the tolerance used for the pattern.
    fail_unless_equals_int(rectX, record.rectX);
}
GST_END_TEST;

// A control port that cannot be bound stops the element from starting, with an error that names it.
GST_START_TEST(test_control_port_taken)
{
    // Stays open until the end of the test, so the port is occupied while the pipeline tries to
    // start.
    GSocket* taken = bindLoopback(0);
    const guint16 port = boundPort(taken);
    const std::string description = "videotestsrc num-buffers=1 ! orvalistrack control-port=" + std::to_string(port) +
                                    " ! fakesink";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    fail_unless(pipeline != nullptr);
    fail_unless_equals_int(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Pops without waiting: the failure was returned by the state change itself, so the error has
    // to be on the bus already.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    fail_unless(message != nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    fail_unless(g_strrstr(error->message, ("control port 127.0.0.1:" + std::to_string(port)).c_str()) != nullptr,
                "error: %s", error->message);
    g_error_free(error);
    gst_message_unref(message);
    gst_object_unref(bus);
    // Elements that did start before the failure still have to be brought back to NULL before the
    // pipeline is released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_socket_close(taken, nullptr);
    g_object_unref(taken);
}
GST_END_TEST;

// A pattern of 4 x 4 pixel blocks sliding right behind a textured post, as BGR frames: the
// engine alone settles on the post, the guard reports the pattern lost while it is covered.
struct PostScene {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kSide = 32;
    static constexpr int kPostLeft = 144;
    static constexpr int kPostWidth = 64;
    static constexpr int kFrames = 120;
    static constexpr int kCentreY = 120;

    static int centreX(int t) { return 40 + 2 * t; }
    static int covered(int t) {
        const int left = centreX(t) - kSide / 2;
        return std::max(0, std::min(left + kSide, kPostLeft + kPostWidth) - std::max(left, kPostLeft));
    }
    static uint8_t block(int x, int y, int c, uint32_t seed) {
        return Scene::hash(seed * 0x9e3779b9U ^ static_cast<uint32_t>(((y / 4) * 256 + x / 4) * 3 + c));
    }
    // Frame t, its bytes also left in `bytes` for the tracker the element is compared with.
    static GstBuffer* frame(int t, std::vector<uint8_t>& bytes) {
        bytes.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
        const int left = centreX(t) - kSide / 2;
        const int top = kCentreY - kSide / 2;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    uint8_t v = static_cast<uint8_t>(90 + block(x, y, c, 1) % 60);
                    if (x >= left && x < left + kSide && y >= top && y < top + kSide) v = block(x - left, y - top, c, 2);
                    if (x >= kPostLeft && x < kPostLeft + kPostWidth) v = static_cast<uint8_t>(20 + block(x, y, c, 3) % 215);
                    bytes[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = v;
                }
            }
        }
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(t), GST_SECOND, 25);
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
        return buffer;
    }
};

// The element with and without the guard, frame for frame beside the guarded tracker as
// orvalis_track runs it (an ExplainingOrvalis behind a GuardedTracker) with the element's
// settings on the same BGR frames: mode, rectangle, confidence and reason agree in the message,
// the meta and the properties. With the guard the pattern is reported lost behind the post and
// followed again after it; the engine alone ends on the post, reporting it tracked.
GST_START_TEST(test_guard_judges_as_orvalis_track)
{
    const bool guard = __i__ == 0;
    const Scene size{PostScene::kWidth, PostScene::kHeight, 0, 0, 0, 0};
    Run run(size, "BGR", guard ? "" : "guard=false", "BGR");
    gboolean guardProperty = !guard;
    g_object_get(run.track(), "guard", &guardProperty, nullptr);
    fail_unless_equals_int(guardProperty, guard);

    mq::ostrel::ExplainingOrvalis engine;
    mq::ostrel::GuardedTracker reference(engine);
    mq::ostrel::GuardSettings settings = reference.guardSettings();
    settings.enabled = guard;
    reference.setGuardSettings(settings);
    mq::ostrel::OstrelParams config;
    config.frameBufferSize = 2;
    config.maxFramesInLostMode = 256;
    config.searchWindowWidth = config.searchWindowHeight = 128;
    config.rectWidth = config.rectHeight = PostScene::kSide;
    reference.initOstrel(config);

    const float x0 = static_cast<float>(PostScene::centreX(0));
    const float y0 = static_cast<float>(PostScene::kCentreY);
    fail_unless(emit(run.track(), "capture", x0, y0));
    reference.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, x0, y0);
    std::vector<uint8_t> bytes;
    int lost = 0;
    for (int t = 0; t < PostScene::kFrames; ++t) {
        GstSample* sample = run.push(PostScene::frame(t, bytes), t);
        mq::video::Frame frame;
        frame.width = PostScene::kWidth;
        frame.height = PostScene::kHeight;
        frame.fourcc = mq::video::Fourcc::BGR3;
        frame.size = static_cast<uint32_t>(bytes.size());
        frame.data = bytes.data();
        frame.ownsData = false;
        fail_unless(reference.processFrame(frame));
        mq::ostrel::OstrelParams expected;
        reference.getParams(expected);
        const mq::ostrel::GuardReport report = reference.guardReport();

        GstMessage* message = run.lastRecordMessage();
        fail_unless(message != nullptr, "no message for frame %d", t);
        const GstStructure* s = gst_message_get_structure(message);
        fail_unless_equals_int(recordInt(s, "mode"), static_cast<int>(expected.mode));
        fail_unless_equals_int(recordInt(s, "rect-x"), expected.rectX);
        fail_unless_equals_int(recordInt(s, "rect-y"), expected.rectY);
        fail_unless_equals_int(recordInt(s, "guard-reason"), static_cast<int>(report.reason));
        fail_unless(recordFloat(s, "confidence") == report.confidence, "frame %d: confidence %f, expected %f", t,
                    recordFloat(s, "confidence"), report.confidence);
        GstVideoRegionOfInterestMeta* roi = gst_buffer_get_video_region_of_interest_meta(gst_sample_get_buffer(sample));
        fail_unless(roi != nullptr);
        const GstStructure* param = gst_video_region_of_interest_meta_get_param(roi, "orvalistrack");
        fail_unless_equals_int(recordInt(param, "mode"), static_cast<int>(expected.mode));
        fail_unless_equals_int(recordInt(param, "guard-reason"), static_cast<int>(report.reason));
        fail_unless(recordFloat(param, "confidence") == report.confidence);

        using mq::ostrel::GuardReason;
        if (guard && 2 * PostScene::covered(t) > PostScene::kSide + 8) {
            fail_unless_equals_int(expected.mode, 2);
            fail_unless(report.reason == GuardReason::ObjectHidden || report.reason == GuardReason::AppearanceMismatch,
                        "frame %d: reason %d", t, static_cast<int>(report.reason));
            fail_unless(report.confidence < 0.5f);
            ++lost;
        }
        if (!guard) fail_unless(report.reason == GuardReason::Off && expected.mode == 1, "frame %d", t);
        gst_message_unref(message);
        gst_sample_unref(sample);
    }
    int mode = -1;
    int rectX = 0;
    gfloat confidence = -1.0f;
    gint reason = -1;
    g_object_get(run.track(), "mode", &mode, "rect-x", &rectX, "confidence", &confidence, "guard-reason", &reason,
                 nullptr);
    fail_unless_equals_int(mode, 1);
    fail_unless(confidence == reference.guardReport().confidence);
    fail_unless_equals_int(reason, static_cast<int>(reference.guardReport().reason));
    const int offBy = std::abs(rectX - PostScene::centreX(PostScene::kFrames - 1));
    if (guard) {
        fail_unless(lost > 10, "lost in %d frames", lost);
        fail_unless(offBy <= 4, "the rectangle is %d pixels from the pattern", offBy);
    } else {
        fail_unless(offBy > PostScene::kSide, "the engine alone followed the pattern");
    }
}
GST_END_TEST;

// Beyond the loopback a control port needs a key: without one the element does not start, and
// with control-insecure it starts with a warning on the bus.
GST_START_TEST(test_control_port_beyond_the_loopback)
{
    for (const bool insecure : {false, true}) {
        const std::string description = std::string("videotestsrc num-buffers=1 ! orvalistrack control-port=") +
                                        std::to_string(40000 + g_random_int_range(0, 20000)) +
                                        " control-address=0.0.0.0" + (insecure ? " control-insecure=true" : "") +
                                        " ! fakesink";
        GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
        fail_unless(pipeline != nullptr);
        const GstStateChangeReturn started = gst_element_set_state(pipeline, GST_STATE_PAUSED);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, insecure ? GST_MESSAGE_WARNING : GST_MESSAGE_ERROR);
        fail_unless(message != nullptr, "insecure=%d: no message", insecure);
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (insecure) {
            fail_unless(started != GST_STATE_CHANGE_FAILURE);
            gst_message_parse_warning(message, &error, &debug);
            fail_unless(g_strrstr(debug, "takes commands from anyone") != nullptr, "warning: %s", debug);
        } else {
            fail_unless_equals_int(started, GST_STATE_CHANGE_FAILURE);
            gst_message_parse_error(message, &error, &debug);
            fail_unless(g_strrstr(debug, "without a key") != nullptr, "error: %s", debug);
        }
        g_free(debug);
        g_error_free(error);
        gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}
GST_END_TEST;

// What the element logs in its own debug category.
std::mutex loggedLock;
std::vector<std::string> logged;

void collectLog(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
                GstDebugMessage* message, gpointer) {
    if (level != GST_LEVEL_WARNING || std::string(gst_debug_category_get_name(category)) != "orvalistrack") return;
    const std::lock_guard<std::mutex> lock(loggedLock);
    logged.emplace_back(gst_debug_message_get(message));
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

// A capture that cannot start a track is told where a user looks: capture-at's is judged with
// the first frame, a signal's at once, returning FALSE and leaving the present track as it was.
// Either way a warning on the bus and in the element's debug category gives the reason.
struct RefusalCase {
    const char* signal;  // null: capture-at
    float x;
    float y;
    const char* warning;
};
const RefusalCase kRefusalCases[] = {
    {nullptr, 400.0f, 120.0f,
     "The capture at (400, 120) was refused: the 32 x 32 rectangle centred at (400, 120) lies 99 pixels too far right"},
    {"capture", 500.0f, 500.0f, "The capture at (500, 500) was refused: the 32 x 32 rectangle centred at (500, 500) "
                                "lies 199 pixels too far right and 279 pixels too far down"},
    {"capture", 10.0f, 120.0f, "lies 8 pixels too far left"},
    {"capture-percents", 150.0f, 50.0f, "The capture-percents at (150, 50) was refused: the 32 x 32 rectangle "
                                        "centred at (480, 120) lies 179 pixels too far right"},
};
constexpr int kRefusalCaseCount = sizeof(kRefusalCases) / sizeof(kRefusalCases[0]);

GST_START_TEST(test_refused_capture_is_told)
{
    const RefusalCase& c = kRefusalCases[__i__];
    {
        const std::lock_guard<std::mutex> lock(loggedLock);
        logged.clear();
    }
    gst_debug_set_active(TRUE);
    gst_debug_set_threshold_for_name("orvalistrack", GST_LEVEL_WARNING);
    gst_debug_add_log_function(collectLog, nullptr, nullptr);
    const Scene scene = movingScene(kSizes[0]);
    const std::string at = std::to_string(static_cast<int>(c.x)) + "," + std::to_string(static_cast<int>(c.y));
    Run run(scene, "I420", c.signal == nullptr ? "capture-at=" + at : "");
    int mode = -1;
    if (c.signal == nullptr) {
        gst_sample_unref(run.process(0));
        g_object_get(run.track(), "mode", &mode, nullptr);
        fail_unless_equals_int(mode, 0);
    } else {
        fail_unless(emit(run.track(), "capture", static_cast<float>(scene.centreX(0)), static_cast<float>(scene.centreY(0))));
        gst_sample_unref(run.process(0));
        fail_if(emit(run.track(), c.signal, c.x, c.y), "%s (%f, %f) accepted", c.signal, c.x, c.y);
        gst_sample_unref(run.process(1));
        g_object_get(run.track(), "mode", &mode, nullptr);
        fail_unless_equals_int(mode, 1);
    }
    const std::vector<std::string> warnings = run.warnings();
    fail_unless_equals_int(static_cast<int>(warnings.size()), 1);
    fail_unless(warnings[0].find(c.warning) != std::string::npos, "warning: %s", warnings[0].c_str());
    gst_debug_remove_log_function(collectLog);
    const std::lock_guard<std::mutex> lock(loggedLock);
    fail_unless(contains(logged, "refused: "), "nothing logged in the orvalistrack category");
}
GST_END_TEST;

// Several objects: the "capture-object" and "remove-object" signals and what each buffer and
// message carries for every object.
gint captureObject(GstElement* track, float x, float y) {
    gint id = 0;
    g_signal_emit_by_name(track, "capture-object", x, y, &id);
    return id;
}

gboolean removeObject(GstElement* track, gint id) {
    gboolean removed = FALSE;
    g_signal_emit_by_name(track, "remove-object", id, &removed);
    return removed;
}

struct Point {
    float x;
    float y;
};

struct Region {
    int id;
    int centreX;
    int centreY;
    int width;
    int height;
    int paramId;
    int mode;
};

// Every region-of-interest meta of the buffer, in the order they were attached.
std::vector<Region> regions(GstBuffer* buffer) {
    std::vector<Region> found;
    gpointer at = nullptr;
    while (GstMeta* meta = gst_buffer_iterate_meta_filtered(buffer, &at, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE)) {
        auto* roi = reinterpret_cast<GstVideoRegionOfInterestMeta*>(meta);
        const GstStructure* param = gst_video_region_of_interest_meta_get_param(roi, "orvalistrack");
        fail_unless(param != nullptr, "a meta without the orvalistrack parameters");
        found.push_back({roi->id, static_cast<int>(roi->x + roi->w / 2), static_cast<int>(roi->y + roi->h / 2),
                         static_cast<int>(roi->w), static_cast<int>(roi->h), recordInt(param, "id"),
                         recordInt(param, "mode")});
    }
    return found;
}

// The "objects" list of a record message, its entries' ids in order.
std::vector<const GstStructure*> messageObjects(const GstStructure* s) {
    const GValue* list = gst_structure_get_value(s, "objects");
    fail_unless(list != nullptr && GST_VALUE_HOLDS_LIST(list), "no objects list in the message");
    std::vector<const GstStructure*> objects;
    for (guint i = 0; i < gst_value_list_get_size(list); ++i) {
        const GValue* entry = gst_value_list_get_value(list, i);
        fail_unless(GST_VALUE_HOLDS_STRUCTURE(entry));
        objects.push_back(gst_value_get_structure(entry));
    }
    return objects;
}

std::vector<int> messageIds(const GstStructure* s) {
    std::vector<int> ids;
    for (const GstStructure* o : messageObjects(s)) ids.push_back(recordInt(o, "id"));
    return ids;
}

std::vector<int> regionIds(const std::vector<Region>& found) {
    std::vector<int> ids;
    for (const Region& r : found) ids.push_back(r.id);
    return ids;
}

std::string joined(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// The ids, in order, are `expected` ("1,2").
void expectIds(const std::vector<int>& ids, const char* expected) {
    const std::string found = joined(ids);
    fail_unless(found == expected, "ids %s, expected %s", found.c_str(), expected);
}

// Two squares crossing the frame towards each other without meeting.
constexpr Scene kTwoSquares{320, 240, 60, 60, 3, 2, 240, 170, -3, -2};

// The fields in which an object of several and the same object tracked alone must agree (the
// processing time is each one's own).
void expectSameTrack(const GstStructure* object, const GstStructure* alone, int k, const char* which) {
    for (const char* field : {"mode", "rect-x", "rect-y", "rect-width", "rect-height", "guard-reason"}) {
        fail_unless_equals_int(recordInt(object, field), recordInt(alone, field));
    }
    for (const char* field : {"correlation", "confidence", "vel-x", "vel-y"}) {
        fail_unless(recordFloat(object, field) == recordFloat(alone, field), "frame %d, %s: %s %f, alone %f", k, which,
                    field, recordFloat(object, field), recordFloat(alone, field));
    }
}

// The control port reaches every object by its element id, and a client naming none the first:
// a parameter change reaches the object it names and no other, as the message's objects show;
// an id the element does not have is refused with the reason.
GST_START_TEST(test_control_port_objects)
{
    using mq::ostrel::OstrelParam;
    using mq::ostrel::OstrelParams;
    using mq::remote::ReceiveStatus;
    struct Case {
        uint32_t named;   // the client's object; 0: none
        int reached;      // the element id the change reaches; 0: refused
        float value;      // MAX_FRAMES_IN_LOST_MODE sent
    };
    const Case cases[] = {{2, 2, 42.0f}, {0, 1, 41.0f}, {1, 1, 43.0f}, {3, 0, 44.0f}};
    const guint16 port = freeLoopbackPort();
    const Scene& scene = kTwoSquares;
    Run run(scene, "RGB", "control-port=" + std::to_string(port));
    fail_unless_equals_int(captureObject(run.track(), static_cast<float>(scene.centreX(0)),
                                         static_cast<float>(scene.centreY(0))), 1);
    fail_unless_equals_int(captureObject(run.track(), static_cast<float>(scene.secondX(0)),
                                         static_cast<float>(scene.secondY(0))), 2);
    int k = 0;
    gst_sample_unref(run.process(k++, 0));
    std::vector<int> expected{0, 0};  // each object's MAX_FRAMES_IN_LOST_MODE once changed; 0: untouched
    for (const Case& c : cases) {
        mq::remote::RemoteClient client;
        std::string error;
        fail_unless(client.open({"127.0.0.1", port}, error), "%s", error.c_str());
        client.setObject(c.named);
        fail_unless(client.sendParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, c.value, error), "%s", error.c_str());
        OstrelParams record;
        if (c.reached == 0) {
            fail_unless(client.receiveRecord(record, std::chrono::seconds(5), error) == ReceiveStatus::REFUSED,
                        "object %u: no refusal (%s)", c.named, error.c_str());
            fail_unless(error.find("serves no object " + std::to_string(c.named)) != std::string::npos, "%s",
                        error.c_str());
        } else {
            bool applied = false;
            for (int held = 0; !applied && held < 100; ++held) {
                gst_sample_unref(run.process(k++, 0));
                applied = client.receiveRecord(record, std::chrono::milliseconds(100), error) == ReceiveStatus::RECORD &&
                          record.maxFramesInLostMode == static_cast<int>(c.value);
            }
            fail_unless(applied, "object %u: no record with the change", c.named);
            expected[static_cast<std::size_t>(c.reached - 1)] = static_cast<int>(c.value);
        }
        gst_sample_unref(run.process(k++, 0));
        GstMessage* message = run.lastRecordMessage();
        fail_unless(message != nullptr);
        const std::vector<const GstStructure*> objects = messageObjects(gst_message_get_structure(message));
        fail_unless_equals_int(static_cast<int>(objects.size()), 2);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const int held = recordInt(objects[i], "max-frames-in-lost-mode");
            if (expected[i] != 0) {
                fail_unless_equals_int(held, expected[i]);
            } else {
                fail_unless(held != 41 && held != 42 && held != 43 && held != 44, "object %zu changed to %d", i + 1,
                            held);
            }
        }
    }
}
GST_END_TEST;

// Two objects get ids 1 and 2, one meta each with its id, and both are listed in every message;
// each follows its square exactly as a pipeline of that object alone does. A removed object
// leaves the metas and the message with the next frame and its id is not given again.
GST_START_TEST(test_two_objects)
{
    const Scene& scene = kTwoSquares;
    Run run(scene, "RGB");
    Run aloneFirst(scene, "RGB");
    Run aloneSecond(scene, "RGB");
    const float ax = static_cast<float>(scene.centreX(0));
    const float ay = static_cast<float>(scene.centreY(0));
    const float bx = static_cast<float>(scene.secondX(0));
    const float by = static_cast<float>(scene.secondY(0));
    fail_unless_equals_int(captureObject(run.track(), ax, ay), 1);
    fail_unless_equals_int(captureObject(run.track(), bx, by), 2);
    fail_unless(emit(aloneFirst.track(), "capture", ax, ay));
    fail_unless(emit(aloneSecond.track(), "capture", bx, by));

    constexpr int kFrames = 12;
    for (int k = 0; k < kFrames; ++k) {
        GstSample* sample = run.process(k);
        gst_sample_unref(aloneFirst.process(k));
        gst_sample_unref(aloneSecond.process(k));
        const std::vector<Region> found = regions(gst_sample_get_buffer(sample));
        expectIds(regionIds(found), "1,2");
        for (const Region& r : found) {
            fail_unless_equals_int(r.paramId, r.id);
            fail_unless_equals_int(r.mode, 1);
            const int x = r.id == 1 ? scene.centreX(k) : scene.secondX(k);
            const int y = r.id == 1 ? scene.centreY(k) : scene.secondY(k);
            fail_unless(std::abs(r.centreX - x) <= kTolerance && std::abs(r.centreY - y) <= kTolerance,
                        "frame %d: object %d at (%d, %d), its square at (%d, %d)", k, r.id, r.centreX, r.centreY, x, y);
        }
        GstMessage* message = run.lastRecordMessage();
        GstMessage* first = aloneFirst.lastRecordMessage();
        GstMessage* second = aloneSecond.lastRecordMessage();
        fail_unless(message != nullptr && first != nullptr && second != nullptr, "frame %d without messages", k);
        const GstStructure* s = gst_message_get_structure(message);
        const std::vector<const GstStructure*> objects = messageObjects(s);
        expectIds(messageIds(s), "1,2");
        // The message's own fields stay the first object's, as for a pipeline of one object.
        expectSameTrack(s, gst_message_get_structure(first), k, "message");
        expectSameTrack(objects[0], gst_message_get_structure(first), k, "object 1");
        expectSameTrack(objects[1], gst_message_get_structure(second), k, "object 2");
        fail_unless_equals_int(recordInt(objects[1], "rect-x"), found[1].centreX);
        int rectX = 0;
        g_object_get(run.track(), "rect-x", &rectX, nullptr);
        fail_unless_equals_int(rectX, recordInt(s, "rect-x"));
        gst_message_unref(second);
        gst_message_unref(first);
        gst_message_unref(message);
        gst_sample_unref(sample);
    }

    // A configuration property set while playing reaches every object; the ring stays the set's.
    g_object_set(run.track(), "max-frames-in-lost-mode", 77, "frame-buffer-size", 5, nullptr);
    gst_sample_unref(run.process(kFrames));
    GstMessage* changed = run.lastRecordMessage();
    const std::vector<const GstStructure*> changedObjects = messageObjects(gst_message_get_structure(changed));
    for (const GstStructure* object : changedObjects)
        fail_unless_equals_int(recordInt(object, "max-frames-in-lost-mode"), 77);
    fail_unless_equals_int(recordInt(changedObjects[0], "frame-buffer-size"), 5);
    fail_unless_equals_int(recordInt(changedObjects[1], "frame-buffer-size"), 2);
    gst_message_unref(changed);

    fail_unless(removeObject(run.track(), 2));
    GstSample* sample = run.process(kFrames);
    expectIds(regionIds(regions(gst_sample_get_buffer(sample))), "1");
    gst_sample_unref(sample);
    GstMessage* message = run.lastRecordMessage();
    expectIds(messageIds(gst_message_get_structure(message)), "1");
    gst_message_unref(message);

    fail_unless_equals_int(captureObject(run.track(), static_cast<float>(scene.secondX(kFrames)),
                                         static_cast<float>(scene.secondY(kFrames))), 3);
    // Removing the first object ends its track; it stays the one the single-object signals drive.
    fail_unless(removeObject(run.track(), 1));
    sample = run.process(kFrames + 1);
    expectIds(regionIds(regions(gst_sample_get_buffer(sample))), "3");
    gst_sample_unref(sample);
    message = run.lastRecordMessage();
    const GstStructure* s = gst_message_get_structure(message);
    expectIds(messageIds(s), "1,3");
    fail_unless_equals_int(recordInt(s, "mode"), 0);
    gst_message_unref(message);
    fail_unless(run.warnings().empty());
}
GST_END_TEST;

// With draw, every object's outline takes its mode's colour.
GST_START_TEST(test_draw_every_object)
{
    Run run(kTwoSquares, "GRAY8", "draw=true capture-at=60,60;240,170");
    GstSample* sample = run.process(0);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const std::vector<Region> found = regions(buffer);
    expectIds(regionIds(found), "1,2");
    GstMapInfo map;
    fail_unless(gst_buffer_map(buffer, &map, GST_MAP_READ));
    for (const Region& r : found) {
        const int left = r.centreX - r.width / 2;
        const int top = r.centreY - r.height / 2;
        for (const int x : {left, left + r.width / 2, left + r.width - 1}) {
            fail_unless_equals_int(map.data[top * kTwoSquares.width + x], 129);
            fail_unless_equals_int(map.data[(top + r.height - 1) * kTwoSquares.width + x], 129);
        }
    }
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
}
GST_END_TEST;

// capture-at with several points: one object per point, ids in order, each captured in the
// first frame; a point that does not fit is told with that frame and makes no object, and a
// list longer than max-objects is cut with a warning.
struct CaptureAtCase {
    const char* properties;
    const char* ids;
    const char* warning;  // null: none
    mq::ostrel::GuardReason reason;  // every object's
};
const CaptureAtCase kCaptureAtCases[] = {
    {"capture-at=60,60;240,170", "1,2", nullptr, mq::ostrel::GuardReason::Tracking},
    {"capture-at=60,60;240,170 guard=false", "1,2", nullptr, mq::ostrel::GuardReason::Off},
    {"capture-at=60,60;400,120;240,170", "1,3",
     "The capture at (400, 120) was refused: the 32 x 32 rectangle centred at (400, 120) lies 99 pixels too far right",
     mq::ostrel::GuardReason::Tracking},
    {"capture-at=60,60;240,170 max-objects=1", "1", "The capture at (240, 170) was refused: capture-at names 2 points, "
                                                    "more than max-objects=1", mq::ostrel::GuardReason::Tracking},
};
constexpr int kCaptureAtCaseCount = sizeof(kCaptureAtCases) / sizeof(kCaptureAtCases[0]);

GST_START_TEST(test_capture_at_several)
{
    const CaptureAtCase& c = kCaptureAtCases[__i__];
    Run run(kTwoSquares, "RGB", c.properties);
    GstSample* sample = run.process(0);
    const std::vector<Region> found = regions(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    GstMessage* message = run.lastRecordMessage();
    expectIds(messageIds(gst_message_get_structure(message)), c.ids);
    for (const GstStructure* object : messageObjects(gst_message_get_structure(message)))
        fail_unless_equals_int(recordInt(object, "guard-reason"), static_cast<int>(c.reason));
    gst_message_unref(message);
    expectIds(regionIds(found), c.ids);
    fail_unless_equals_int(found.front().centreX, kTwoSquares.centreX(0));
    fail_unless_equals_int(found.back().centreX, found.size() == 1 ? kTwoSquares.centreX(0) : kTwoSquares.secondX(0));
    const std::vector<std::string> warnings = run.warnings();
    fail_unless_equals_int(static_cast<int>(warnings.size()), c.warning != nullptr ? 1 : 0);
    if (c.warning != nullptr)
        fail_unless(warnings[0].find(c.warning) != std::string::npos, "warning: %s", warnings[0].c_str());
}
GST_END_TEST;

// What cannot be done is refused with a warning that says why, returning -1 or FALSE, and the
// objects stay as they were.
struct ObjectRefusalCase {
    const char* properties;
    int captured;      // objects captured first (the two squares, then a point between them)
    int removed;       // an object removed before the refused call, 0: none
    bool capture;      // the refused call: capture-object at (x, y), else remove-object of `id`
    float x;
    float y;
    int id;
    const char* ids;   // the objects after it
    const char* warning;
};
const ObjectRefusalCase kObjectRefusalCases[] = {
    {"", 0, 0, true, 400.0f, 120.0f, 0, "1",
     "The capture-object at (400, 120) was refused: the 32 x 32 rectangle centred at (400, 120) lies 99 pixels too far right"},
    {"", 2, 0, true, 10.0f, 120.0f, 0, "1,2", "The capture-object at (10, 120) was refused: the 32 x 32 rectangle "
                                              "centred at (10, 120) lies 8 pixels too far left"},
    {"max-objects=2", 2, 0, true, 150.0f, 110.0f, 0, "1,2",
     "The capture-object at (150, 110) was refused: the element already tracks 2 objects (1, 2), the most "
     "max-objects=2 allows"},
    {"max-objects=3", 3, 2, true, 100.0f, 200.0f, 0, "1,3,4", nullptr},
    {"", 2, 0, false, 0, 0, 5, "1,2", "The remove-object of 5 was refused: there is no object 5: the objects are 1, 2"},
    {"", 2, 2, false, 0, 0, 2, "1", "The remove-object of 2 was refused: there is no object 2: the objects are 1"},
    {"", 2, 0, false, 0, 0, 0, "1,2", "there is no object 0"},
    {"", 2, 0, false, 0, 0, -1, "1,2", "there is no object -1"},
};
constexpr int kObjectRefusalCaseCount = sizeof(kObjectRefusalCases) / sizeof(kObjectRefusalCases[0]);

GST_START_TEST(test_object_refusals)
{
    const ObjectRefusalCase& c = kObjectRefusalCases[__i__];
    if (__i__ == 0) {
        GstElement* idle = gst_element_factory_make("orvalistrack", nullptr);
        fail_unless_equals_int(captureObject(idle, 10.0f, 10.0f), -1);
        fail_if(removeObject(idle, 1));
        gst_object_unref(idle);
    }
    const Scene& scene = kTwoSquares;
    Run run(scene, "RGB", c.properties);
    gst_sample_unref(run.process(0));
    const Point points[] = {{static_cast<float>(scene.centreX(1)), static_cast<float>(scene.centreY(1))},
                            {static_cast<float>(scene.secondX(1)), static_cast<float>(scene.secondY(1))},
                            {150.0f, 110.0f}};
    for (int i = 0; i < c.captured; ++i)
        fail_unless_equals_int(captureObject(run.track(), points[i].x, points[i].y), i + 1);
    if (c.removed != 0) fail_unless(removeObject(run.track(), c.removed));
    gst_sample_unref(run.process(1));
    run.warnings();
    if (c.capture) {
        const gint id = captureObject(run.track(), c.x, c.y);
        // A full set with room made by a removal takes the object under the next id.
        fail_unless_equals_int(id, c.warning == nullptr ? c.captured + 1 : -1);
    } else {
        fail_if(removeObject(run.track(), c.id));
    }
    GstSample* sample = run.process(2);
    gst_sample_unref(sample);
    GstMessage* message = run.lastRecordMessage();
    expectIds(messageIds(gst_message_get_structure(message)), c.ids);
    gst_message_unref(message);
    const std::vector<std::string> warnings = run.warnings();
    fail_unless_equals_int(static_cast<int>(warnings.size()), c.warning != nullptr ? 1 : 0);
    if (c.warning != nullptr)
        fail_unless(warnings[0].find(c.warning) != std::string::npos, "warning: %s", warnings[0].c_str());
}
GST_END_TEST;

// Objects added and removed from another thread while frames flow join and leave between frames:
// every message lists each object once, in the order of the ids, never more than max-objects,
// and what the other thread was told matches what the last frame lists.
GST_START_TEST(test_objects_change_while_frames_flow)
{
    const Scene& scene = kTwoSquares;
    Run run(scene, "RGB", "max-objects=4");
    gst_sample_unref(run.process(0));
    std::vector<int> held;  // the other thread's objects, once it has finished
    std::thread control([&run, &held] {
        int next = 0;
        for (int i = 0; i < 40; ++i) {
            if (held.size() < 3) {
                const gint id = captureObject(run.track(), 100.0f + static_cast<float>(next % 5) * 20.0f, 120.0f);
                fail_unless(id > next, "id %d after %d", id, next);
                next = id;
                held.push_back(id);
            } else {
                const std::size_t at = static_cast<std::size_t>(i) % held.size();
                fail_unless(removeObject(run.track(), held[at]));
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
            }
            std::this_thread::yield();
        }
    });
    for (int k = 1; k < 30; ++k) {
        gst_sample_unref(run.process(k));
        GstMessage* message = run.lastRecordMessage();
        const std::vector<int> ids = messageIds(gst_message_get_structure(message));
        gst_message_unref(message);
        fail_unless(!ids.empty() && ids.size() <= 4 && ids[0] == 1, "frame %d lists %s", k, joined(ids).c_str());
        fail_unless(std::is_sorted(ids.begin(), ids.end()) && std::adjacent_find(ids.begin(), ids.end()) == ids.end(),
                    "frame %d lists %s", k, joined(ids).c_str());
    }
    control.join();
    gst_sample_unref(run.process(30));
    GstMessage* message = run.lastRecordMessage();
    std::vector<int> expected = held;
    if (expected.empty() || expected[0] != 1) expected.insert(expected.begin(), 1);
    expectIds(messageIds(gst_message_get_structure(message)), joined(expected).c_str());
    gst_message_unref(message);
    fail_unless(run.warnings().empty());
}
GST_END_TEST;

// Frames of a smaller size that no longer hold an object's rectangle: it gets no meta (none of
// zero size) and, with the guard off, its track ends; an object the new frames still hold keeps
// its track and its meta.
GST_START_TEST(test_smaller_frames_end_a_track_without_an_empty_meta)
{
    const bool guard = __i__ == 1;
    const Scene large{320, 240, 280, 200, 0, 0, 60, 60, 0, 0};
    const Scene small{160, 120, 280, 200, 0, 0, 60, 60, 0, 0};
    Run run(large, "RGB", guard ? "" : "guard=false");
    fail_unless_equals_int(captureObject(run.track(), 280.0f, 200.0f), 1);
    fail_unless_equals_int(captureObject(run.track(), 60.0f, 60.0f), 2);
    for (int k = 0; k < 2; ++k) {
        GstSample* sample = run.process(k);
        expectIds(regionIds(regions(gst_sample_get_buffer(sample))), "1,2");
        gst_sample_unref(sample);
    }
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGB,width=160,height=120,framerate=25/1");
    gst_app_src_set_caps(GST_APP_SRC(run.src()), caps);
    gst_caps_unref(caps);
    for (int k = 2; k < 5; ++k) {
        GstSample* sample = run.push(small.frame(k), k);
        const std::vector<Region> found = regions(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
        expectIds(regionIds(found), "2");
        fail_unless(found[0].width == 32 && found[0].height == 32, "frame %d: a %d x %d region", k, found[0].width,
                    found[0].height);
        fail_unless_equals_int(found[0].centreX, 60);
    }
    int mode = -1;
    g_object_get(run.track(), "mode", &mode, nullptr);
    if (!guard) fail_unless_equals_int(mode, 0);
}
GST_END_TEST;

static Suite* orvalistrack_suite(void) {
    Suite* s = suite_create("orvalistrack");
    TCase* follow = tcase_create("follow");
    tcase_set_timeout(follow, 120);
    tcase_add_loop_test(follow, test_every_format_negotiates_and_follows, 0, kFormatCount * kSizeCount);
    tcase_add_test(follow, test_meta_message_and_record_agree);
    suite_add_tcase(s, follow);

    TCase* control = tcase_create("control");
    tcase_set_timeout(control, 60);
    tcase_add_test(control, test_shared_buffer_is_not_changed);
    tcase_add_loop_test(control, test_properties_round_trip, 0, kPropertyCaseCount);
    tcase_add_test(control, test_properties_follow_the_parameter_table);
    tcase_add_loop_test(control, test_bad_values_refused, 0, kBadCaseCount);
    tcase_add_test(control, test_commands);
    tcase_add_test(control, test_capture_at);
    tcase_add_loop_test(control, test_draw, 0, kDrawCaseCount);
    tcase_add_loop_test(control, test_refused_capture_is_told, 0, kRefusalCaseCount);
    suite_add_tcase(s, control);

    TCase* objects = tcase_create("objects");
    tcase_set_timeout(objects, 120);
    tcase_add_test(objects, test_two_objects);
    tcase_add_test(objects, test_draw_every_object);
    tcase_add_loop_test(objects, test_capture_at_several, 0, kCaptureAtCaseCount);
    tcase_add_loop_test(objects, test_object_refusals, 0, kObjectRefusalCaseCount);
    tcase_add_loop_test(objects, test_smaller_frames_end_a_track_without_an_empty_meta, 0, 2);
    tcase_add_test(objects, test_objects_change_while_frames_flow);
    suite_add_tcase(s, objects);

    TCase* guard = tcase_create("guard");
    tcase_set_timeout(guard, 120);
    tcase_add_loop_test(guard, test_guard_judges_as_orvalis_track, 0, 2);
    suite_add_tcase(s, guard);

    TCase* remote = tcase_create("remote");
    tcase_set_timeout(remote, 120);
    tcase_add_test(remote, test_control_port);
    tcase_add_test(remote, test_control_port_objects);
    tcase_add_test(remote, test_control_port_beyond_the_loopback);
    tcase_add_test(remote, test_control_port_taken);
    suite_add_tcase(s, remote);
    return s;
}

// Expands to a main that calls orvalistrack_suite, so the name given here has to match the prefix
// of that function.
GST_CHECK_MAIN(orvalistrack);
