// The split of a frame's passes into tiles (engine/support/Tiles.h): every row or element once,
// spectrum ranges on 64-byte lines, the same pieces on any team or none.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/fourier/FourierTransform.h"
#include "engine/support/ThreadTeam.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {
namespace {

// The pieces (begin, end) that `split` hands out over `count` items with `team` lent, checking
// that every item is in exactly one piece and that each piece starts on a multiple of `align`.
template <typename Split>
std::vector<std::pair<int, int>> piecesOn(ThreadTeam* team, int count, int align, Split&& split) {
    const ThreadTeam::Lend lend(team);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::vector<std::atomic<int>> endOfPieceAt(static_cast<std::size_t>(count) + 1);
    std::atomic<int> misaligned{0};
    split([&](int begin, int end) {
        if (begin % align != 0 || end <= begin) misaligned.fetch_add(1);
        for (int i = begin; i < end; ++i) runs[static_cast<std::size_t>(i)].fetch_add(1);
        endOfPieceAt[static_cast<std::size_t>(begin)].store(end);
    });
    EXPECT_EQ(misaligned.load(), 0);
    std::vector<std::pair<int, int>> pieces;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "item " << i;
        const int end = endOfPieceAt[static_cast<std::size_t>(i)].load();
        if (end != 0) pieces.emplace_back(i, end);
    }
    return pieces;
}

TEST(Tiles, SpectrumRangesCoverTheSpectrumOnceLineAlignedInTheSamePiecesOnAnyTeam) {
    // Window sides of the transforms, and heights that leave a short last tile.
    const std::pair<int, int> windows[] = {{256, 256}, {128, 128}, {128, 256}, {256, 128}, {256, 100}, {128, 7}};
    ThreadTeam teams[] = {ThreadTeam(2), ThreadTeam(3), ThreadTeam(4)};
    for (const auto& window : windows) {
        SCOPED_TRACE(::testing::Message() << window.first << " x " << window.second);
        const int count = FourierTransform::spectrumElements(window.first, window.second);
        const auto split = [&](auto&& fn) {
            detail::forEachRowRange(window.second, FourierTransform::spectrumStride(window.first), fn);
        };
        // Eight complex floats fill a line.
        const auto alone = piecesOn(nullptr, count, 8, split);
        EXPECT_EQ(static_cast<int>(alone.size()), (window.second + detail::kTileRows - 1) / detail::kTileRows);
        for (ThreadTeam& team : teams) EXPECT_EQ(piecesOn(&team, count, 8, split), alone) << team.size() << " threads";
    }
}

TEST(Tiles, RowTilesAndElementRangesCoverEachItemOnceInTheSamePiecesOnAnyTeam) {
    ThreadTeam teams[] = {ThreadTeam(1), ThreadTeam(2), ThreadTeam(4)};
    // Row spans that start inside the image and leave a short last tile, as the grey blend does.
    const std::pair<int, int> spans[] = {{0, 256}, {0, 100}, {37, 219}, {5, 6}, {9, 9}};
    for (const auto& rows : spans) {
        SCOPED_TRACE(::testing::Message() << "rows " << rows.first << " .. " << rows.second);
        const auto split = [&](auto&& fn) {
            detail::forEachRowTile(rows.first, rows.second, [&](int tile, int first, int last) {
                EXPECT_EQ(first, rows.first + tile * detail::kTileRows);
                fn(first - rows.first, last - rows.first);
            });
        };
        const int count = rows.second - rows.first;
        const auto alone = piecesOn(nullptr, count, 1, split);
        EXPECT_EQ(static_cast<int>(alone.size()), detail::rowTiles(rows.first, rows.second));
        for (ThreadTeam& team : teams) EXPECT_EQ(piecesOn(&team, count, 1, split), alone);
    }
    // Element ranges start on whole 64-byte lines of floats.
    for (int count : {1, 4095, 4096, 4097, 2 * 129 * 256}) {
        SCOPED_TRACE(::testing::Message() << count << " elements");
        const auto split = [&](auto&& fn) { detail::forEachElementRange(count, fn); };
        const auto alone = piecesOn(nullptr, count, 16, split);
        EXPECT_EQ(static_cast<int>(alone.size()), detail::tilesOf(count, detail::kRangeElements));
        for (ThreadTeam& team : teams) EXPECT_EQ(piecesOn(&team, count, 16, split), alone);
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
