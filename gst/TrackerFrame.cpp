#include "gst/TrackerFrame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "video/FrameFormat.h"

namespace mq {
namespace gstreamer {

using mq::video::Fourcc;

namespace {

// Where the tracker reads one plane: at `offset` in its buffer, `rows` rows of `stride` bytes
// each, the rows back to back.
struct PlaneLayout {
    std::size_t offset;
    std::size_t stride;
    std::size_t rows;
};

struct Layout {
    std::array<PlaneLayout, 3> planes;
    int count;
};

// The layouts the tracker's pixel conversion reads. 4:2:0 chroma has h / 2 rows, so an odd last
// luma row has none of its own; "YU12"/"YV12" rows hold (w - 1) / 2 + 1 samples.
Layout trackerLayout(Fourcc fourcc, std::size_t w, std::size_t h) {
    const std::size_t pixels = w * h;
    switch (fourcc) {
        case Fourcc::GRAY: return {{{{0, w, h}}}, 1};
        case Fourcc::RGB3:
        case Fourcc::BGR3:
        case Fourcc::YUV3: return {{{{0, 3 * w, h}}}, 1};
        case Fourcc::YUYV:
        case Fourcc::UYVY: return {{{{0, 2 * w, h}}}, 1};
        case Fourcc::NV12:
        case Fourcc::NV21: return {{{{0, w, h}, {pixels, w, h / 2}}}, 2};
        default: {
            const std::size_t chroma = (w - 1) / 2 + 1;
            return {{{{0, w, h}, {pixels, chroma, h / 2}, {pixels + pixels / 4, chroma, h / 2}}}, 3};
        }
    }
}

bool isTrackerLayout(const GstVideoFrame& frame, const Layout& layout, std::size_t capacity) {
    const auto base = reinterpret_cast<std::uintptr_t>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    for (int p = 0; p < layout.count; ++p) {
        const PlaneLayout& plane = layout.planes[p];
        if (static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p)) != plane.stride) return false;
        if (reinterpret_cast<std::uintptr_t>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p)) != base + plane.offset) {
            return false;
        }
    }
    // All planes must lie in the one mapping the first plane belongs to.
    const auto mapped = reinterpret_cast<std::uintptr_t>(frame.map[0].data);
    return base >= mapped && base - mapped + capacity <= frame.map[0].size;
}

// Bytes from plane p's first byte to the end of the mapping that holds it; 0 when it lies outside.
// With a GstVideoMeta each plane is mapped on its own, from the memory its offset falls in;
// without one, the whole buffer is the first mapping (the others are then not filled in).
std::size_t mappedFrom(const GstVideoFrame& frame, int p) {
    const GstMapInfo& map = frame.meta != nullptr ? frame.map[p] : frame.map[0];
    const auto at = reinterpret_cast<std::uintptr_t>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    const auto start = reinterpret_cast<std::uintptr_t>(map.data);
    if (map.data == nullptr || at < start || at - start >= map.size) return 0;
    return map.size - (at - start);
}

// Row by row into the tracker's layout. Its "YU12"/"YV12" chroma planes of odd widths do not fit
// the capacity they are read from, so every row is cut at the end of the buffer. The source's
// strides and plane offsets come from the buffer's video meta, which any upstream element writes:
// every row read must lie in the plane's mapping, a stride must hold a row and cannot be
// negative; false, with the copy incomplete, when a plane breaks that.
bool copyIntoLayout(const GstVideoFrame& frame, const Layout& layout, uint8_t* out, std::size_t capacity) {
    for (int p = 0; p < layout.count; ++p) {
        const PlaneLayout& plane = layout.planes[p];
        const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        if (plane.rows == 0) continue;
        if (src == nullptr || stride < 0 || static_cast<std::size_t>(stride) < plane.stride) return false;
        const std::size_t srcStride = static_cast<std::size_t>(stride);
        const std::size_t available = mappedFrom(frame, p);
        for (std::size_t r = 0; r < plane.rows; ++r) {
            const std::size_t at = plane.offset + r * plane.stride;
            if (at >= capacity) break;
            const std::size_t bytes = std::min(plane.stride, capacity - at);
            // r * srcStride stays below `available` for every row before, so it cannot wrap.
            if (r * srcStride > available || bytes > available - r * srcStride) return false;
            std::memcpy(out + at, src + r * srcStride, bytes);
        }
    }
    return true;
}

}  // namespace

bool trackerFourcc(GstVideoFormat format, Fourcc& fourcc) {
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

mq::video::Frame* TrackerFrame::view(const GstVideoFrame& frame) {
    Fourcc fourcc;
    if (!trackerFourcc(GST_VIDEO_FRAME_FORMAT(&frame), fourcc)) return nullptr;
    const auto width = static_cast<uint32_t>(GST_VIDEO_FRAME_WIDTH(&frame));
    const auto height = static_cast<uint32_t>(GST_VIDEO_FRAME_HEIGHT(&frame));
    uint32_t capacity = 0;
    if (!mq::video::supportedCapacity(width, height, fourcc, capacity) || capacity == 0) return nullptr;

    const Layout layout = trackerLayout(fourcc, width, height);
    borrowed_ = isTrackerLayout(frame, layout, capacity);
    uint8_t* pixels = nullptr;
    if (borrowed_) {
        // The tracker only reads the frame; the mapping may be read-only.
        pixels = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    } else {
        if (copy_.width != width || copy_.height != height || copy_.fourcc != fourcc || copy_.data == nullptr) {
            copy_ = mq::video::Frame(width, height, fourcc);
        }
        if (!copyIntoLayout(frame, layout, copy_.data, capacity)) return nullptr;
        pixels = copy_.data;
    }
    view_.width = width;
    view_.height = height;
    view_.fourcc = fourcc;
    view_.size = capacity;
    view_.data = pixels;
    view_.ownsData = false;
    return &view_;
}

}  // namespace gstreamer
}  // namespace mq
