/*
 * Correlates the search window with the learned pattern and merges the channels into one surface
 * for the peak search. calculateCorrelationSurface() works in the frequency domain and leaves one
 * response per channel; combineCorrelationSurface() must follow it, because it reads those
 * responses and zeroes the rejected ones in place. The merged surface is rearranged by the shift
 * tables and weighted by a Gaussian around the filtered position.
 */
#include <cmath>
#include <cstring>

#include "engine/ChannelParallel.h"
#include "engine/LumoCore.h"
#include "engine/SimdLoop.h"
#include "engine/WindowExtraction.h"

namespace mq {
namespace ostrel {
namespace {

// A response above this cannot come from a sound correlation with the pattern (its target peak
// is 1), so the channel is taken out of this frame's sum.
constexpr float kRejectionLevel = 1.1f;

// out = conj(a) * z, element by element.
void conjugateProduct(const float* a, const float* z, float* out, int n) {
    ORVALIS_SIMD()
    for (int i = 0; i < n; ++i) {
        // Complex values lie as real, imaginary pairs. For a = 1 + 2i and z = 3 + 4i the result is
        // 11 - 2i.
        const float are = a[2 * i];
        const float aim = a[2 * i + 1];
        const float zre = z[2 * i];
        const float zim = z[2 * i + 1];
        out[2 * i] = are * zre + aim * zim;
        out[2 * i + 1] = are * zim - aim * zre;
    }
}

// Gaussian motion prior along one axis, centred on the filtered position.
void motionPrior(float* prior, int length, float centre, float variance) {
    // With variance 2 the denominator is 16, so a cell 4 away from the centre keeps exp(-1), about
    // 0.37.
    const float denominator = variance * 8.0f;
    for (int j = 0; j < length; ++j) {
        const float d = static_cast<float>(j) - centre;
        prior[j] = std::exp(-(d * d) / denominator);
    }
}

// ORs all comparisons instead of leaving at the first hit, which lets the loop run as SIMD. A NaN
// compares false and does not count.
bool exceedsRejectionLevel(const float* response, int n) {
    int above = 0;
    ORVALIS_SIMD(reduction(| : above))
    for (int i = 0; i < n; ++i) above |= response[i] > kRejectionLevel;
    return above != 0;
}

}  // namespace

void LumoCore::calculateCorrelationSurface(int x, int y) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    const int elements = spectrumElements();
    // The window's corner may lie outside the frame: x = 10 with a 64 wide window gives -22. The
    // 64-bit sum cannot overflow for an extreme x.
    const int64_t wx = static_cast<int64_t>(x) - sw / 2;
    const int64_t wy = static_cast<int64_t>(y) - sh / 2;
    const FrameRegion region = clipToFrame(wx, wy, sw, sh, params.frameWidth, params.frameHeight, -wx, -wy);

    // Each call touches only the buffers of its own channel, which is what allows the channels to
    // run in parallel.
    forEachChannel(params.numChannels, params.multipleThreads, [&](int c) {
        float* image = windowedImage[c];
        float* spectrum = windowedSpectrum[c];
        extractNormalised(trackedPlane(*this, c), params.frameWidth, region, hannWindow, sw, sh, image);
        transform->forward(image, spectrum, sw, sh);
        conjugateProduct(patternSpectrum[c], spectrum, correlationSpectrum[c], elements);
        transform->inverse(correlationSpectrum[c], channelCorrelation[c], sw, sh);
    });
}

void LumoCore::combineCorrelationSurface() {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    const int n = sw * sh;
    const int channels = params.numChannels;

    float gx[kMaxWindow];
    float gy[kMaxWindow];
    motionPrior(gx, sw, filteredX, varianceX);
    motionPrior(gy, sh, filteredY, varianceY);

    for (int c = 0; c < channels; ++c) {
        float* response = channelCorrelation[c];
        // The weights are not rescaled afterwards, so a rejected channel lowers the whole surface.
        if (exceedsRejectionLevel(response, n)) std::memset(response, 0, static_cast<std::size_t>(n) * sizeof(float));
    }

    const float* r0 = channelCorrelation[0];
    const float* r1 = channelCorrelation[1];
    const float* r2 = channelCorrelation[2];
    const float w0 = channelWeights[0];
    const float w1 = channelWeights[1];
    const float w2 = channelWeights[2];
    float* surface = correlationSurface;
    float sum[kMaxWindow];
    for (int k = 0; k < sh; ++k) {
        const int row = k * sw;
        ORVALIS_SIMD()
        for (int l = 0; l < sw; ++l) sum[l] = w0 * r0[row + l];
        if (channels >= 2) {
            ORVALIS_SIMD()
            for (int l = 0; l < sw; ++l) sum[l] = sum[l] + w1 * r1[row + l];
        }
        if (channels >= 3) {
            ORVALIS_SIMD()
            for (int l = 0; l < sw; ++l) sum[l] = sum[l] + w2 * r2[row + l];
        }
        // The priors are indexed by the destination cell, not the source. The tables must reach
        // every row and column, or cells would keep values of an earlier frame.
        const int cy = shiftTableY[k];
        float* out = surface + cy * sw;
        const float priorY = gy[cy];
        for (int l = 0; l < sw; ++l) {
            const int cx = shiftTableX[l];
            out[cx] = sum[l] * gx[cx] * priorY;
        }
    }
}

}  // namespace ostrel
}  // namespace mq
