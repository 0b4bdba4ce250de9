#include <cstdlib>

#include "engine/LumoCore.h"
#include "engine/support/ImageShift.h"

namespace mq {
namespace ostrel {

bool LumoCore::movePattern(int dx, int dy) {
    const int sw = params.searchWindowWidth;
    const int sh = params.searchWindowHeight;
    // A command may deliver any int; INT_MIN has no int absolute value, so compare in 64 bits.
    if (std::llabs(static_cast<long long>(dx)) > sw / 2 || std::llabs(static_cast<long long>(dy)) > sh / 2) {
        return false;
    }
    patternModel.shift(params.numChannels, sw, sh, dx, dy);
    maskModel.shift(sw, sh, dx, dy);
    return true;
}

void PatternModel::shift(int channels, int width, int height, int dx, int dy) {
    for (int c = 0; c < channels; ++c) transform_->inverse(patternSpectrum[c], patternImage[c], width, height);
    for (int c = 0; c < channels; ++c) detail::shiftImage(patternImage[c].get(), width, height, dx, dy);
    for (int c = 0; c < channels; ++c) transform_->forward(patternImage[c], patternSpectrum[c], width, height);
}

}  // namespace ostrel
}  // namespace mq
