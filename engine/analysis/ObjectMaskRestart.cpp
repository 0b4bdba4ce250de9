#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/analysis/EdgeKernels.h"
#include "engine/analysis/GreyPlanes.h"
#include "engine/analysis/ObjectMaskModel.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/Tiles.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {
namespace {

using detail::GreyPlanes;
using mq::video::Fourcc;

/// Rows [first, last) of the edge map of a fresh capture: a Gaussian blob over the rectangle
/// centred in the window, zero elsewhere. `across` holds the blob's horizontal factor for each
/// column of the rectangle, which every row shares.
void drawEdgeBlobRows(int sw, const detail::RectRegion& rect, const float* across, int first, int last,
                      uint8_t* edgeImage) {
    const int rw = rect.c1 - rect.c0;
    const int rh = rect.r1 - rect.r0;
    const float sy = static_cast<float>(rh) * 0.25f;
    const float a = 1.0f / (static_cast<float>(rw) * 0.25f * 2.506628f);
    const float b = 1.0f / (sy * 2.506628f);
    for (int r = first; r < last; ++r) {
        uint8_t* row = edgeImage + r * sw;
        std::memset(row, 0, static_cast<std::size_t>(sw));
        const int i = r - (rect.r0 + rh / 2);
        if (i < -(rh / 2) || i > rh - rh / 2 - 1) continue;
        const float gy = std::exp(static_cast<float>(-(i * i)) / (2.0f * sy * sy));
        uint8_t* blob = row + rect.c0;
        for (int k = 0; k < rw; ++k) {
            blob[k] = static_cast<uint8_t>(static_cast<int>(across[k] * a * b * gy * 255.0f / (a * b)));
        }
    }
}

/// Rows [first, last) of the window's grey image: the grey values of the frame pixels in
/// `region` (window row r holding frame row r - offsetY), zero elsewhere; an empty region, as
/// for a slot without planes, leaves the rows all zero.
template <int Planes>
void copyGreyRows(const GreyPlanes& planes, int frameWidth, const detail::FrameRegion& region, int sw, int first,
                  int last, uint8_t* windowImage) {
    for (int r = first; r < last; ++r) {
        uint8_t* dst = windowImage + r * sw;
        std::memset(dst, 0, static_cast<std::size_t>(sw));
        const int row = r - region.offsetY;
        if (region.empty() || row < region.y0 || row >= region.y1) continue;
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(frameWidth);
        const uint8_t* p0 = planes.plane[0] + rowStart;
        const uint8_t* p1 = Planes >= 2 ? planes.plane[1] + rowStart : nullptr;
        const uint8_t* p2 = Planes >= 3 ? planes.plane[2] + rowStart : nullptr;
        for (int column = region.x0; column < region.x1; ++column) {
            dst[column + region.offsetX] =
                static_cast<uint8_t>(detail::greyOf<Planes>(p0, p1, p2, static_cast<std::size_t>(column)));
        }
    }
}

}  // namespace

void ObjectMaskModel::restart(const SearchWindow& window, Fourcc format, const detail::RectRegion& rect, int x,
                              int y) {
    const int sw = window.width;
    const int sh = window.height;
    const int rw = rect.c1 - rect.c0;
    // The blob's horizontal factor of each column of the rectangle, as the blob's formula has it.
    float across[kMaxWindow];
    const float sx = static_cast<float>(rw) * 0.25f;
    for (int k = 0; k < rw; ++k) {
        const int j = k - rw / 2;
        across[k] = std::exp(static_cast<float>(-(j * j)) / (2.0f * sx * sx));
    }
    const detail::FrameRegion region = detail::windowRegion(window, x, y);
    GreyPlanes planes;
    const bool havePlanes = detail::greyPlanes(window, format, planes);
    const detail::FrameRegion copied = havePlanes ? region : detail::FrameRegion{};

    const ThreadTeam::Lend lend(frameTeam(window.multipleThreads));
    detail::forEachRowTile(0, sh, [&](int, int first, int last) {
        for (int r = first; r < last; ++r) {
            float* row = objectMask + r * sw;
            std::fill(row, row + sw, 0.0f);
            if (r >= rect.r0 && r < rect.r1) std::fill(row + rect.c0, row + rect.c1, 1.0f);
        }
        drawEdgeBlobRows(sw, rect, across, first, last, edgeImage);
        if (planes.count == 2) {
            copyGreyRows<2>(planes, window.frameWidth, copied, sw, first, last, windowImage);
        } else if (planes.count == 3) {
            copyGreyRows<3>(planes, window.frameWidth, copied, sw, first, last, windowImage);
        } else {
            copyGreyRows<1>(planes, window.frameWidth, copied, sw, first, last, windowImage);
        }
    });
    objectWidthEstimate = static_cast<float>(rw);
    objectHeightEstimate = static_cast<float>(rect.r1 - rect.r0);
}

}  // namespace ostrel
}  // namespace mq
