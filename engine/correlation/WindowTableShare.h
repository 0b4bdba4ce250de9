#pragma once

// Internal: the raised-cosine window and target spectrum of each window size, held once for
// the engines of a tracker set, which read them on every frame.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/support/AlignedBuffer.h"

namespace mq {
namespace ostrel {

/// Read-only window tables by window size. An engine offers the tables it built and reads the
/// shared copy of its size instead, so that objects of one size keep one copy in the caches.
class WindowTableShare {
public:
    /// The tables to read for a width x height window whose own ones are `hann` (width x height
    /// floats) and `target` (targetFloats floats): the copy the first engine of that size
    /// offered when it holds the same bits, else the engine's own. Any thread; the returned
    /// tables live and stay unchanged as long as the share.
    void adopt(int width, int height, const float* hann, const float* target, std::size_t targetFloats,
               const float*& hannInUse, const float*& targetInUse);

private:
    struct Tables {
        int width;
        int height;
        std::size_t targetFloats;
        AlignedBuffer<float> hann;
        AlignedBuffer<float> target;
    };
    std::mutex mutex_;
    std::vector<std::unique_ptr<Tables>> tables_;
};

}  // namespace ostrel
}  // namespace mq
