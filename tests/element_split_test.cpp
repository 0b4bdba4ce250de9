// The element-wise spectral passes' split into tiles of spectrum rows: every element of the
// spectrum once, every range on a 64-byte line, the same ranges on any team.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/correlation/ElementSplit.h"
#include "engine/fourier/FourierTransform.h"
#include "engine/support/ThreadTeam.h"

namespace mq {
namespace ostrel {
namespace {

TEST(ElementSplit, RangesCoverTheSpectrumOnceLineAlignedInTheSamePiecesOnAnyTeam) {
    // Window sides of the transforms, and heights that leave a short last tile.
    const std::pair<int, int> windows[] = {{256, 256}, {128, 128}, {128, 256}, {256, 128}, {256, 100}, {128, 7}};
    ThreadTeam teams[] = {ThreadTeam(2), ThreadTeam(3), ThreadTeam(4)};
    for (const auto& window : windows) {
        SCOPED_TRACE(::testing::Message() << window.first << " x " << window.second);
        const int count = FourierTransform::spectrumElements(window.first, window.second);
        const auto piecesOn = [&](ThreadTeam* team) {
            const ThreadTeam::Lend lend(team);
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::vector<std::atomic<int>> endOfPieceAt(static_cast<std::size_t>(count) + 1);
            std::atomic<int> misaligned{0};
            detail::forEachSpectrumTile(window.first, window.second, [&](int begin, int end) {
                // Eight complex floats fill a line.
                if (begin % 8 != 0 || end <= begin) misaligned.fetch_add(1);
                for (int i = begin; i < end; ++i) runs[static_cast<std::size_t>(i)].fetch_add(1);
                endOfPieceAt[static_cast<std::size_t>(begin)].store(end);
            });
            EXPECT_EQ(misaligned.load(), 0);
            std::vector<std::pair<int, int>> pieces;
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "element " << i;
                const int end = endOfPieceAt[static_cast<std::size_t>(i)].load();
                if (end != 0) pieces.emplace_back(i, end);
            }
            return pieces;
        };
        const std::vector<std::pair<int, int>> alone = piecesOn(nullptr);
        EXPECT_EQ(static_cast<int>(alone.size()), (window.second + detail::kSpectrumTileRows - 1) / detail::kSpectrumTileRows);
        for (ThreadTeam& team : teams) EXPECT_EQ(piecesOn(&team), alone) << team.size() << " threads";
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
