// orvalistrack_overhead: what the element costs per frame beyond the tracker itself. The same
// 640 x 480 frames, a textured square moving over a textured background captured in the first
// frame, are tracked by the library alone, by appsrc ! orvalistrack ! fakesink, and carried by
// appsrc ! fakesink without the element; the runs alternate and the fastest of each is kept.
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
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// The defaults stand for flags that are not given. main bounds the numbers before they are used,
// so the code below can count on at least ten frames, one run and a 64 x 64 picture.
struct Options {
    int frames{200};
    int runs{5};
    int width{640};
    int height{480};
    std::string format{"I420"};
};

// Returns 2 so that main can end with "return usage(...)": exit status 2 means a bad command line,
// while a missing element or a failed pipeline exits with 1.
int usage(const char* message) {
    std::fprintf(stderr, "orvalistrack_overhead: %s\nusage: orvalistrack_overhead [--frames N (10 to 10000)] "
                 "[--runs R (1 to 100)] [--format GRAY8|NV12|NV21|I420|YV12|YUY2|UYVY|RGB|BGR|v308] "
                 "[--width W --height H (64 to 4096; W a multiple of 8, H even)]\n", message);
    return 2;
}

// The whole text has to be a decimal number: "12x" stops at the x and is refused, and an empty
// text leaves end at its start. A number too large for long is clamped by strtol and then falls to
// the range check. On failure value keeps what it had.
bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// The tracker's code for the GStreamer formats the element takes, for the library's own frames.
bool fourccOf(GstVideoFormat format, mq::video::Fourcc& fourcc) {
    using mq::video::Fourcc;
    // An unrecognised format name reaches this switch as GStreamer's unknown format and takes the
    // default branch, which leaves fourcc unset; main has to stop on false before using it.
    switch (format) {
        case GST_VIDEO_FORMAT_GRAY8: fourcc = Fourcc::GRAY; return true;
        case GST_VIDEO_FORMAT_NV12: fourcc = Fourcc::NV12; return true;
        case GST_VIDEO_FORMAT_NV21: fourcc = Fourcc::NV21; return true;
        case GST_VIDEO_FORMAT_I420: fourcc = Fourcc::YU12; return true;
        case GST_VIDEO_FORMAT_YV12: fourcc = Fourcc::YV12; return true;
        case GST_VIDEO_FORMAT_YUY2: fourcc = Fourcc::YUYV; return true;
        case GST_VIDEO_FORMAT_UYVY: fourcc = Fourcc::UYVY; return true;
        case GST_VIDEO_FORMAT_RGB: fourcc = Fourcc::RGB3; return true;
        case GST_VIDEO_FORMAT_BGR: fourcc = Fourcc::BGR3; return true;
        case GST_VIDEO_FORMAT_v308: fourcc = Fourcc::YUV3; return true;
        default: return false;
    }
}

// The square covers offsets -24 to 23 from its centre, so it is 48 pixels wide and high. Its
// centre in frame 0 is also the point both measured runs capture.
constexpr int kHalfSide = 24;
constexpr int kStartX = 200;
constexpr int kStartY = 160;

