#pragma once

// Internal: reduced grey images of frame regions, the guard's view of a frame.

#include <cstdint>
#include <vector>

#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// True for the uncompressed formats whose grey value readGrey knows: the luma byte of the
/// YUV formats, (R + 2G + B) / 4 for "RGB3" and "BGR3", the byte of "GRAY".
bool hasGreyPlane(mq::video::Fourcc fourcc);

/// Reduces frames by box averaging, with row buffers sized once for the widest region.
class GreyReducer {
public:
    /// Sizes the buffers for regions up to `maxCols` reduced columns at `factor`.
    void reserve(int maxCols, int factor);

    /// out[r * cols + c] = mean grey value of the factor x factor block whose top-left frame
    /// pixel is (x0 + c * factor, y0 + r * factor). Pixels outside the frame take the nearest
    /// edge pixel's value; bytes beyond `frame.size` read as 0. cols must not exceed the
    /// reserved width.
    void reduce(const mq::video::Frame& frame, int x0, int y0, int cols, int rows, float* out);

    int factor() const { return factor_; }

private:
    int factor_{1};
    std::vector<uint8_t> row_;
    std::vector<uint32_t> sums_;
};

}  // namespace ostrel
}  // namespace mq
