#pragma once

// Internal: the engine's complete state and its operations. LumoTracker is its public face, the
// tracker set's member engines the other user. The state is private: tests call the operations
// and reach the state through tests/support/EngineState.h, whose EngineState is the one friend.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/analysis/ModeThreshold.h"
#include "engine/analysis/ObjectMaskModel.h"
#include "engine/analysis/PositionFilter.h"
#include "engine/analysis/RectangleState.h"
#include "engine/correlation/PatternModel.h"
#include "engine/correlation/SurfaceBuffers.h"
#include "engine/correlation/WindowTables.h"
#include "engine/correlation/WindowTableShare.h"
#include "engine/intake/FrameRing.h"
#include "engine/intake/RequestQueues.h"
#include "engine/support/AlignedBuffer.h"
#include "engine/support/Channels.h"
#include "engine/support/WindowGeometry.h"
#include "engine/fourier/FourierTransform.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

namespace fixture {
struct EngineState;
}  // namespace fixture

class LumoCore {
public:
    /// Without `ownScratch` the engine holds no correlation scratch: whoever drives it lends it one
    /// (patternModel.useScratch) around every frame it tracks (TrackerSet, one per thread).
    explicit LumoCore(bool ownScratch = true);
    ~LumoCore();
    LumoCore(const LumoCore&) = delete;
    LumoCore& operator=(const LumoCore&) = delete;

    // Lifecycle (EngineLifecycle.cpp).
    bool initOstrel(const OstrelParams& given);
    void reset();

    // The transform and the tables (raised-cosine window, target spectrum, shift tables) made
    // ready for the record's window size (WindowTables.cpp).
    void initMatrices();

    // The search window on the tracked ring slot, as the pattern and mask passes read it.
    SearchWindow searchWindow() const {
        const int32_t slot = params.trackingBufferIndex;
        return SearchWindow{{frameRing.plane(0, slot), frameRing.plane(1, slot), frameRing.plane(2, slot)},
                            params.frameWidth,
                            params.frameHeight,
                            params.searchWindowWidth,
                            params.searchWindowHeight,
                            params.numChannels,
                            params.multipleThreads,
                            hannInUse};
    }

    // Pattern and correlation, done by patternModel. `spectra` holds one complex image per channel.
    void preparePattern(float* const spectra[kChannels], int x, int y, bool accumulate) {
        patternModel.prepare(searchWindow(), targetInUse, maskModel.mask(), spectra, x, y, accumulate);
    }
    int spectrumElements() const {
        return patternModel.spectrumElements(params.searchWindowWidth, params.searchWindowHeight);
    }
    // The per-channel responses, then their combination into the centred, prior-weighted
    // `surface.values`.
    void calculateCorrelationSurface(int x, int y) { patternModel.correlate(searchWindow(), x, y); }
    void combineCorrelationSurface() {
        patternModel.combine({modeThreshold.weights(), positionFilter, tables.shiftTableY, tables.shiftTableX[0]},
                             params.searchWindowWidth, params.searchWindowHeight, params.numChannels,
                             params.multipleThreads, surface.values, surface.rowSums);
    }

    // The coordinate filter (positionFilter) after the peak search (analysis/PeakSearch.h).
    void updateCoordinatesFilter(float x, float y) {
        positionFilter.update(x, y, params.searchWindowWidth, params.searchWindowHeight);
    }

    // Object mask, done by maskModel.
    void updateMask(int x, int y) { maskModel.update(searchWindow(), frameFourcc, detail::centredRect(params), x, y); }
    void calculateObjectMask() { maskModel.calculate(params); }

    // Pattern shift and rectangle control (RectangleControl.cpp) and the forced
    // modes, beside the mode machine (SurfaceAnalysis.cpp).
    bool movePattern(int dx, int dy);
    bool setTrackingRectanglePositionAutomatically();
    void correctTrackingRectanglePosition();
    bool setTrackingRectangleSizeAutomatically();
    bool setInertialMode();
    bool setLostMode();
    bool setStaticMode();
    bool checkResetCriteria();

    // Capture (Capture.cpp). captureSucceeds tells, without changing anything, whether capture
    // with these arguments would end in TRACKING.
    void capture(float x, float y, int frameId, bool percents);
    bool captureSucceeds(float x, float y, int frameId, bool percents) const;

