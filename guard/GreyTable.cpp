#include "guard/GreyTable.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "guard/GreyImage.h"

namespace mq {
namespace ostrel {

using mq::video::Frame;

namespace {

/// A side of a rectangle as ranges of frame columns (or rows) counted `times` each: the part
/// before the frame is its first pixel again and again, the part after it its last.
struct Span {
    int begin;
    int end;
    uint32_t times;
};

int spans(int from, int to, int size, Span (&out)[3]) {
    int count = 0;
    if (from < 0) out[count++] = {0, 1, static_cast<uint32_t>(std::min(to, 0) - from)};
    const int begin = std::max(from, 0);
    const int end = std::min(to, size);
    if (begin < end) out[count++] = {begin, end, 1u};
    if (to > size) out[count++] = {size - 1, size, static_cast<uint32_t>(to - std::max(from, size))};
    return count;
}

}  // namespace

void GreyTable::reserve(uint32_t width, uint32_t height) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (width == width_ && height == height_) return;
    ready_.store(false, std::memory_order_relaxed);
    width_ = width;
    height_ = height;
    // Without the memory the guards read the frame's bytes, as a guard alone does, until the
    // frame size changes.
    table_.reset();
    row_.reset();
    table_.reset(new (std::nothrow)
                     uint32_t[(static_cast<std::size_t>(width) + 1) * (static_cast<std::size_t>(height) + 1)]);
    row_.reset(new (std::nothrow) uint8_t[std::max<std::size_t>(width, 1)]);
    if (!row_) table_.reset();
}

bool GreyTable::acquire(const Frame& frame) {
    if (ready_.load(std::memory_order_acquire)) return true;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return true;
    if (!table_ || frame.width != width_ || frame.height != height_ || width_ == 0) return false;
    build(frame);
    ready_.store(true, std::memory_order_release);
    return true;
}

void GreyTable::build(const Frame& frame) {
    const std::size_t stride = static_cast<std::size_t>(width_) + 1;
    uint32_t* const table = table_.get();
    std::fill(table, table + stride, 0u);
    uint8_t* const row = row_.get();
    const int width = static_cast<int>(width_);
    for (uint32_t y = 0; y < height_; ++y) {
        readGreyRow(frame, static_cast<int>(y), 0, width, row);
        const uint32_t* above = table + y * stride;
        uint32_t* line = table + (y + 1) * stride;
        line[0] = 0;
        uint32_t run = 0;
        for (int x = 0; x < width; ++x) {
            run += row[x];
            line[x + 1] = above[x + 1] + run;
        }
    }
}

uint32_t GreyTable::sum(int x0, int y0, int x1, int y1) const {
    Span across[3];
    Span down[3];
    const int columns = spans(x0, x1, static_cast<int>(width_), across);
    const int rows = spans(y0, y1, static_cast<int>(height_), down);
    uint32_t total = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            total += down[r].times * across[c].times *
                     inside(across[c].begin, down[r].begin, across[c].end, down[r].end);
    return total;
}

}  // namespace ostrel
}  // namespace mq
