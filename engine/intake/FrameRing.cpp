#include <cstring>

#include "engine/LumoCore.h"

namespace mq {
namespace ostrel {

void LumoCore::createRings() {
    const std::size_t planeBytes =
        static_cast<std::size_t>(params.frameWidth) * static_cast<std::size_t>(params.frameHeight);
    const int slots = params.frameBufferSize;
    try {
        for (int c = 0; c < kChannels; ++c) {
            // Null entries first, so that a ring made only in part can be released.
            frameBuffer[c] = new uint8_t*[slots]();
            for (int k = 0; k < slots; ++k) {
                frameBuffer[c][k] = new uint8_t[planeBytes];
                std::memset(frameBuffer[c][k], 0, planeBytes);
            }
        }
    } catch (...) {
        // No caller may be left with null planes in a ring: without rings the next frame
        // makes them anew.
        releaseRings();
        throw;
    }
}

bool LumoCore::hasRings() const { return frameBuffer[0] != nullptr; }

void LumoCore::resizeRings(int32_t slots) {
    releaseRings();
    params.frameBufferIndex = 0;
    params.frameBufferSize = slots;
    if (params.frameWidth > 0 && params.frameHeight > 0) createRings();
}

void LumoCore::releaseRings() {
    for (int c = 0; c < kChannels; ++c) {
        if (frameBuffer[c] == nullptr) continue;
        for (int k = 0; k < params.frameBufferSize; ++k) delete[] frameBuffer[c][k];
        delete[] frameBuffer[c];
        frameBuffer[c] = nullptr;
    }
}

}  // namespace ostrel
}  // namespace mq
