#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/analysis/EdgeKernels.h"
#include "engine/analysis/GreyPlanes.h"
#include "engine/analysis/ObjectMaskModel.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/SimdLoop.h"
#include "engine/support/Tiles.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {
namespace {

using detail::GreyPlanes;
using mq::video::Fourcc;

static_assert(detail::kEdgeRowCapacity >= kMaxWindow, "the edge kernels take a row of the widest window");

/// Blends the frame's window around (x, y) into the smoothed grey image; pixels off the frame
/// keep theirs.
void blendWindow(const SearchWindow& window, Fourcc format, int x, int y, uint8_t* windowImage) {
    const int sw = window.width;
    const detail::FrameRegion region = detail::windowRegion(window, x, y);
    GreyPlanes planes;
    if (region.empty() || !detail::greyPlanes(window, format, planes)) return;
    const int count = region.x1 - region.x0;
    detail::forEachRowTile(region.y0, region.y1, [&](int, int first, int last) {
        for (int row = first; row < last; ++row) {
            const std::size_t offset = static_cast<std::size_t>(row) * static_cast<std::size_t>(window.frameWidth) +
                                       static_cast<std::size_t>(region.x0);
            uint8_t* dst = windowImage + (row + region.offsetY) * sw + (region.x0 + region.offsetX);
            const uint8_t* const rowPlanes[3] = {planes.plane[0] + offset,
                                                 planes.count >= 2 ? planes.plane[1] + offset : nullptr,
                                                 planes.count >= 3 ? planes.plane[2] + offset : nullptr};
            detail::blendRowWith(detail::engineIsa(detail::kEdgeKernelIsas), rowPlanes, planes.count, count, dst);
        }
    });
}

/// Raw edge-density map of the grey window and the edge map into the work image: 2 everywhere
/// but the rectangle's interior (the rectangle without its outermost rows and columns), where
/// Sobel strength and the blurred previous map meet. Returns the largest raw value.
int rawEdgeMap(const uint8_t* windowImage, const uint8_t* edgeImage, int sw, int sh, const detail::RectRegion& rect,
               uint8_t* workImage) {
    const std::size_t stride = static_cast<std::size_t>(sw);
    const int cb = rect.c0 + 1;
    const int ce = rect.c1 - 1;
    int largestOfTile[detail::kMaxRowTiles];
    detail::forEachRowTile(0, sh, [&](int tile, int first, int last) {
        std::memset(workImage + first * sw, 2, static_cast<std::size_t>(last - first) * stride);
        int largest = 2;
        for (int r = std::max(first, rect.r0 + 1); r < std::min(last, rect.r1 - 1); ++r) {
            const uint8_t* g = windowImage + r * sw;
            const uint8_t* e = edgeImage + r * sw;
            const uint8_t* const grey[3] = {g - sw, g, g + sw};
            const uint8_t* const edge[3] = {e - sw, e, e + sw};
            detail::rawMapRowWith(detail::engineIsa(detail::kEdgeKernelIsas), grey, edge, cb, ce,
                                  workImage + r * sw, largest);
        }
        largestOfTile[tile] = largest;
    });
    int largest = 2;
    for (int tile = 0; tile < detail::rowTiles(0, sh); ++tile) largest = std::max(largest, largestOfTile[tile]);
    return largest;
}

/// out[c] = table[in[c]] for columns [begin, end).
void lookUpRow(const uint8_t* table, const uint8_t* in, int begin, int end, uint8_t* out) {
    for (int c = begin; c < end; ++c) out[c] = table[in[c]];
}

/// The edge map becomes the raw map of the work image scaled to 0 .. 255 by its largest value.
void renormaliseEdges(const uint8_t* workImage, int sw, int sh, const detail::RectRegion& rect, int largest,
                      uint8_t* edgeImage) {
    const std::size_t stride = static_cast<std::size_t>(sw);
    const int cb = rect.c0 + 1;
    const int ce = rect.c1 - 1;
    // A raw value is a byte, so one table of the 256 quotients replaces a division per pixel,
    // and every pixel off the interior holds the raw value 2.
    const float peak = static_cast<float>(largest);
    uint8_t renormalised[256];
    ORVALIS_SIMD()
    for (int v = 0; v < 256; ++v) {
        renormalised[v] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(v) * 255.0f / peak));
    }
    detail::forEachRowTile(0, sh, [&](int, int first, int last) {
        std::memset(edgeImage + first * sw, renormalised[2], static_cast<std::size_t>(last - first) * stride);
        for (int r = std::max(first, rect.r0 + 1); r < std::min(last, rect.r1 - 1); ++r) {
            lookUpRow(renormalised, workImage + r * sw, cb, ce, edgeImage + r * sw);
        }
    });
}

}  // namespace

void ObjectMaskModel::update(const SearchWindow& window, Fourcc format, const detail::RectRegion& rect, int x,
                             int y) {
    // Each pass splits its rows over the frame's team; it reads what the pass before wrote around
    // its rows, so the passes run one after the other.
    const ThreadTeam::Lend lend(frameTeam(window.multipleThreads));
    blendWindow(window, format, x, y, windowImage);
    const int largest = rawEdgeMap(windowImage, edgeImage, window.width, window.height, rect, workImage);
    renormaliseEdges(workImage, window.width, window.height, rect, largest, edgeImage);
}

}  // namespace ostrel
}  // namespace mq