// A fixed integer mix whose unsigned arithmetic wraps: equal keys give equal bytes, so the frames
// are the same whenever the program is run with the same options.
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
        // Going by component instead of by plane lets one loop draw planar, semi-planar and packed
        // formats, since the frame supplies the start, row stride and pixel stride for each.
        for (guint c = 0; c < GST_VIDEO_FRAME_N_COMPONENTS(&frame); ++c) {
            auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
            const int wsub = GST_VIDEO_FORMAT_INFO_W_SUB(info.finfo, c);
            const int hsub = GST_VIDEO_FORMAT_INFO_H_SUB(info.finfo, c);
            for (int j = 0; j < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c); ++j) {
                for (int i = 0; i < GST_VIDEO_FRAME_COMP_WIDTH(&frame, c); ++i) {
                    // Positions in a subsampled component are scaled up to luma pixels before the
                    // comparison. In I420 chroma, i = 100 becomes 200, the centre column in frame
                    // 0, so the chroma of the square lies under its luma.
                    const int x = (i << wsub) - (kStartX + k);
                    const int y = (j << hsub) - (kStartY + k);
                    const bool inside = x >= -kHalfSide && x < kHalfSide && y >= -kHalfSide && y < kHalfSide;
                    // Inside, the key depends on the offset from the moving centre, so the texture
                    // travels with the square; outside, it depends on the place in the frame, so
                    // the background stays still. The row factors 64 and 4096 are at least the
                    // span of a row, and the factor 4 leaves room for the component number, so two
                    // places do not share a key.
                    const uint32_t key = inside ? static_cast<uint32_t>(((y * 64 + x) * 4 + static_cast<int>(c)))
                                                : static_cast<uint32_t>((j * 4096 + i) * 4 + static_cast<int>(c)) | 1U << 31;
                    // The background is held to values 100 to 123 while the square uses the full
                    // byte range, which makes the square the stronger pattern.
                    data[j * GST_VIDEO_FRAME_COMP_STRIDE(&frame, c) + i * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c)] =
                        inside ? texture(key) : static_cast<uint8_t>(100 + texture(key) % 24);
                }
            }
        }
        gst_video_frame_unmap(&frame);
        // The time is computed from k, not by adding durations, so rounding does not build up:
        // frame 30 is stamped exactly one second.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(k), GST_SECOND, 30);
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
        frames.push_back(buffer);
    }
    // The vector holds one reference to each buffer. The runs share these buffers, and main
    // releases them at the end.
    return frames;
}

double libraryRun(const std::vector<GstBuffer*>& frames, const GstVideoInfo& info, mq::video::Fourcc fourcc,
                  mq::ostrel::OstrelParams& last) {
    mq::ostrel::Orvalis tracker;
    mq::ostrel::OstrelParams params;
    params.frameBufferSize = 2;
    params.maxFramesInLostMode = 256;
    tracker.initOstrel(params);
    // Issued before any frame is processed, at the centre the square has in frame 0.
    tracker.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, kStartX, kStartY);
    // Mapping is done before the clock starts and unmapping after it stops, so the measured time
    // is that of the processFrame calls and the small view set-up.
    std::vector<GstMapInfo> maps(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) gst_buffer_map(frames[k], &maps[k], GST_MAP_READ);
    mq::video::Frame view;
    view.width = static_cast<uint32_t>(GST_VIDEO_INFO_WIDTH(&info));
    view.height = static_cast<uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
    view.fourcc = fourcc;
    const Clock::time_point t0 = Clock::now();
    for (const GstMapInfo& map : maps) {
        view.data = map.data;
        view.size = static_cast<uint32_t>(map.size);
        tracker.processFrame(view);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The view only pointed into the mapped buffers, so it lets go of the last one before the
    // buffers are unmapped.
    view.data = nullptr;
    view.size = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) gst_buffer_unmap(frames[k], &maps[k]);
    tracker.getParams(last);
    return seconds;
}

