#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/analysis/PositionFilter.h"
#include "engine/correlation/ElementKernels.h"
#include "engine/correlation/PatternModel.h"
#include "engine/correlation/WindowExtraction.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/SimdLoop.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {
namespace {

// A response above this cannot come from a sound correlation with the pattern (its target peak
// is 1), so the channel is taken out of this frame's sum.
constexpr float kRejectionLevel = 1.1f;

struct SurfaceInputs {
    const float* response[kChannels];
    float weight[kChannels];
    const float* gx;
    const float* gy;
    const int32_t* rowTable;  // shiftTableY
    int columnShift;          // shiftTableX[0]
    int sw;
    int sh;
    detail::SurfaceRowSums* rowSums;
};

// Builds the surface from the first `Channels` responses and returns the channels (bit c for
// channel c) with an element above the rejection level. Checking while summing reads each
// response once instead of once for the check and once more for the sum; each surface row's
// sums are taken while the row is still in this thread's cache.
template <int Channels>
int buildSurfaceRows(const SurfaceInputs& in, int firstRow, int endRow, float* surface) {
    const int sw = in.sw;
    // The column table is a rotation: transform columns 0 .. wrap - 1 move up by columnShift,
    // the rest wrap round to the start, so each row is written as two contiguous runs.
    const int wrap = sw - in.columnShift;
    const float w0 = in.weight[0];
    const float w1 = in.weight[1];
    const float w2 = in.weight[2];
    const float* gx = in.gx;
    int above = 0;
    for (int k = firstRow; k < endRow; ++k) {
        const std::size_t row = static_cast<std::size_t>(k) * static_cast<std::size_t>(sw);
        const float* r0 = in.response[0] + row;
        const float* r1 = in.response[1] + row;
        const float* r2 = in.response[2] + row;
        const int cy = in.rowTable[k];
        float* out = surface + static_cast<std::size_t>(cy) * static_cast<std::size_t>(sw);
        const float priorY = in.gy[cy];
        const auto run = [&](int begin, int end, int shift) {
            // An element above the level adds all ones, the vector compare's own mask, so the
            // flags need no masking down to one bit inside the loop.
            int above0 = 0;
            int above1 = 0;
            int above2 = 0;
            ORVALIS_SIMD(reduction(| : above0, above1, above2))
            for (int l = begin; l < end; ++l) {
                const float e0 = r0[l];
                above0 |= -static_cast<int>(e0 > kRejectionLevel);
                float sum = w0 * e0;
                if constexpr (Channels >= 2) {
                    const float e1 = r1[l];
                    above1 |= -static_cast<int>(e1 > kRejectionLevel);
                    sum = sum + w1 * e1;
                }
                if constexpr (Channels >= 3) {
                    const float e2 = r2[l];
                    above2 |= -static_cast<int>(e2 > kRejectionLevel);
                    sum = sum + w2 * e2;
                }
                out[l + shift] = sum * gx[l + shift] * priorY;
            }
            return (above0 != 0) | (above1 != 0) << 1 | (above2 != 0) << 2;
        };
        above |= run(0, wrap, in.columnShift);
        above |= run(wrap, sw, -wrap);
        detail::laneSumWith(detail::engineIsa(detail::kLaneSumIsas), out, static_cast<std::size_t>(sw),
                            in.rowSums->sum[cy], in.rowSums->largest[cy]);
    }
    return above;
}

// The responses' rows are split into tiles; each tile writes its own surface rows and flags,
// which are combined in tile order.
int buildSurface(const SurfaceInputs& in, int channels, float* surface) {
    int aboveOfTile[detail::kMaxRowTiles];
    detail::forEachRowTile(0, in.sh, [&](int tile, int first, int end) {
        if (channels >= 3) {
            aboveOfTile[tile] = buildSurfaceRows<3>(in, first, end, surface);
        } else if (channels == 2) {
            aboveOfTile[tile] = buildSurfaceRows<2>(in, first, end, surface);
        } else {
            aboveOfTile[tile] = buildSurfaceRows<1>(in, first, end, surface);
        }
    });
    int above = 0;
    for (int tile = 0; tile < detail::rowTiles(0, in.sh); ++tile) above |= aboveOfTile[tile];
    return above;
}

}  // namespace

void PatternModel::correlate(const SearchWindow& window, int x, int y) {
    const int sw = window.width;
    const int sh = window.height;
    const detail::FrameRegion region = detail::windowRegion(window, x, y);
    // Near the frame's edges the window's rows outside the frame stay zero, and their transforms
    // can be skipped.
    const int frameRow = region.y0 + region.offsetY;
    const int frameEnd = region.empty() ? frameRow : region.y1 + region.offsetY;

    forEachChannel(window.channels, window.multipleThreads, [&](int c) {
        float* image = scratch_->windowedImage[c];
        float* spectrum = scratch_->windowedSpectrum[c];
        detail::extractNormalised(window.plane[c], window.frameWidth, region, window.hann, sw, sh, image);
        transform_->forwardNonzeroRows(image, spectrum, sw, sh, frameRow, frameEnd);
        const float* pattern = patternSpectrum[c];
        float* product = scratch_->correlationSpectrum[c];
        detail::forEachRowRange(sh, FourierTransform::spectrumStride(sw), [&](int begin, int end) {
            detail::conjugateProductWith(detail::engineIsa(detail::kElementLoopIsas), pattern + 2 * begin,
                                         spectrum + 2 * begin, product + 2 * begin, end - begin);
        });
        transform_->inverse(product, scratch_->channelCorrelation[c], sw, sh);
    });
}

void PatternModel::combine(const SurfaceCombination& combination, int width, int height, int channels,
                           bool multipleThreads, float* surface, detail::SurfaceRowSums& rowSums) {
    const int sw = width;
    const int sh = height;
    const int n = sw * sh;

    float gx[kMaxWindow];
    float gy[kMaxWindow];
    combination.filter.motionPrior(gx, sw, gy, sh);

    AlignedBuffer<float>* const responses = scratch_->channelCorrelation;
    const SurfaceInputs inputs{{responses[0], responses[1], responses[2]},
                               {combination.weights[0], combination.weights[1], combination.weights[2]},
                               gx,
                               gy,
                               combination.rowTable,
                               combination.columnShift,
                               sw,
                               sh,
                               &rowSums};
    // A rejected channel is rare: only then is the surface built a second time, without it.
    const ThreadTeam::Lend lend(frameTeam(multipleThreads));
    // The row table is a rotation too: response row k lands on row (rowTable[0] + k) mod sh.
    rowSums.firstTileRow = combination.rowTable[0];
    const int above = buildSurface(inputs, channels, surface);
    bool rejected = false;
    for (int c = 0; c < channels; ++c) {
        if ((above >> c & 1) == 0) continue;
        std::memset(responses[c], 0, static_cast<std::size_t>(n) * sizeof(float));
        rejected = true;
    }
    if (rejected) buildSurface(inputs, channels, surface);
}

}  // namespace ostrel
}  // namespace mq
