/*
 * Moves the learned pattern in the image domain: spectrum to image, whole-pixel shift, and back
 * over the same spectrum. newPatternSpectrum and the scratch are left as they were.
 */
#include "engine/correlation/PatternModel.h"
#include "engine/support/ImageShift.h"

namespace mq {
namespace ostrel {

void PatternModel::shift(int channels, int width, int height, int dx, int dy) {
    for (int c = 0; c < channels; ++c) transform_->inverse(patternSpectrum[c], patternImage[c], width, height);
    for (int c = 0; c < channels; ++c) detail::shiftImage(patternImage[c].get(), width, height, dx, dy);
    for (int c = 0; c < channels; ++c) transform_->forward(patternImage[c], patternSpectrum[c], width, height);
}

}  // namespace ostrel
}  // namespace mq
