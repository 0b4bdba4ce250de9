// orvalistrack_overhead: what the element costs per frame beyond the tracker itself. The same
// 640 x 480 frames, a textured square moving over a textured background captured in the first
// frame, are tracked by appsrc ! orvalistrack ! fakesink and, for comparison, by the library
// alone. The element's time per buffer runs from a probe on its sink pad to one on its source
// pad (mapping, the tracker, the meta, the message); the tracker's own share of it is the
// processFrame duration the tracker publishes in every record, which the element's messages
// carry. Their difference, taken within each run, is the element's overhead: the tracker's
// timing varies by a fifth from run to run on a shared machine, far more than the overhead.
// The runs alternate and the one with the fastest tracker is kept.
//
//   orvalistrack_overhead [--frames N] [--runs R] [--format I420|RGB|...] [--width W --height H]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gst/gst.h>
#include <gst/video/video.h>

#include "facade/Orvalis.h"
#include "gst/TrackerFrame.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Time inside the element, summed over the buffers that pass it. Both probes run on the one
// streaming thread.
struct ElementClock {
    double entered{0.0};
    double inside{0.0};
};

GstPadProbeReturn onEnter(GstPad*, GstPadProbeInfo*, gpointer data) {
    static_cast<ElementClock*>(data)->entered = seconds();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onLeave(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* clock = static_cast<ElementClock*>(data);
    clock->inside += seconds() - clock->entered;
    return GST_PAD_PROBE_OK;
}

struct ElementRun {
    double element{1e30};  ///< seconds inside the element, all frames
    double tracker{1e30};  ///< seconds of processFrame inside it, from the records
    int messages{0};
};

struct Options {
    int frames{200};
    int runs{5};
    int width{640};
    int height{480};
    std::string format{"I420"};
};

int usage(const char* message) {
    std::fprintf(stderr, "orvalistrack_overhead: %s\nusage: orvalistrack_overhead [--frames N (10 to 10000)] "
                 "[--runs R (1 to 100)] [--format GRAY8|NV12|NV21|I420|YV12|YUY2|UYVY|RGB|BGR|v308] "
                 "[--width W --height H (64 to 4096; W a multiple of 8, H even)]\n", message);
    return 2;
}

bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

constexpr int kHalfSide = 24;
constexpr int kStartX = 200;
constexpr int kStartY = 160;

uint8_t texture(uint32_t v) {
    v ^= v >> 15;
    v *= 0x2c1b3c6dU;
    v ^= v >> 12;
    return static_cast<uint8_t>(v);
}

// Every component of every frame: the square's texture moves with it, one pixel right and down
// per frame, over a still background.
std::vector<GstBuffer*> makeFrames(const GstVideoInfo& info, int count) {
    std::vector<GstBuffer*> frames;
    for (int k = 0; k < count; ++k) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
        GstVideoFrame frame;
        gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE);
        for (guint c = 0; c < GST_VIDEO_FRAME_N_COMPONENTS(&frame); ++c) {
            auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
            const int wsub = GST_VIDEO_FORMAT_INFO_W_SUB(info.finfo, c);
            const int hsub = GST_VIDEO_FORMAT_INFO_H_SUB(info.finfo, c);
            for (int j = 0; j < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c); ++j) {
                for (int i = 0; i < GST_VIDEO_FRAME_COMP_WIDTH(&frame, c); ++i) {
                    const int x = (i << wsub) - (kStartX + k);
                    const int y = (j << hsub) - (kStartY + k);
                    const bool inside = x >= -kHalfSide && x < kHalfSide && y >= -kHalfSide && y < kHalfSide;
                    const uint32_t key = inside ? static_cast<uint32_t>(((y * 64 + x) * 4 + static_cast<int>(c)))
                                                : static_cast<uint32_t>((j * 4096 + i) * 4 + static_cast<int>(c)) | 1U << 31;
                    data[j * GST_VIDEO_FRAME_COMP_STRIDE(&frame, c) + i * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c)] =
                        inside ? texture(key) : static_cast<uint8_t>(100 + texture(key) % 24);
                }
            }
        }
        gst_video_frame_unmap(&frame);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(k), GST_SECOND, 30);
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
        frames.push_back(buffer);
    }
    return frames;
}

double libraryRun(const std::vector<GstBuffer*>& frames, const GstVideoInfo& info, mq::video::Fourcc fourcc,
                  mq::ostrel::OstrelParams& last) {
    mq::ostrel::Orvalis tracker;
    tracker.initOstrel(mq::ostrel::frontEndParams());
    tracker.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, kStartX, kStartY);
    std::vector<GstMapInfo> maps(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) gst_buffer_map(frames[k], &maps[k], GST_MAP_READ);
    mq::video::Frame view;
    view.width = static_cast<uint32_t>(GST_VIDEO_INFO_WIDTH(&info));
    view.height = static_cast<uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
    view.fourcc = fourcc;
    const double t0 = seconds();
    for (const GstMapInfo& map : maps) {
        view.data = map.data;
        view.size = static_cast<uint32_t>(map.size);
        tracker.processFrame(view);
    }
    const double elapsed = seconds() - t0;
    view.data = nullptr;
    view.size = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) gst_buffer_unmap(frames[k], &maps[k]);
    tracker.getParams(last);
    return elapsed;
}

