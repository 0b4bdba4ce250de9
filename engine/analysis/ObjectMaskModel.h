#pragma once

// Internal: the state of the object mask.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/support/AlignedBuffer.h"
#include "engine/support/WindowGeometry.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// The object mask and the images it is rebuilt from on every confirmed match: the smoothed
/// grey window, the edge-density map and its work copy, the map's summed-area table, and the
/// object size estimates the record's object fields follow. Every image holds `capacity`
/// elements, allocated and zero-filled once.
class ObjectMaskModel {
public:
    explicit ObjectMaskModel(std::size_t capacity);

    /// Zeroes the first n elements of every image (a window of n pixels), split over the team lent
    /// to the calling thread.
    void clear(std::size_t n);

    /// A fresh capture around (x, y): the mask is `rect`, the edge map a Gaussian blob over it,
    /// the grey image the window's own, and the size estimates the rectangle's. Its rows split
    /// over the frame's team.
    void restart(const SearchWindow& window, mq::video::Fourcc format, const detail::RectRegion& rect, int x, int y);

    /// Blends the frame's window around (x, y) into the smoothed grey image, then rebuilds the
    /// edge-density map from it inside `rect`, the rectangle centred in the window.
    void update(const SearchWindow& window, mq::video::Fourcc format, const detail::RectRegion& rect, int x, int y);

    /// Measures the mask in the record's rectangle, moves the record's object fields toward what
    /// it measured, and rebuilds the mask from the edge map; an empty mask stays as it is.
    void calculate(OstrelParams& params);
    /// Moves the mask, the edge map and the grey window by (dx, dy) whole pixels, with the
    /// pattern; the strips left behind keep their former values.
    void shift(int width, int height, int dx, int dy);

    /// Offset of the mask's centroid from the centre of a window of width x height, in pixels.
    /// The count includes a phantom pixel at the origin, so an empty mask divides by one.
    void centroidOffset(int width, int height, float& dx, float& dy) const;

    /// The mask the pattern is prepared under, and the smoothed grey window it is rebuilt from.
    const float* mask() const { return objectMask; }
    const uint8_t* greyWindow() const { return windowImage; }

    /// The images and estimates by name, for the tests of the passes and of the engine's set-up;
    /// the engine reaches them only through the methods above.
    template <bool Const>
    struct ImagesOf {
        template <typename T>
        using Ref = std::conditional_t<Const, const T&, T&>;
        Ref<AlignedBuffer<float>> objectMask;
        Ref<AlignedBuffer<uint8_t>> windowImage;
        Ref<AlignedBuffer<uint8_t>> edgeImage;
        Ref<AlignedBuffer<uint8_t>> workImage;
        Ref<AlignedBuffer<int32_t>> integralImage;
        Ref<float> objectWidthEstimate;
        Ref<float> objectHeightEstimate;
    };
    ImagesOf<false> images() {
        return {objectMask, windowImage, edgeImage, workImage, integralImage,
                objectWidthEstimate, objectHeightEstimate};
    }
    ImagesOf<true> images() const {
        return {objectMask, windowImage, edgeImage, workImage, integralImage,
                objectWidthEstimate, objectHeightEstimate};
    }

private:
    /// The object fields of the record from the mask's measured extent and mean position.
    void updateObjectFields(OstrelParams& params, int measuredWidth, int measuredHeight, int64_t meanColumn,
                            int64_t meanRow);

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