    // Surface analysis and mode machine (SurfaceAnalysis.cpp).
    void analyzeCorrelationSurface();

    // Parameter intake (ParameterIntake.cpp) and command intake (CommandIntake.cpp).
    bool setParam(OstrelParam id, float value);
    float getParam(OstrelParam id);
    void getParams(OstrelParams& destination);
    bool executeCommand(OstrelCommand id, float arg1, float arg2, float arg3);
    void processParams();
    void processCommands();
    uint64_t droppedCommands() const { return requests.commands.dropped(); }

    // Frame ring of the record's length and frame size (ProcessFrame.cpp, beside the frame intake).
    void createRings();  // frameBufferSize zero-filled planes per channel; on failure, none
    // A new ring length: releases the rings with the old length, restarts at slot 0 and, once
    // a frame has been seen, makes zero-filled rings of the new length. When they do not fit in
    // memory the length stays the old one, the ring empty, and std::bad_alloc propagates.
    void resizeRings(int32_t slots);

    bool inMode(OstrelMode mode) const { return params.mode == static_cast<uint32_t>(mode); }
    void setMode(OstrelMode mode) { params.mode = static_cast<uint32_t>(mode); }

    // Processing cycle (ProcessFrame.cpp) and diagnostic images (DiagnosticImages.cpp).
    // An exception from processing a usable frame ends the track (FREE, published) and propagates.
    bool processFrame(const mq::video::Frame& frame);
    // processFrame in its two halves around the conversion, for engines whose ring follows one
    // that another owner fills (FrameRing::follow): acceptFrame rejects an unusable frame,
    // applies the queued parameters and takes the frame's slot; once that slot holds the frame,
    // trackFrame applies the queued commands, tracks the pending slots and publishes. `t0` is
    // where the time budget and processingTimeMks start.
    bool acceptFrame(const mq::video::Frame& frame);
    // True for a frame that acceptFrame rejects with a reset (empty, compressed, too large).
    static bool unusableFrame(const mq::video::Frame& frame);
    bool trackFrame(std::chrono::steady_clock::time_point t0);
    void getImage(int type, mq::video::Frame& image);

    // The working record, as the tracker set reads its member engines' channels and state.
    const OstrelParams& workingParams() const { return params; }
    // The ring reads the planes of `ring`, which another owner fills (FrameRing::follow).
    void followRing(const FrameRing& ring) { frameRing.follow(&ring); }
    // The correlation scratch of an engine built without its own (TrackerSet, one per thread).
    void useScratch(PatternScratch* scratch) { patternModel.useScratch(scratch); }
    // The window tables of every engine of a tracker set, one copy a window size; before the
    // engine's first frame.
    void shareWindowTables(WindowTableShare* share);

private:
    // The steps of one file's operations, defined in that file (SurfaceAnalysis.cpp,
    // ParameterIntake.cpp, CommandIntake.cpp, ProcessFrame.cpp), reach the state as members do.
    struct SurfaceSteps;
    struct ParamSteps;
    struct CommandSteps;
    struct FrameSteps;
    friend struct fixture::EngineState;

    // hannInUse and targetInUse for the window tables just built (WindowTables.cpp).
    void adoptWindowTables();

    // Working and published records.
    OstrelParams params;
    OstrelParams publishedParams;
    std::mutex publishedParamsMutex;

    // Per channel, a ring of params.frameBufferSize planes; empty until the first frame.
    FrameRing frameRing;

    WindowTables tables;
    SurfaceBuffers surface;
    // What the frames read: the tables, or a share's bit-for-bit copy of them.
    WindowTableShare* windowTableShare{nullptr};
    const float* hannInUse{nullptr};
    const float* targetInUse{nullptr};

    PositionFilter positionFilter;
    RectangleState rectangle;
    ModeThreshold modeThreshold;
    PatternModel patternModel;
    ObjectMaskModel maskModel;

    int32_t timeBudgetMs{30};
    // Older frames the catch-up may still track: one more per stored frame, at most a ring's
    // worth (ProcessFrame.cpp).
    int32_t catchUpCredit{0};
    mq::video::Fourcc frameFourcc{mq::video::Fourcc::GRAY};

    // Parameter changes and commands waiting for the next frame.
    RequestQueues requests;
};

}  // namespace ostrel
}  // namespace mq
