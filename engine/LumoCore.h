#pragma once

// Internal: the engine's complete state and its operations. LumoTracker is its public face;
// tests drive this class directly (fill the ring planes and `params`, call any operation).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/intake/FrameRing.h"
#include "engine/intake/RequestQueues.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/fourier/FourierTransform.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// Largest search window side; every image buffer is allocated once at kMaxWindow x kMaxWindow.
constexpr int kMaxWindow = 256;
constexpr int kImageCapacity = kMaxWindow * kMaxWindow;
constexpr int kChannels = FrameRing::kChannels;

class LumoCore {
public:
    LumoCore();
    ~LumoCore();
    LumoCore(const LumoCore&) = delete;
    LumoCore& operator=(const LumoCore&) = delete;

    // Lifecycle (EngineLifecycle.cpp).
    bool initOstrel(const OstrelParams& given);
    void reset();

    // Tables that depend on the window size: raised-cosine window, target spectrum, shift tables
    // (WindowTables.cpp).
    void initMatrices();

    // Pattern (PatternPreparation.cpp). `spectra` holds one complex image per channel.
    void preparePattern(float* const spectra[kChannels], int x, int y, bool accumulate);
    void updatePattern(float* dst, const float* src);
    // Complex elements a spectrum of the current window holds in the backend's layout.
    int spectrumElements() const {
        return params.searchWindowHeight * transform->spectrumColumns(params.searchWindowWidth);
    }

    // Correlation (CorrelationSurface.cpp): the parallel per-channel stage and the combination
    // stage that builds the centred, prior-weighted `correlationSurface`.
    void calculateCorrelationSurface(int x, int y);
    void combineCorrelationSurface();

    // Peak search (PeakSearch.cpp) and coordinate filter (CoordinateFilter.cpp).
    static float findCorrelationMaximum(const float* surface, int width, int height, int& x, int& y,
                                        float& value);
    void updateCoordinatesFilter(float x, float y);

    // Object mask (ObjectMask.cpp). windowGreyValue: grey value of plane pixel `offset` of ring
    // slot trackingBufferIndex, by the frame format and channel count.
    void updateMask(int x, int y);
    void calculateObjectMask();
    int windowGreyValue(std::size_t offset) const;

    // Pattern shift (PatternShift.cpp) and rectangle control (RectangleControl.cpp).
    bool movePattern(int dx, int dy);
    bool setTrackingRectanglePositionAutomatically();
    void correctTrackingRectanglePosition();
    bool setTrackingRectangleSizeAutomatically();
    bool setInertialMode();
    bool setLostMode();
    bool setStaticMode();
    bool checkResetCriteria();

    // Capture (Capture.cpp).
    void capture(float x, float y, int frameId, bool percents);

    // Surface analysis and mode machine (SurfaceAnalysis.cpp).
    void analyzeCorrelationSurface();

    // Parameter intake (ParameterIntake.cpp) and command intake (CommandIntake.cpp).
    bool setParam(OstrelParam id, float value);
    float getParam(OstrelParam id);
    void getParams(OstrelParams& destination);
    bool executeCommand(OstrelCommand id, float arg1, float arg2, float arg3);
    void processParams();
    void processCommands();

    // Frame ring (FrameRing.cpp) of the record's length and frame size.
    void createRings();  // frameBufferSize zero-filled planes per channel; on failure, none
    // A new ring length: releases the rings with the old length, restarts at slot 0 and, once
    // a frame has been seen, makes zero-filled rings of the new length.
    void resizeRings(int32_t slots);

    bool inMode(OstrelMode mode) const { return params.mode == static_cast<uint32_t>(mode); }
    void setMode(OstrelMode mode) { params.mode = static_cast<uint32_t>(mode); }

    // Processing cycle (ProcessFrame.cpp) and diagnostic images (DiagnosticImages.cpp).
    bool processFrame(const mq::video::Frame& frame);
    void getImage(int type, mq::video::Frame& image);

    // Working and published records.
    OstrelParams params;
    OstrelParams publishedParams;
    std::mutex publishedParamsMutex;

    // Per channel, a ring of params.frameBufferSize planes; empty until the first frame.
    FrameRing frameRing;

    // Complex images hold 2 * kImageCapacity floats, float images kImageCapacity.
    AlignedBuffer<float> patternSpectrum[kChannels];
    AlignedBuffer<float> patternImage[kChannels];
    AlignedBuffer<float> newPatternSpectrum[kChannels];
    AlignedBuffer<float> hannWindow;
    AlignedBuffer<float> targetSpectrum;
    AlignedBuffer<float> objectMask;
    AlignedBuffer<float> correlationSpectrum[kChannels];
    AlignedBuffer<float> channelCorrelation[kChannels];
    AlignedBuffer<float> correlationSurface;
    AlignedBuffer<float> windowedImage[kChannels];
    AlignedBuffer<float> windowedSpectrum[kChannels];
    AlignedBuffer<int32_t> integralImage;
    int32_t shiftTableX[kMaxWindow];
    int32_t shiftTableY[kMaxWindow];
    int32_t inverseShiftTableX[kMaxWindow];
    int32_t inverseShiftTableY[kMaxWindow];
    AlignedBuffer<uint8_t> edgeImage;
    AlignedBuffer<uint8_t> workImage;
    AlignedBuffer<uint8_t> windowImage;

    // Coordinate filter.
    float filteredX{0.0f};
    float filteredY{0.0f};
    float varianceX{0.0f};
    float varianceY{0.0f};
    float noiseX{0.0f};
    float noiseY{0.0f};

    float smoothedRectWidth{0.0f};
    float smoothedRectHeight{0.0f};
    int32_t autoSizeCountdown{10};

    // Peak ratio and adaptive threshold.
    float peakRatio{10.0f};
    float peakThreshold{10.0f};
    int32_t thresholdRiseCount{0};
    int32_t thresholdDecayCount{0};
    float thresholdBase{5.0f};

    float channelWeights[kChannels];
    float objectWidthEstimate{0.0f};
    float objectHeightEstimate{0.0f};
    float rectCenterX{0.0f};
    float rectCenterY{0.0f};
    int32_t timeBudgetMs{30};
    mq::video::Fourcc frameFourcc{mq::video::Fourcc::GRAY};

    // Parameter changes and commands waiting for the next frame.
    RequestQueues requests;

    // The transform backend every spectral operation goes through.
    std::unique_ptr<FourierTransform> transform;
};

}  // namespace ostrel
}  // namespace mq
