/*
 * Sets up the engine's state, clears it between tracks and takes over a complete parameter record.
 * Construction and initOstrel both fill `params` through one table of configuration fields and
 * then have initMatrices ready the transform and tables for the resulting window size. `params` is
 * the working record and `publishedParams` a copy of it, which initOstrel replaces under a mutex.
 */
#include <algorithm>

#include "engine/LumoCore.h"
#include "engine/support/ConfigFields.h"
#include "engine/support/ThreadTeam.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {
namespace {

constexpr std::size_t kRealCapacity = static_cast<std::size_t>(kImageCapacity);

}  // namespace

LumoCore::LumoCore(bool ownScratch)
    : tables(kRealCapacity), surface(kRealCapacity), patternModel(kRealCapacity, ownScratch), maskModel(kRealCapacity) {
    setMode(OstrelMode::FREE);
    for (const detail::ConfigParameter& field : detail::kConfigParameters) field.write(params, field.fallback());
    params.frameWidth = 0;
    params.frameHeight = 0;
    params.trackingBufferIndex = 0;
    params.frameBufferIndex = 0;
    params.correlation = 0.0f;
    params.reservedParam = -1;
    params.custom1 = -1.0f;
    params.custom2 = -1.0f;
    params.custom3 = -1.0f;

    publishedParams = params;

    initMatrices();
}

LumoCore::~LumoCore() = default;

// Clears only the elements of the current window, not the full capacity: a 128 x 64 window gives
// 8192. initOstrel calls it before writing the new fields, so the size used is still the old one.
void LumoCore::reset() {
    setMode(OstrelMode::FREE);
    params.lostModeFrameCounter = 0;
    params.trackingBufferIndex = 0;
    params.correlation = 0.0f;

    const std::size_t n =
        static_cast<std::size_t>(params.searchWindowWidth) * static_cast<std::size_t>(params.searchWindowHeight);
    patternModel.clear(n, params.numChannels);
    detail::forEachElementRange(static_cast<int>(n), [&](int first, int last) {
        surface.values.zero(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
    });
    maskModel.clear(n);

    params.frameCounter = 0;
    modeThreshold.restart();
}

bool LumoCore::initOstrel(const OstrelParams& given) {
    reset();

    for (const detail::ConfigParameter& field : detail::kConfigParameters) {
        const int32_t value = field.read(given);
        // A refused value is replaced by the field's default, not by the value the engine had
        // before.
        const int32_t accepted = field.accepts(value) ? value : field.fallback();
        if (field.id != OstrelParam::FRAME_BUFFER_SIZE) {
            field.write(params, accepted);
        } else if (accepted != params.frameBufferSize) {
            // A ring always holds exactly frameBufferSize planes, so a new length rebuilds any
            // existing ring the way the FRAME_BUFFER_SIZE parameter does.
            if (!frameRing.empty()) {
                // The old length must still be in `params` here, because resizeRings releases the
                // existing planes by it.
                resizeRings(accepted);
            } else {
                field.write(params, accepted);
            }
        }
    }

    // Zero or a negative value keeps the present budget.
    if (given.processingTimeMks > 0) timeBudgetMs = given.processingTimeMks;

    initMatrices();

    {
        // Copied once all fields are settled, so a reader holding the mutex sees no half-updated
        // record.
        std::lock_guard<std::mutex> lock(publishedParamsMutex);
        publishedParams = params;
    }
    return true;
}

}  // namespace ostrel
}  // namespace mq
