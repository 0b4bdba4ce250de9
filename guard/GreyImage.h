#pragma once

// Internal: reduced grey images of frame regions, the guard's view of a frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// True for the uncompressed formats whose grey value readGrey knows: the luma byte of the
/// YUV formats, (R + 2G + B) / 4 for "RGB3" and "BGR3", the byte of "GRAY".
bool hasGreyPlane(mq::video::Fourcc fourcc);

/// Reduces frames by box averaging at a step of one or more frame pixels, not necessarily
/// whole, with row buffers sized once for the widest region.
class GreyReducer {
public:
    /// Sizes the buffers for regions up to `maxCols` reduced columns at steps up to `maxStep`.
    void reserve(int maxCols, double maxStep);

    /// out[r * cols + c] = mean grey value of the frame pixels from round(x0 + c * step) to
    /// round(x0 + (c + 1) * step) (exclusive; at least one) across and likewise down from y0:
    /// blocks of step x step pixels when the step is whole. Pixels outside the frame take the
    /// nearest edge pixel's value; bytes beyond `frame.size` read as 0. cols must not exceed
    /// the reserved width, step the reserved step.
    void reduce(const mq::video::Frame& frame, double x0, double y0, int cols, int rows, double step, float* out);

private:
    std::vector<uint8_t> row_;
    std::vector<uint32_t> sums_;
    // The columns' first frame pixels, and the end of the last. Not a std::vector<int>: its
    // growth code, once in this library, would also serve OpenCV's own vectors (cv::dft grows
    // one), and the allocation test would count those as the library's.
    std::unique_ptr<int[]> edges_;
};

}  // namespace ostrel
}  // namespace mq
