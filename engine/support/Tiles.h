#pragma once

// Internal: how a frame's passes split their work into tiles. Every split runs over the team
// lent to the calling thread (ThreadTeam::Lend), or over the same tiles on that thread alone when
// none is lent, so a team reaches the passes one way only. A tile's bounds never depend on the
// team, so neither does anything computed per tile and combined in tile order.

#include <algorithm>

#include "engine/support/ThreadTeam.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {
namespace detail {

/// Rows per tile: a 256-row window gives 16 tiles, as many as the transforms' row tiles, which a
/// team of four or eight shares evenly.
constexpr int kTileRows = 16;
/// Most row tiles an image of the widest window can have.
constexpr int kMaxRowTiles = (kMaxWindow + kTileRows - 1) / kTileRows;
/// Elements per range of an element-wise pass: a multiple of a 64-byte line of floats, so that a
/// pass over aligned buffers never shares a line between two threads.
constexpr int kRangeElements = 4096;

/// Tiles of `tile` elements that cover `length` of them.
constexpr int tilesOf(int length, int tile) { return (length + tile - 1) / tile; }

/// Row tiles of [begin, end).
inline int rowTiles(int begin, int end) { return end > begin ? tilesOf(end - begin, kTileRows) : 0; }

/// fn(tile) for every tile below count.
template <typename Fn>
void forEachTile(int count, Fn&& fn) {
    forEachTask(ThreadTeam::lent(), count, fn);
}

/// fn(tile, first, last) for every row tile of [begin, end): rows first .. last - 1.
template <typename Fn>
void forEachRowTile(int begin, int end, Fn&& fn) {
    forEachTile(rowTiles(begin, end), [&](int tile) {
        const int first = begin + tile * kTileRows;
        fn(tile, first, std::min(end, first + kTileRows));
    });
}

/// fn(begin, end) for the element ranges of whole row tiles of an image of `height` rows of
/// `stride` elements, such as a spectrum (FourierTransform::spectrumStride). A range starts on a
/// 64-byte line when the image does and its rows are whole lines.
template <typename Fn>
void forEachRowRange(int height, int stride, Fn&& fn) {
    forEachRowTile(0, height, [&](int, int first, int last) { fn(first * stride, last * stride); });
}

/// fn(begin, end) for consecutive ranges of kRangeElements that cover elements 0 .. count - 1.
template <typename Fn>
void forEachElementRange(int count, Fn&& fn) {
    forEachTile(tilesOf(count, kRangeElements), [&](int tile) {
        const int begin = tile * kRangeElements;
        fn(begin, std::min(count, begin + kRangeElements));
    });
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
