#include <mutex>

#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/support/ConfigFields.h"

namespace mq {
namespace ostrel {

struct LumoCore::ParamSteps {
    static void applyParam(LumoCore& core, OstrelParam id, float value) {
        const detail::ConfigParameter* field = detail::configParameter(id);
        const int32_t n = detail::saturateToInt(value);
        if (field == nullptr || !field->accepts(n)) return;
        OstrelParams& p = core.params;
        switch (id) {
            // The rectangle shrinks with a window that becomes smaller than it, and the spectral
            // tables follow the window.
            case OstrelParam::SEARCH_WINDOW_WIDTH:
                if (n < p.rectWidth) p.rectWidth = n;
                field->write(p, n);
                core.initMatrices();
                return;
            case OstrelParam::SEARCH_WINDOW_HEIGHT:
                if (n < p.rectHeight) p.rectHeight = n;
                field->write(p, n);
                core.initMatrices();
                return;
            // The ring holds exactly frameBufferSize planes: its length is changed by rebuilding it.
            case OstrelParam::FRAME_BUFFER_SIZE: core.resizeRings(n); return;
            default: field->write(p, n); return;
        }
    }
};

bool LumoCore::setParam(OstrelParam id, float value) {
    const detail::ConfigParameter* field = detail::configParameter(id);
    if (field == nullptr) return false;
    // Whether the drain takes the value: the ranges depend on the parameter alone.
    requests.params.push(QueuedParam{id, value}, field->accepts(detail::saturateToInt(value)));
    return true;
}

float LumoCore::getParam(OstrelParam id) {
    std::lock_guard<std::mutex> lock(publishedParamsMutex);
    if (id == OstrelParam::RESERVED_PARAM) return static_cast<float>(publishedParams.reservedParam);
    const detail::ConfigParameter* field = detail::configParameter(id);
    return field != nullptr ? static_cast<float>(field->read(publishedParams)) : -1.0f;
}

void LumoCore::getParams(OstrelParams& destination) {
    std::lock_guard<std::mutex> lock(publishedParamsMutex);
    destination = publishedParams;
}

void LumoCore::processParams() {
    requests.params.drain([this](const QueuedParam& p) { ParamSteps::applyParam(*this, p.id, p.value); });
}

}  // namespace ostrel
}  // namespace mq
