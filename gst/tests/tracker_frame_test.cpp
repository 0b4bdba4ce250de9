// GStreamer frames handed to the tracker: borrowed when already in the tracker's layout, copied
// into it byte for byte when GStreamer pads the rows.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gst/gst.h>
#include <gst/video/video.h>

#include "gst/TrackerFrame.h"

namespace {

using mq::video::Fourcc;

struct FormatCase {
    GstVideoFormat format;
    Fourcc fourcc;
};

const FormatCase kFormats[] = {
    {GST_VIDEO_FORMAT_GRAY8, Fourcc::GRAY}, {GST_VIDEO_FORMAT_NV12, Fourcc::NV12}, {GST_VIDEO_FORMAT_NV21, Fourcc::NV21},
    {GST_VIDEO_FORMAT_I420, Fourcc::YU12},  {GST_VIDEO_FORMAT_YV12, Fourcc::YV12}, {GST_VIDEO_FORMAT_YUY2, Fourcc::YUYV},
    {GST_VIDEO_FORMAT_UYVY, Fourcc::UYVY},  {GST_VIDEO_FORMAT_RGB, Fourcc::RGB3},  {GST_VIDEO_FORMAT_BGR, Fourcc::BGR3},
    {GST_VIDEO_FORMAT_v308, Fourcc::YUV3},
};

// Component values that tell every component and position apart within a byte.
uint8_t valueOf(int comp, int i, int j) { return static_cast<uint8_t>(i * 7 + j * 13 + comp * 85); }

// A frame of GStreamer's default layout for the format, every component sample set by valueOf
// over its own (subsampled) grid.
class MappedFrame {
public:
    MappedFrame(GstVideoFormat format, int width, int height) {
        gst_video_info_set_format(&info_, format, width, height);
        buffer_ = gst_buffer_new_allocate(nullptr, info_.size, nullptr);
        gst_video_frame_map(&frame_, &info_, buffer_, GST_MAP_READWRITE);
        for (int c = 0; c < static_cast<int>(GST_VIDEO_FRAME_N_COMPONENTS(&frame_)); ++c) {
            auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame_, c));
            for (int j = 0; j < GST_VIDEO_FRAME_COMP_HEIGHT(&frame_, c); ++j) {
                for (int i = 0; i < GST_VIDEO_FRAME_COMP_WIDTH(&frame_, c); ++i) {
                    data[j * GST_VIDEO_FRAME_COMP_STRIDE(&frame_, c) + i * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame_, c)] =
                        valueOf(c, i, j);
                }
            }
        }
    }
    ~MappedFrame() {
        gst_video_frame_unmap(&frame_);
        gst_buffer_unref(buffer_);
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;
    const GstVideoFrame& frame() const { return frame_; }

private:
    GstVideoInfo info_;
    GstBuffer* buffer_;
    GstVideoFrame frame_;
};

// One expected byte of the tracker's buffer: at `offset`, component `comp` at (i, j) of its grid.
struct Expected {
    std::size_t offset;
    int comp;
    int i;
    int j;
};

