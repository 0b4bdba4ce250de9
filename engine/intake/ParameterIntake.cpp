#include <cstddef>
#include <mutex>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/support/ConfigFields.h"

namespace mq {
namespace ostrel {

namespace {

// Whether the drain takes the value: the ranges depend on the parameter alone.
bool acceptedValue(OstrelParam id, int32_t n) {
    switch (id) {
        case OstrelParam::SEARCH_WINDOW_WIDTH:
        case OstrelParam::SEARCH_WINDOW_HEIGHT: return detail::kSearchWindowSide.accepts(n);
        case OstrelParam::RECT_WIDTH:
        case OstrelParam::RECT_HEIGHT: return detail::kRectSide.accepts(n);
        case OstrelParam::LOST_MODE_OPTION: return detail::kLostModeOption.accepts(n);
        case OstrelParam::FRAME_BUFFER_SIZE: return detail::kFrameBufferSize.accepts(n);
        case OstrelParam::MAX_FRAMES_IN_LOST_MODE: return detail::kMaxFramesInLostMode.accepts(n);
        case OstrelParam::NUM_CHANNELS: return detail::kNumChannels.accepts(n);
        default: return true;
    }
}

void applyParam(LumoCore& core, OstrelParam id, float value) {
    OstrelParams& p = core.params;
    const int32_t n = detail::saturateToInt(value);
    switch (id) {
        case OstrelParam::SEARCH_WINDOW_WIDTH:
            if (!detail::kSearchWindowSide.accepts(n)) return;
            if (n < p.rectWidth) p.rectWidth = n;
            p.searchWindowWidth = n;
            core.initMatrices();
            return;
        case OstrelParam::SEARCH_WINDOW_HEIGHT:
            if (!detail::kSearchWindowSide.accepts(n)) return;
            if (n < p.rectHeight) p.rectHeight = n;
            p.searchWindowHeight = n;
            core.initMatrices();
            return;
        case OstrelParam::RECT_WIDTH:
            if (detail::kRectSide.accepts(n)) p.rectWidth = n;
            return;
        case OstrelParam::RECT_HEIGHT:
            if (detail::kRectSide.accepts(n)) p.rectHeight = n;
            return;
        case OstrelParam::LOST_MODE_OPTION:
            if (detail::kLostModeOption.accepts(n)) p.lostModeOption = n;
            return;
        case OstrelParam::FRAME_BUFFER_SIZE:
            if (detail::kFrameBufferSize.accepts(n)) core.resizeRings(n);
            return;
        case OstrelParam::MAX_FRAMES_IN_LOST_MODE:
            if (detail::kMaxFramesInLostMode.accepts(n)) p.maxFramesInLostMode = n;
            return;
        case OstrelParam::RECT_AUTO_SIZE:
            p.rectAutoSize = n != 0;
            return;
        case OstrelParam::RECT_AUTO_POSITION:
            p.rectAutoPosition = n != 0;
            return;
        case OstrelParam::MULTIPLE_THREADS:
            p.multipleThreads = n != 0;
            return;
        case OstrelParam::NUM_CHANNELS:
            if (detail::kNumChannels.accepts(n)) p.numChannels = n;
            return;
        default:
            return;
    }
}

}  // namespace

bool LumoCore::setParam(OstrelParam id, float value) {
    const int32_t raw = static_cast<int32_t>(id);
    if (raw < static_cast<int32_t>(OstrelParam::SEARCH_WINDOW_WIDTH) ||
        raw > static_cast<int32_t>(OstrelParam::NUM_CHANNELS)) {
        return false;
    }
    requests.params.push(QueuedParam{id, value}, acceptedValue(id, detail::saturateToInt(value)));
    return true;
}

float LumoCore::getParam(OstrelParam id) {
    std::lock_guard<std::mutex> lock(publishedParamsMutex);
    const OstrelParams& p = publishedParams;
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

void LumoCore::getParams(OstrelParams& destination) {
    std::lock_guard<std::mutex> lock(publishedParamsMutex);
    destination = publishedParams;
}

void LumoCore::processParams() {
    requests.params.drain([this](const QueuedParam& p) { applyParam(*this, p.id, p.value); });
}

}  // namespace ostrel
}  // namespace mq
