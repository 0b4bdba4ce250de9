#pragma once

// Internal: the state of the object mask.

#include <cstddef>
#include <cstdint>

#include "engine/support/AlignedBuffer.h"

namespace mq {
namespace ostrel {

/// The object mask and the images it is rebuilt from on every confirmed match: the smoothed
/// grey window, the edge-density map and its work copy, the map's summed-area table, and the
/// object size estimates the record's object fields follow. Every image holds `capacity`
/// elements, allocated and zero-filled once.
struct ObjectMaskModel {
    explicit ObjectMaskModel(std::size_t capacity);

    /// Zeroes the first n elements of every image (a window of n pixels).
    void clear(std::size_t n);

    AlignedBuffer<float> objectMask;
    AlignedBuffer<uint8_t> windowImage;
    AlignedBuffer<uint8_t> edgeImage;
    AlignedBuffer<uint8_t> workImage;
    AlignedBuffer<int32_t> integralImage;
    float objectWidthEstimate{0.0f};
    float objectHeightEstimate{0.0f};
};

}  // namespace ostrel
}  // namespace mq
