#pragma once

// Internal: reduced grey images of frame regions, the guard's view of a frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "video/Frame.h"

namespace mq {
namespace ostrel {

class GreyTable;

/// True for the uncompressed formats whose grey value readGreyRow knows: the luma byte of the
/// YUV formats, (R + 2G + B) / 4 for "RGB3" and "BGR3", the byte of "GRAY".
bool hasGreyPlane(mq::video::Fourcc fourcc);

/// Grey values of frame row y (inside the frame) at the columns x0 .. x0 + count - 1, columns
/// outside the frame taking the nearest edge column's value; bytes beyond `frame.size` read as 0.
void readGreyRow(const mq::video::Frame& frame, int y, int x0, int count, uint8_t* out);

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
    /// Takes the blocks' sums from `table` (shared by the guards of one stream) once it holds
    /// the frame, and has it built for regions of a quarter of the frame or more; the means do
    /// not change. Null: from the frame's bytes.
    void useTable(GreyTable* table) { table_ = table; }

private:
    GreyTable* table_{nullptr};
    std::vector<uint8_t> row_;
    std::vector<uint32_t> columns_;  // a block row's sums down each frame column
    std::vector<uint32_t> sums_;
    // The columns' first frame pixels, and the end of the last. Not a std::vector<int>: its
    // growth code, once in this library, would also serve OpenCV's own vectors (cv::dft grows
    // one), and the allocation test would count those as the library's.
    std::unique_ptr<int[]> edges_;
};

}  // namespace ostrel
}  // namespace mq
