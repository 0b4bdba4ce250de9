/*
 * Answers single parameter queries for one object by fetching its whole record from the set and
 * converting the field asked for to float.
 */
#include "tools/SetObject.h"

namespace mq {
namespace tools {

using ostrel::OstrelParam;

// Returns -1 both when the set refuses the object's id and when the parameter has no case below,
// so a caller cannot tell the two apart. Flags come back as 1 or 0. A parameter added to the
// record needs its own case here to be readable.
float SetObject::getParam(OstrelParam id) {
    ostrel::OstrelParams p;
    if (!set_.params(id_, p)) return -1.0f;
    switch (id) {
        case OstrelParam::SEARCH_WINDOW_WIDTH: return static_cast<float>(p.searchWindowWidth);
        case OstrelParam::SEARCH_WINDOW_HEIGHT: return static_cast<float>(p.searchWindowHeight);
        case OstrelParam::RECT_WIDTH: return static_cast<float>(p.rectWidth);
        case OstrelParam::RECT_HEIGHT: return static_cast<float>(p.rectHeight);
        case OstrelParam::LOST_MODE_OPTION: return static_cast<float>(p.lostModeOption);
        case OstrelParam::FRAME_BUFFER_SIZE: return static_cast<float>(p.frameBufferSize);
        case OstrelParam::MAX_FRAMES_IN_LOST_MODE: return static_cast<float>(p.maxFramesInLostMode);
        case OstrelParam::RECT_AUTO_SIZE: return p.rectAutoSize ? 1.0f : 0.0f;
        case OstrelParam::RECT_AUTO_POSITION: return p.rectAutoPosition ? 1.0f : 0.0f;
        case OstrelParam::MULTIPLE_THREADS: return p.multipleThreads ? 1.0f : 0.0f;
        case OstrelParam::NUM_CHANNELS: return static_cast<float>(p.numChannels);
        case OstrelParam::RESERVED_PARAM: return static_cast<float>(p.reservedParam);
        default: return -1.0f;
    }
}

}  // namespace tools
}  // namespace mq