// The tracker's layouts as video/Frame.h states them, written out per format. GStreamer's
// component order is R, G, B or Y, U, V whatever the storage order.
std::vector<Expected> trackerLayout(Fourcc fourcc, int w, int h) {
    std::vector<Expected> out;
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    // Component c of each pixel at byte position[c] of its `step` bytes.
    auto packed = [&](std::size_t step, const std::array<std::size_t, 3>& position, int components) {
        for (int c = 0; c < components; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    out.push_back({(static_cast<std::size_t>(y) * w + x) * step + position[c], c, x, y});
    };
    switch (fourcc) {
        case Fourcc::GRAY: packed(1, {0, 0, 0}, 1); break;
        case Fourcc::RGB3:
        case Fourcc::YUV3: packed(3, {0, 1, 2}, 3); break;
        case Fourcc::BGR3: packed(3, {2, 1, 0}, 3); break;
        case Fourcc::YUYV:
        case Fourcc::UYVY: {
            const bool yFirst = fourcc == Fourcc::YUYV;
            for (int y = 0; y < h; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * 2 * w;
                for (int x = 0; x < w; ++x) out.push_back({row + 2 * x + (yFirst ? 0 : 1), 0, x, y});
                for (int p = 0; 2 * p < w; ++p) {
                    out.push_back({row + 4 * p + (yFirst ? 1 : 0), 1, p, y});
                    if (4 * p + 3 < 2 * w) out.push_back({row + 4 * p + (yFirst ? 3 : 2), 2, p, y});
                }
            }
            break;
        }
        case Fourcc::NV12:
        case Fourcc::NV21: {
            packed(1, {0, 0, 0}, 1);
            const int first = fourcc == Fourcc::NV12 ? 1 : 2;
            for (int k = 0; k < h / 2; ++k) {
                for (int p = 0; 2 * p < w; ++p) {
                    out.push_back({pixels + static_cast<std::size_t>(k) * w + 2 * p, first, p, k});
                    if (2 * p + 1 < w) out.push_back({pixels + static_cast<std::size_t>(k) * w + 2 * p + 1, 3 - first, p, k});
                }
            }
            break;
        }
        default: {
            packed(1, {0, 0, 0}, 1);
            const int first = fourcc == Fourcc::YU12 ? 1 : 2;
            const std::size_t stride = static_cast<std::size_t>(w - 1) / 2 + 1;
            const std::size_t capacity = pixels + static_cast<std::size_t>(w) * (h / 2);
            for (int k = 0; k < h / 2; ++k) {
                for (std::size_t p = 0; p < stride; ++p) {
                    out.push_back({pixels + k * stride + p, first, static_cast<int>(p), k});
                    const std::size_t second = pixels + pixels / 4 + k * stride + p;
                    if (second < capacity) out.push_back({second, 3 - first, static_cast<int>(p), k});
                }
            }
            break;
        }
    }
    return out;
}

class TrackerFrameTest : public ::testing::TestWithParam<FormatCase> {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

// 320 x 240: GStreamer's default rows (padded to four bytes) and planes are the tracker's own.
TEST_P(TrackerFrameTest, TightFrameIsBorrowed) {
    const FormatCase c = GetParam();
    MappedFrame mapped(c.format, 320, 240);
    mq::gstreamer::TrackerFrame adapter;
    mq::video::Frame* view = adapter.view(mapped.frame());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(adapter.borrowed());
    EXPECT_EQ(view->data, GST_VIDEO_FRAME_PLANE_DATA(&mapped.frame(), 0));
    EXPECT_FALSE(view->ownsData);
    EXPECT_EQ(view->fourcc, c.fourcc);
    EXPECT_EQ(view->width, 320u);
    EXPECT_EQ(view->height, 240u);
}

// Odd sizes pad every format's rows: the copy holds each sample where the tracker reads it,
// and the copy's buffer is reused for the next frame of the same size.
TEST_P(TrackerFrameTest, PaddedFrameIsCopiedIntoTheTrackerLayout) {
    const FormatCase c = GetParam();
    for (const auto& size : {std::pair<int, int>{161, 121}, std::pair<int, int>{7, 3}}) {
        const int w = size.first;
        const int h = size.second;
        MappedFrame mapped(c.format, w, h);
        mq::gstreamer::TrackerFrame adapter;
        mq::video::Frame* view = adapter.view(mapped.frame());
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(adapter.borrowed());
        EXPECT_EQ(view->fourcc, c.fourcc);
        for (const Expected& e : trackerLayout(c.fourcc, w, h)) {
            ASSERT_LT(e.offset, view->size);
            ASSERT_EQ(view->data[e.offset], valueOf(e.comp, e.i, e.j))
                << w << "x" << h << " offset " << e.offset << " component " << e.comp << " at " << e.i << "," << e.j;
        }
        const uint8_t* first = view->data;
        MappedFrame next(c.format, w, h);
        EXPECT_EQ(adapter.view(next.frame())->data, first);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, TrackerFrameTest, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(gst_video_format_to_string(info.param.format));
                         });

// A buffer of `bytes` whose GstVideoMeta gives the planes' offsets and strides, as any upstream
// element may write them, mapped through that meta. Byte k of the buffer holds k % 251.
class MetaFrame {
public:
    MetaFrame(GstVideoFormat format, int width, int height, std::size_t bytes, const std::vector<gsize>& offsets,
              const std::vector<gint>& strides) {
        gst_video_info_set_format(&info_, format, width, height);
        buffer_ = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        GstMapInfo fill;
        gst_buffer_map(buffer_, &fill, GST_MAP_WRITE);
        for (std::size_t k = 0; k < bytes; ++k) fill.data[k] = static_cast<uint8_t>(k % 251);
        gst_buffer_unmap(buffer_, &fill);
        gsize offset[GST_VIDEO_MAX_PLANES] = {};
        gint stride[GST_VIDEO_MAX_PLANES] = {};
        for (std::size_t p = 0; p < offsets.size(); ++p) {
            offset[p] = offsets[p];
            stride[p] = strides[p];
        }
        gst_buffer_add_video_meta_full(buffer_, GST_VIDEO_FRAME_FLAG_NONE, format, static_cast<guint>(width),
                                       static_cast<guint>(height), static_cast<guint>(offsets.size()), offset, stride);
        mapped_ = gst_video_frame_map(&frame_, &info_, buffer_, GST_MAP_READ) != FALSE;
    }
    ~MetaFrame() {
        if (mapped_) gst_video_frame_unmap(&frame_);
        gst_buffer_unref(buffer_);
    }
    MetaFrame(const MetaFrame&) = delete;
    MetaFrame& operator=(const MetaFrame&) = delete;
    bool mapped() const { return mapped_; }
    const GstVideoFrame& frame() const { return frame_; }

private:
    GstVideoInfo info_;
    GstBuffer* buffer_;
    GstVideoFrame frame_;
    bool mapped_{false};
};

// A meta that puts a plane's rows beyond the buffer, gives a negative stride (rows read before
// the buffer) or one shorter than a row is refused, never read past; GStreamer maps such a frame
// as long as each plane's first byte is in the buffer. 64 x 48 throughout.
TEST(TrackerFrameMeta, PlanesBeyondTheBufferAreRefused) {
    gst_init(nullptr, nullptr);
    struct Case {
        const char* what;
        GstVideoFormat format;
        std::size_t bytes;
        std::vector<gsize> offsets;
        std::vector<gint> strides;
    };
    const std::size_t grey = 64 * 48;
    const Case cases[] = {
        {"stride twice the row", GST_VIDEO_FORMAT_GRAY8, grey, {0}, {128}},
        {"stride beyond 2^30", GST_VIDEO_FORMAT_RGB, 3 * grey, {0}, {1 << 30}},
        {"negative stride from the start", GST_VIDEO_FORMAT_GRAY8, grey, {0}, {-64}},
        {"negative stride from the last row", GST_VIDEO_FORMAT_GRAY8, grey, {grey - 64}, {-64}},
        {"stride shorter than a row", GST_VIDEO_FORMAT_RGB, 3 * grey, {0}, {64}},
        {"plane starting near the end", GST_VIDEO_FORMAT_GRAY8, grey + 16, {16 + 8}, {64}},
        {"chroma plane beyond the end", GST_VIDEO_FORMAT_I420, grey * 3 / 2, {0, grey, grey * 3 / 2 - 8}, {64, 32, 32}},
        {"chroma stride beyond the end", GST_VIDEO_FORMAT_NV12, grey * 3 / 2, {0, grey}, {64, 100}},
        {"interleaved chroma stride short", GST_VIDEO_FORMAT_NV12, grey * 3 / 2, {0, grey}, {64, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MetaFrame mapped(c.format, 64, 48, c.bytes, c.offsets, c.strides);
        ASSERT_TRUE(mapped.mapped());
        mq::gstreamer::TrackerFrame adapter;
        EXPECT_EQ(adapter.view(mapped.frame()), nullptr);
    }
}

// A meta within the buffer, with padded rows and planes in another order, is copied row by row
// from where it says.
TEST(TrackerFrameMeta, PlanesWithinTheBufferAreCopiedFromWhereTheMetaSays) {
    gst_init(nullptr, nullptr);
    const std::size_t grey = 64 * 48;
    // Luma rows of 80 bytes after the two chroma planes, chroma rows of 40 bytes, V before U.
    const std::size_t v = 0;
    const std::size_t u = 40 * 24;
    const std::size_t y = 2 * 40 * 24;
    const std::size_t bytes = y + 80 * 48;
    MetaFrame mapped(GST_VIDEO_FORMAT_I420, 64, 48, bytes, {y, u, v}, {80, 40, 40});
    ASSERT_TRUE(mapped.mapped());
    mq::gstreamer::TrackerFrame adapter;
    mq::video::Frame* view = adapter.view(mapped.frame());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(adapter.borrowed());
    const auto byteAt = [](std::size_t k) { return static_cast<uint8_t>(k % 251); };
    for (std::size_t row = 0; row < 48; ++row) {
        for (std::size_t col = 0; col < 64; ++col) {
            ASSERT_EQ(view->data[row * 64 + col], byteAt(y + row * 80 + col)) << row << "," << col;
        }
    }
    for (std::size_t row = 0; row < 24; ++row) {
        for (std::size_t col = 0; col < 32; ++col) {
            ASSERT_EQ(view->data[grey + row * 32 + col], byteAt(u + row * 40 + col));
            ASSERT_EQ(view->data[grey + grey / 4 + row * 32 + col], byteAt(v + row * 40 + col));
        }
    }
}

TEST(TrackerFourcc, FormatsOutsideTheTrackersAreRefused) {
    Fourcc fourcc = Fourcc::GRAY;
    EXPECT_FALSE(mq::gstreamer::trackerFourcc(GST_VIDEO_FORMAT_RGBA, fourcc));
    EXPECT_FALSE(mq::gstreamer::trackerFourcc(GST_VIDEO_FORMAT_GRAY16_LE, fourcc));
    EXPECT_EQ(fourcc, Fourcc::GRAY);
}

}  // namespace
