#include <algorithm>
#include <cstring>

#include "engine/LumoCore.h"
#include "engine/support/ParameterRanges.h"

namespace mq {
namespace ostrel {
namespace {

constexpr std::size_t kComplexCapacity = 2 * static_cast<std::size_t>(kImageCapacity);
constexpr std::size_t kRealCapacity = static_cast<std::size_t>(kImageCapacity);

template <typename T>
void clearAll(AlignedBuffer<T>& buffer) {
    std::memset(buffer.get(), 0, buffer.count() * sizeof(T));
}

template <typename T>
void clearFirst(T* buffer, std::size_t count) {
    std::memset(buffer, 0, count * sizeof(T));
}

int32_t inRangeOr(int32_t value, detail::ValueRange range, int32_t fallback) {
    return range.holds(value) ? value : fallback;
}

}  // namespace

LumoCore::LumoCore()
    : patternSpectrum{AlignedBuffer<float>(kComplexCapacity), AlignedBuffer<float>(kComplexCapacity),
                      AlignedBuffer<float>(kComplexCapacity)},
      patternImage{AlignedBuffer<float>(kRealCapacity), AlignedBuffer<float>(kRealCapacity),
                   AlignedBuffer<float>(kRealCapacity)},
      newPatternSpectrum{AlignedBuffer<float>(kComplexCapacity), AlignedBuffer<float>(kComplexCapacity),
                         AlignedBuffer<float>(kComplexCapacity)},
      hannWindow(kRealCapacity),
      targetSpectrum(kComplexCapacity),
      objectMask(kRealCapacity),
      correlationSpectrum{AlignedBuffer<float>(kComplexCapacity), AlignedBuffer<float>(kComplexCapacity),
                          AlignedBuffer<float>(kComplexCapacity)},
      channelCorrelation{AlignedBuffer<float>(kRealCapacity), AlignedBuffer<float>(kRealCapacity),
                         AlignedBuffer<float>(kRealCapacity)},
      correlationSurface(kRealCapacity),
      windowedImage{AlignedBuffer<float>(kRealCapacity), AlignedBuffer<float>(kRealCapacity),
                    AlignedBuffer<float>(kRealCapacity)},
      windowedSpectrum{AlignedBuffer<float>(kComplexCapacity), AlignedBuffer<float>(kComplexCapacity),
                       AlignedBuffer<float>(kComplexCapacity)},
      integralImage(kRealCapacity),
      edgeImage(kRealCapacity),
      workImage(kRealCapacity),
      windowImage(kRealCapacity),
      transform(makeDefaultTransform()) {
    for (float& weight : channelWeights) weight = 1.0f / 3.0f;

    // Cleared once here so that no code path can ever read memory that was never written,
    // whatever order the operations are called in.
    for (int c = 0; c < kChannels; ++c) {
        clearAll(patternSpectrum[c]);
        clearAll(patternImage[c]);
        clearAll(newPatternSpectrum[c]);
        clearAll(correlationSpectrum[c]);
        clearAll(channelCorrelation[c]);
        clearAll(windowedImage[c]);
        clearAll(windowedSpectrum[c]);
    }
    clearAll(hannWindow);
    clearAll(targetSpectrum);
    clearAll(objectMask);
    clearAll(correlationSurface);
    clearAll(integralImage);
    clearAll(edgeImage);
    clearAll(workImage);
    clearAll(windowImage);
    std::fill(std::begin(shiftTableX), std::end(shiftTableX), 0);
    std::fill(std::begin(shiftTableY), std::end(shiftTableY), 0);
    std::fill(std::begin(inverseShiftTableX), std::end(inverseShiftTableX), 0);
    std::fill(std::begin(inverseShiftTableY), std::end(inverseShiftTableY), 0);

    setMode(OstrelMode::FREE);
    params.rectWidth = 72;
    params.rectHeight = 72;
    params.frameWidth = 0;
    params.frameHeight = 0;
    params.searchWindowWidth = 256;
    params.searchWindowHeight = 256;
    params.lostModeOption = 0;
    params.frameBufferSize = 2;
    params.maxFramesInLostMode = 256;
    params.trackingBufferIndex = 0;
    params.frameBufferIndex = 0;
    params.correlation = 0.0f;
    params.rectAutoSize = false;
    params.rectAutoPosition = false;
    params.numChannels = 3;
    params.reservedParam = -1;
    params.custom1 = -1.0f;
    params.custom2 = -1.0f;
    params.custom3 = -1.0f;

    publishedParams = params;

    initMatrices();
}

LumoCore::~LumoCore() = default;

void LumoCore::reset() {
    setMode(OstrelMode::FREE);
    params.lostModeFrameCounter = 0;
    params.trackingBufferIndex = 0;
    params.correlation = 0.0f;

    const std::size_t n =
        static_cast<std::size_t>(params.searchWindowWidth) * static_cast<std::size_t>(params.searchWindowHeight);
    for (int c = 0; c < params.numChannels; ++c) {
        clearFirst(patternSpectrum[c].get(), 2 * n);
        clearFirst(patternImage[c].get(), n);
        clearFirst(newPatternSpectrum[c].get(), 2 * n);
        clearFirst(correlationSpectrum[c].get(), 2 * n);
        clearFirst(channelCorrelation[c].get(), n);
        clearFirst(windowedImage[c].get(), n);
        clearFirst(windowedSpectrum[c].get(), 2 * n);
    }
    clearFirst(objectMask.get(), n);
    clearFirst(correlationSurface.get(), n);
    clearFirst(edgeImage.get(), n);
    clearFirst(workImage.get(), n);
    clearFirst(windowImage.get(), n);
    clearFirst(integralImage.get(), n);

    thresholdRiseCount = 0;
    thresholdDecayCount = 0;
    params.frameCounter = 0;
    peakRatio = 10.0f;
    peakThreshold = 5.0f;
    thresholdBase = 5.0f;
}

bool LumoCore::initOstrel(const OstrelParams& given) {
    reset();

    params.searchWindowWidth = detail::isWindowSide(given.searchWindowWidth) ? given.searchWindowWidth : 256;
    params.searchWindowHeight = detail::isWindowSide(given.searchWindowHeight) ? given.searchWindowHeight : 256;
    params.rectWidth = inRangeOr(given.rectWidth, detail::kRectSideRange, 72);
    params.rectHeight = inRangeOr(given.rectHeight, detail::kRectSideRange, 72);
    params.lostModeOption = inRangeOr(given.lostModeOption, detail::kLostModeOptionRange, 0);

    // A ring always holds exactly frameBufferSize planes, so a new length rebuilds any existing
    // ring the way the FRAME_BUFFER_SIZE parameter does.
    const int32_t bufferSize = inRangeOr(given.frameBufferSize, detail::kFrameBufferSizeRange, 2);
    if (bufferSize != params.frameBufferSize) {
        if (!frameRing.empty()) {
            resizeRings(bufferSize);
        } else {
            params.frameBufferSize = bufferSize;
        }
    }

    params.maxFramesInLostMode = inRangeOr(given.maxFramesInLostMode, detail::kMaxFramesInLostModeRange, 256);
    params.rectAutoSize = given.rectAutoSize;
    params.rectAutoPosition = given.rectAutoPosition;
    params.multipleThreads = given.multipleThreads;
    params.numChannels = inRangeOr(given.numChannels, detail::kNumChannelsRange, 3);

    if (given.processingTimeMks > 0) timeBudgetMs = given.processingTimeMks;

    initMatrices();

    {
        std::lock_guard<std::mutex> lock(publishedParamsMutex);
        publishedParams = params;
    }
    return true;
}

}  // namespace ostrel
}  // namespace mq