// The pipeline runs from PLAYING to EOS with every frame already queued in appsrc. The drift
// guard is off: its work lies outside the tracker's published time, and would be counted as the
// element's; the guard's cost is measured by itself.
ElementRun pipelineRun(const std::vector<GstBuffer*>& frames, const GstVideoInfo& info) {
    GstCaps* caps = gst_video_info_to_caps(&info);
    gchar* capsText = gst_caps_to_string(caps);
    gst_caps_unref(caps);
    const std::string description = std::string("appsrc name=src format=time max-bytes=0 block=false caps=\"") +
                                    capsText + "\" ! orvalistrack name=track guard=false ! fakesink sync=false";
    g_free(capsText);
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "orvalistrack_overhead: cannot build %s\n", description.c_str());
        std::exit(1);
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    ElementClock clock;
    GstElement* track = gst_bin_get_by_name(GST_BIN(pipeline), "track");
    gboolean accepted = FALSE;
    g_signal_emit_by_name(track, "capture", static_cast<gfloat>(kStartX), static_cast<gfloat>(kStartY), &accepted);
    GstPad* sinkPad = gst_element_get_static_pad(track, "sink");
    GstPad* srcPad = gst_element_get_static_pad(track, "src");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, onEnter, &clock, nullptr);
    gst_pad_add_probe(srcPad, GST_PAD_PROBE_TYPE_BUFFER, onLeave, &clock, nullptr);
    gst_object_unref(sinkPad);
    gst_object_unref(srcPad);
    gst_object_unref(track);
    for (GstBuffer* frame : frames) {
        GstFlowReturn ret;
        g_signal_emit_by_name(src, "push-buffer", frame, &ret);
    }
    g_signal_emit_by_name(src, "end-of-stream", nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The element's messages are taken as they come, as an application's bus watch would.
    ElementRun run;
    run.tracker = 0.0;
    bool failed = false;
    for (;;) {
        GstMessage* m = gst_bus_timed_pop(bus, GST_CLOCK_TIME_NONE);
        const GstMessageType type = GST_MESSAGE_TYPE(m);
        gint mks = 0;
        if (type == GST_MESSAGE_ELEMENT && gst_structure_get_int(gst_message_get_structure(m), "processing-time-mks", &mks)) {
            ++run.messages;
            run.tracker += 1e-6 * mks;
        }
        gst_message_unref(m);
        failed = type == GST_MESSAGE_ERROR;
        if (type == GST_MESSAGE_EOS || failed) break;
    }
    if (failed) {
        std::fprintf(stderr, "orvalistrack_overhead: the pipeline failed\n");
        std::exit(1);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    run.element = clock.inside;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return usage(("missing value after " + flag).c_str());
        const char* value = argv[++i];
        bool ok = true;
        if (flag == "--frames") ok = parseInt(value, 10, 10000, o.frames);
        else if (flag == "--runs") ok = parseInt(value, 1, 100, o.runs);
        else if (flag == "--width") ok = parseInt(value, 64, 4096, o.width);
        else if (flag == "--height") ok = parseInt(value, 64, 4096, o.height);
        else if (flag == "--format") o.format = value;
        else return usage(("unknown option " + flag).c_str());
        if (!ok) return usage(("bad value '" + std::string(value) + "' for " + flag).c_str());
    }
    const GstVideoFormat format = gst_video_format_from_string(o.format.c_str());
    mq::video::Fourcc fourcc;
    if (!mq::gstreamer::trackerFourcc(format, fourcc)) return usage(("format '" + o.format + "' is not one the element takes").c_str());

    // The plugin from the build folder unless the environment names another.
    if (g_getenv("GST_PLUGIN_PATH") == nullptr) {
        gst_registry_scan_path(gst_registry_get(), ORVALIS_GST_PLUGIN_DIR);
    }
    GstElementFactory* factory = gst_element_factory_find("orvalistrack");
    if (factory == nullptr) {
        std::fprintf(stderr, "orvalistrack_overhead: no element orvalistrack (plugin folder %s)\n", ORVALIS_GST_PLUGIN_DIR);
        return 1;
    }
    gst_object_unref(factory);

    // The library reads GStreamer's default layout as it is, which is its own only for these.
    if (o.width % 8 != 0 || o.height % 2 != 0) return usage("the width must be a multiple of 8 and the height even");
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, static_cast<guint>(o.width), static_cast<guint>(o.height));
    std::fprintf(stderr, "drawing %d frames %dx%d %s\n", o.frames, o.width, o.height, o.format.c_str());
    const std::vector<GstBuffer*> frames = makeFrames(info, o.frames);

    double library = 1e30;
    ElementRun element;
    mq::ostrel::OstrelParams last;
    for (int r = 0; r < o.runs; ++r) {
        library = std::min(library, libraryRun(frames, info, fourcc, last));
        const ElementRun run = pipelineRun(frames, info);
        if (run.tracker < element.tracker) element = run;
        std::fprintf(stderr, "run %d of %d done\n", r + 1, o.runs);
    }
    const double n = o.frames;
    const double overhead = element.element - element.tracker;
    std::printf("%d frames %dx%d %s, ms per frame, fastest of %d runs:\n", o.frames, o.width, o.height,
                o.format.c_str(), o.runs);
    std::printf("  library alone, processFrame          %8.3f\n", 1e3 * library / n);
    std::printf("  orvalistrack, sink pad to source pad %8.3f\n", 1e3 * element.element / n);
    std::printf("    of which processFrame              %8.3f\n", 1e3 * element.tracker / n);
    std::printf("element overhead: %.3f ms per frame, %.2f %% of the tracker's time\n", 1e3 * overhead / n,
                100.0 * overhead / element.tracker);
    std::printf("last record: mode %u, rectangle at (%d, %d), the square at (%d, %d); %d element messages\n",
                last.mode, last.rectX, last.rectY, kStartX + o.frames - 1, kStartY + o.frames - 1, element.messages);
    for (GstBuffer* frame : frames) gst_buffer_unref(frame);
    return 0;
}
