// The element's frame intake (gst/TrackerFrame) on buffers whose GstVideoMeta any upstream
// element may have written: arbitrary plane offsets and strides, over one to three memory blocks
// of arbitrary sizes. Nothing may be read outside the buffer's memory (AddressSanitizer sees
// every read of the copy); a frame whose planes all lie inside their memory, with strides that
// hold a row, is taken; a frame taken has the tracker's capacity, and its planes start with the
// bytes the meta points at.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FormatCapacity.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "gst/TrackerFrame.h"

namespace {

using mq::fuzz::FuzzInput;
using mq::video::Fourcc;

constexpr GstVideoFormat kFormats[] = {GST_VIDEO_FORMAT_GRAY8, GST_VIDEO_FORMAT_NV12, GST_VIDEO_FORMAT_NV21,
                                       GST_VIDEO_FORMAT_I420,  GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_YUY2,
                                       GST_VIDEO_FORMAT_UYVY,  GST_VIDEO_FORMAT_RGB,  GST_VIDEO_FORMAT_BGR,
                                       GST_VIDEO_FORMAT_v308};

// One plane as the tracker reads it: where it starts in the tracker's buffer, its rows and the
// bytes of each, written out from the frame's documented layouts.
struct Plane {
    std::size_t offset;
    std::size_t rowBytes;
    std::size_t rows;
};

std::vector<Plane> trackerPlanes(Fourcc f, std::size_t w, std::size_t h) {
    switch (f) {
    case Fourcc::GRAY: return {{0, w, h}};
    case Fourcc::RGB3:
    case Fourcc::BGR3:
    case Fourcc::YUV3: return {{0, 3 * w, h}};
    case Fourcc::YUYV:
    case Fourcc::UYVY: return {{0, 2 * w, h}};
    case Fourcc::NV12:
    case Fourcc::NV21: return {{0, w, h}, {w * h, w, h / 2}};
    default: return {{0, w, h}, {w * h, (w - 1) / 2 + 1, h / 2}, {w * h + w * h / 4, (w - 1) / 2 + 1, h / 2}};
    }
}

// A value near `typical` most of the time, any value otherwise.
int64_t nearOr(FuzzInput& in, int64_t typical, int64_t any) {
    const uint8_t pick = in.u8();
    if (pick < 160) return typical + static_cast<int8_t>(in.u8());
    if (pick < 220) return typical * (1 + pick % 3);
    return any;
}

struct Memory {
    const uint8_t* start;
    std::size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    FuzzInput in(data, size);
    const GstVideoFormat format = kFormats[in.u8() % (sizeof kFormats / sizeof kFormats[0])];
    const int width = 1 + in.u8() % 96;
    const int height = 1 + in.u8() % 64;
    GstVideoInfo info;
    if (!gst_video_info_set_format(&info, format, static_cast<guint>(width), static_cast<guint>(height))) return 0;
    const auto planes = static_cast<int>(GST_VIDEO_INFO_N_PLANES(&info));

    // One to three blocks, together about the size GStreamer would give the frame.
    GstBuffer* buffer = gst_buffer_new();
    const int blocks = 1 + in.u8() % 3;
    std::vector<Memory> memories;
    for (int b = 0; b < blocks; ++b) {
        const int64_t typical = static_cast<int64_t>(info.size) / blocks;
        const auto bytes = static_cast<std::size_t>(std::clamp<int64_t>(nearOr(in, typical, in.u16()), 1, 1 << 16));
        GstMemory* memory = gst_allocator_alloc(nullptr, bytes, nullptr);
        GstMapInfo fill;
        gst_memory_map(memory, &fill, GST_MAP_WRITE);
        for (std::size_t k = 0; k < bytes; ++k) fill.data[k] = static_cast<uint8_t>(k * 31 + b);
        gst_memory_unmap(memory, &fill);
        gst_buffer_append_memory(buffer, memory);
    }

    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {};
    for (int p = 0; p < planes; ++p) {
        offsets[p] = static_cast<gsize>(
            std::max<int64_t>(0, nearOr(in, static_cast<int64_t>(GST_VIDEO_INFO_PLANE_OFFSET(&info, p)), in.u32())));
        strides[p] = static_cast<gint>(nearOr(in, GST_VIDEO_INFO_PLANE_STRIDE(&info, p), in.i32()));
    }
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, static_cast<guint>(width),
                                   static_cast<guint>(height), static_cast<guint>(planes), offsets, strides);

    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return 0;
    }
    // Each plane's start and the bytes left in its mapping, computed here from the mappings.
    std::vector<const uint8_t*> starts(static_cast<std::size_t>(planes));
    bool inside = true;
    Fourcc fourcc = Fourcc::GRAY;
    FUZZ_CHECK(mq::gstreamer::trackerFourcc(format, fourcc));
    const std::vector<Plane> layout = trackerPlanes(fourcc, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    for (int p = 0; p < planes; ++p) {
        const auto* start = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        starts[static_cast<std::size_t>(p)] = start;
        const GstMapInfo& map = frame.map[p];
        const std::size_t left = map.size - static_cast<std::size_t>(start - map.data);
        const Plane& plane = layout[static_cast<std::size_t>(p)];
        const int64_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        if (plane.rows == 0) continue;
        if (stride < static_cast<int64_t>(plane.rowBytes) ||
            static_cast<uint64_t>(stride) * (plane.rows - 1) + plane.rowBytes > left) {
            inside = false;
        }
    }

    mq::gstreamer::TrackerFrame adapter;
    const mq::video::Frame* view = adapter.view(frame);
    if (inside) FUZZ_CHECK(view != nullptr);
    if (view != nullptr) {
        FUZZ_CHECK(view->size == mq::fuzz::capacityOf(static_cast<uint32_t>(width), static_cast<uint32_t>(height), fourcc));
        for (int p = 0; p < planes; ++p) {
            const Plane& plane = layout[static_cast<std::size_t>(p)];
            // In a 4:2:0 frame one pixel wide the second chroma plane starts where the first does
            // (P / 4 is 0) and is written over it.
            bool overwritten = false;
            for (int q = p + 1; q < planes; ++q) overwritten |= layout[static_cast<std::size_t>(q)].offset == plane.offset;
            if (plane.rows > 0 && plane.offset < view->size && !overwritten) {
                FUZZ_CHECK(view->data[plane.offset] == *starts[static_cast<std::size_t>(p)]);
            }
        }
    }
    gst_video_frame_unmap(&frame);
    gst_buffer_unref(buffer);
    return 0;
}
