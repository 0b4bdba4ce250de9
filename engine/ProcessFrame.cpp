#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>

#include "engine/support/ChannelParallel.h"
#include "engine/support/FloatToInt.h"
#include "engine/LumoCore.h"
#include "engine/intake/PixelConversion.h"
#include "video/FrameFormat.h"

namespace mq {
namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsedNanoseconds(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

// Dimensions whose byte count does not fit a frame's 32-bit capacity, or the signed size fields
// of the record, are outside the supported range. Only a frame filled in by hand can have them,
// and storing it would mean planes of gigabytes or frame sizes that wrap.
bool outsideSupportedRange(const mq::video::Frame& frame) {
    if (frame.width > INT32_MAX || frame.height > INT32_MAX) return true;
    if (static_cast<uint64_t>(frame.width) * frame.height > mq::video::kMaxCapacity) return true;
    return mq::video::isListedFormat(frame.fourcc) &&
           mq::video::frameCapacity(frame.width, frame.height, frame.fourcc) > mq::video::kMaxCapacity;
}

bool isUnusable(const mq::video::Frame& frame) {
    return frame.size == 0 || frame.width == 0 || frame.height == 0 ||
           mq::video::isCompressedFormat(frame.fourcc) || outsideSupportedRange(frame);
}

// Whether the whole tracking rectangle lies inside a frame of width x height.
bool rectangleInside(const OstrelParams& p, int64_t width, int64_t height) {
    const int64_t left = static_cast<int64_t>(p.rectX) - p.rectWidth / 2;
    const int64_t top = static_cast<int64_t>(p.rectY) - p.rectHeight / 2;
    return left >= 0 && top >= 0 && left + p.rectWidth <= width && top + p.rectHeight <= height;
}

}  // namespace

struct LumoCore::FrameSteps {
    // Takes the ring slot of the new frame. A new frame size makes the rings anew, zero-filled, for
    // the new size; neither that nor the step to the next slot touches the track (pending slots are
    // tracked whatever they hold), unless the rectangle no longer lies inside the new frame: the
    // object it followed is then nowhere in the picture, and the track ends rather than publish a
    // rectangle outside it.
    static void advanceRing(LumoCore& core, uint32_t width, uint32_t height) {
        OstrelParams& p = core.params;
        const bool sizeChanged = static_cast<int64_t>(width) != p.frameWidth || static_cast<int64_t>(height) != p.frameHeight;
        p.frameWidth = static_cast<int32_t>(width);
        p.frameHeight = static_cast<int32_t>(height);
        p.frameBufferIndex = core.frameRing.advance(p.frameBufferIndex, sizeChanged, p.frameBufferSize,
                                                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (sizeChanged && !core.inMode(OstrelMode::FREE) && !rectangleInside(p, width, height)) core.reset();
        core.catchUpCredit = std::min(core.catchUpCredit + 1, p.frameBufferSize);
    }

    static void publish(LumoCore& core) {
        std::lock_guard<std::mutex> lock(core.publishedParamsMutex);
        core.publishedParams = core.params;
    }

    // Out of memory for a ring (a new frame size or ring length), or a task of the frame failed:
    // the frames the track was following, or its model, are gone. The track ends in FREE, readers
    // see that, and the caller learns why; the next frame starts afresh.
    template <typename Step>
    static bool endTrackOnThrow(LumoCore& core, Step step) {
        try {
            return step();
        } catch (...) {
            core.reset();
            publish(core);
            throw;
        }
    }
};

void LumoCore::createRings() {
    frameRing.create(params.frameBufferSize,
                     static_cast<std::size_t>(params.frameWidth) * static_cast<std::size_t>(params.frameHeight));
}

void LumoCore::resizeRings(int32_t slots) {
    const int32_t previous = params.frameBufferSize;
    frameRing.release();
    params.frameBufferIndex = 0;
    params.frameBufferSize = slots;
    if (params.frameWidth <= 0 || params.frameHeight <= 0) return;
    try {
        createRings();
    } catch (const std::bad_alloc&) {
        // A length that does not fit in memory is not taken: the next frame makes the ring of
        // the length that did, rather than failing on this one for good.
        params.frameBufferSize = previous;
        throw;
    }
}

bool LumoCore::processFrame(const mq::video::Frame& frame) {
    const Clock::time_point t0 = Clock::now();
    if (!acceptFrame(frame)) return false;
    const bool converted = FrameSteps::endTrackOnThrow(*this, [&] {
        uint8_t* const planes[kChannels] = {frameRing.plane(0, params.frameBufferIndex),
                                            frameRing.plane(1, params.frameBufferIndex),
                                            frameRing.plane(2, params.frameBufferIndex)};
        const ThreadTeam::Lend lend(frameTeam(params.multipleThreads));
        return convertToPlanes(frame, planes, params.numChannels);
    });
    if (!converted) return false;
    return trackFrame(t0);
}

bool LumoCore::unusableFrame(const mq::video::Frame& frame) { return isUnusable(frame); }

bool LumoCore::acceptFrame(const mq::video::Frame& frame) {
    params.processingTimeMks = 0;

    if (isUnusable(frame)) {
        reset();
        FrameSteps::publish(*this);
        return false;
    }

    return FrameSteps::endTrackOnThrow(*this, [&] {
        processParams();
        frameFourcc = frame.fourcc;
        FrameSteps::advanceRing(*this, frame.width, frame.height);
        if (frame.fourcc == mq::video::Fourcc::GRAY) params.numChannels = 1;
        return true;
    });
}

bool LumoCore::trackFrame(std::chrono::steady_clock::time_point t0) {
    return FrameSteps::endTrackOnThrow(*this, [&] {
        processCommands();

        if (inMode(OstrelMode::FREE)) {
            FrameSteps::publish(*this);
            return true;
        }

        // Catch-up: every pending slot in ring order, oldest first. The budget is tested after
        // the work, so each call with a pending slot tracks at least one. Each capture in an older
        // frame rewinds the track; captures that keep coming before the last catch-up is done
        // would keep every call at its budget for good. So a frame older than the one just stored
        // is tracked only on credit, earned one per stored frame up to a ring's worth: a single
        // capture catches up in full, and however captures come, a call tracks on average at most
        // one older frame besides its own. Without credit the older frames left are skipped and
        // the track goes on from the newest.
        constexpr int64_t kNanosecondsPerMillisecond = 1000000;
        while (params.trackingBufferIndex != params.frameBufferIndex &&
               !inMode(OstrelMode::FREE)) {
            const int32_t next = frameRing.next(params.trackingBufferIndex);
            if (next != params.frameBufferIndex) {
                if (catchUpCredit == 0) {
                    params.trackingBufferIndex =
                        params.frameBufferIndex == 0 ? params.frameBufferSize - 1 : params.frameBufferIndex - 1;
                    continue;
                }
                --catchUpCredit;
            }
            params.trackingBufferIndex = next;
            calculateCorrelationSurface(params.searchWindowX, params.searchWindowY);
            analyzeCorrelationSurface();
            if (timeBudgetMs > 0 && elapsedNanoseconds(t0) / kNanosecondsPerMillisecond > timeBudgetMs) break;
        }

        params.processingTimeMks = detail::saturateToInt(elapsedNanoseconds(t0) / 1000);
        FrameSteps::publish(*this);
        return true;
    });
}

}  // namespace ostrel
}  // namespace mq
