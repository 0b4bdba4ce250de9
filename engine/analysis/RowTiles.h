#pragma once

// Internal: the analysis passes' split of an image's rows into tiles over a thread team.

#include <algorithm>

#include "engine/support/ThreadTeam.h"
#include "engine/support/WindowGeometry.h"

namespace mq {
namespace ostrel {
namespace detail {

/// Rows per tile: a 256-row window gives 16 tasks, enough to balance a team of four or eight.
constexpr int kAnalysisTileRows = 16;
/// Most tiles an image of the widest window can have.
constexpr int kMaxAnalysisTiles = (kMaxWindow + kAnalysisTileRows - 1) / kAnalysisTileRows;

/// Tiles of [begin, end).
inline int rowTiles(int begin, int end) {
    return end > begin ? (end - begin + kAnalysisTileRows - 1) / kAnalysisTileRows : 0;
}

/// fn(tile, first, last) for every tile of [begin, end): rows first .. last - 1, split over
/// `team` or on the calling thread alone when it is null. A tile's rows do not depend on the
/// team, so neither does anything computed per tile and combined in tile order.
template <typename Fn>
void forEachRowTile(ThreadTeam* team, int begin, int end, Fn&& fn) {
    forEachTask(team, rowTiles(begin, end), [&](int tile) {
        const int first = begin + tile * kAnalysisTileRows;
        fn(tile, first, std::min(end, first + kAnalysisTileRows));
    });
}

}  // namespace detail
}  // namespace ostrel
}  // namespace mq