// The pipeline runs from PLAYING to EOS with every frame already queued in appsrc.
double pipelineRun(const std::vector<GstBuffer*>& frames, const GstVideoInfo& info, bool withElement, int& messages) {
    GstCaps* caps = gst_video_info_to_caps(&info);
    gchar* capsText = gst_caps_to_string(caps);
    gst_caps_unref(caps);
    // max-bytes=0 lifts the queue's byte limit so that all frames fit before playback starts, and
    // sync=false keeps fakesink from waiting for timestamps, which would measure the frame rate
    // instead of the cost.
    const std::string description = std::string("appsrc name=src format=time max-bytes=0 block=false caps=\"") +
                                    capsText + "\" ! " + (withElement ? "orvalistrack name=track ! " : "") +
                                    "fakesink sync=false";
    g_free(capsText);
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "orvalistrack_overhead: cannot build %s\n", description.c_str());
        std::exit(1);
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // The element refuses commands until it has started, so the pipeline goes to PAUSED before the
    // capture is emitted; the frames are pushed after that, so the capture is in place for the
    // first one.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (withElement) {
        GstElement* track = gst_bin_get_by_name(GST_BIN(pipeline), "track");
        gboolean accepted = FALSE;
        g_signal_emit_by_name(track, "capture", static_cast<gfloat>(kStartX), static_cast<gfloat>(kStartY), &accepted);
        gst_object_unref(track);
    }
    for (GstBuffer* frame : frames) {
        GstFlowReturn ret;
        // The push-buffer action signal takes its own reference, unlike the
        // gst_app_src_push_buffer function, so the frames stay with the caller and can be pushed
        // again in the next run.
        g_signal_emit_by_name(src, "push-buffer", frame, &ret);
    }
    g_signal_emit_by_name(src, "end-of-stream", nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Prerolling already processes the first frame: time from before it.
    const Clock::time_point t0 = Clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // The element's messages are counted as they come, as an application's bus watch would take them.
    messages = 0;
    bool failed = false;
    for (;;) {
        GstMessage* m = gst_bus_timed_pop(bus, GST_CLOCK_TIME_NONE);
        // The type is read before the unref, which may free the message.
        const GstMessageType type = GST_MESSAGE_TYPE(m);
        if (type == GST_MESSAGE_ELEMENT) ++messages;
        gst_message_unref(m);
        failed = type == GST_MESSAGE_ERROR;
        if (type == GST_MESSAGE_EOS || failed) break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (failed) {
        std::fprintf(stderr, "orvalistrack_overhead: the pipeline failed\n");
        // Exiting here keeps the time of a failed run, which may be far too short, out of the
        // minimum taken in main.
        std::exit(1);
    }
    // A pipeline has to be in the NULL state before its last reference goes; this also stops its
    // streaming threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // GStreamer takes its own options out of argv here, so the loop below does not meet them as
    // unknown flags.
    gst_init(&argc, &argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Flags come in pairs with a value, so a flag in the last place is reported before argv is
        // read past its end.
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
    if (!fourccOf(format, fourcc)) return usage(("format '" + o.format + "' is not one the element takes").c_str());

    // The plugin from the build folder unless the environment names another.
    if (g_getenv("GST_PLUGIN_PATH") == nullptr) {
        gst_registry_scan_path(gst_registry_get(), ORVALIS_GST_PLUGIN_DIR);
    }
    // Looked up before the frames are drawn, so a missing plugin gives a clear message at once
    // instead of a pipeline that cannot be built.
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

    // Larger than a run can take, so the first measured time replaces it.
    double library = 1e30;
    double element = 1e30;
    double bare = 1e30;
    // Filled by libraryRun, so the record printed at the end comes from the library's own tracker,
    // while the message count comes from the element's latest run.
    mq::ostrel::OstrelParams last;
    int messages = 0;
    for (int r = 0; r < o.runs; ++r) {
        library = std::min(library, libraryRun(frames, info, fourcc, last));
        element = std::min(element, pipelineRun(frames, info, true, messages));
        int none = 0;
        bare = std::min(bare, pipelineRun(frames, info, false, none));
        std::fprintf(stderr, "run %d of %d done\n", r + 1, o.runs);
    }
    const double n = o.frames;
    std::printf("%d frames %dx%d %s, fastest of %d runs, ms per frame:\n", o.frames, o.width, o.height,
                o.format.c_str(), o.runs);
    std::printf("  library alone                 %8.3f\n", 1e3 * library / n);
    std::printf("  appsrc ! orvalistrack ! sink  %8.3f\n", 1e3 * element / n);
    std::printf("  appsrc ! sink                 %8.3f\n", 1e3 * bare / n);
    // The bare pipeline's time is subtracted to leave what the element adds. With 200 frames, 0.40
    // s for the library, 0.50 s with the element and 0.05 s bare, the overhead is 0.05 s: 12.5 %
    // or 0.25 ms per frame, and 25 % with the pipeline included.
    std::printf("element overhead over the library: %+.2f %% (%+.3f ms per frame); with the pipeline: %+.2f %%\n",
                100.0 * (element - bare - library) / library, 1e3 * (element - bare - library) / n,
                100.0 * (element - library) / library);
    // The last frame has index frames - 1, so with the default 200 frames the square's centre is
    // printed as (399, 359).
    std::printf("last record: mode %u, rectangle at (%d, %d), the square at (%d, %d); %d element messages\n",
                last.mode, last.rectX, last.rectY, kStartX + o.frames - 1, kStartY + o.frames - 1, messages);
    for (GstBuffer* frame : frames) gst_buffer_unref(frame);
    return 0;
}
