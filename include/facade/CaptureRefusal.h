#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "facade/Orvalis.h"

namespace mq {
namespace ostrel {

/// Why a capture at (x, y) would not start a track, in words that name the edge at fault, by how
/// many pixels, and where the centre may lie; or the ring slot that does not exist. Empty when the
/// capture would start one. `record` describes what the capture meets: frameWidth, frameHeight,
/// rectWidth, rectHeight, frameBufferSize, and rectX, rectY for a negative x or y. The arguments
/// are those of the CAPTURE (percents false) and CAPTURE_PERCENTS commands, frameId as `arg3`.
std::string captureRefusalReason(const OstrelParams& record, float x, float y, bool percents = false,
                                 float frameId = -1.0f);

/// A command the tracker received but could not carry out, and why.
struct CommandRefusal {
    OstrelCommand command{OstrelCommand::CAPTURE};
    float arg1{-1.0f};
    float arg2{-1.0f};
    float arg3{-1.0f};
    std::string reason;
};

/// An Orvalis that tells why a capture did not start a track. The engine applies a command
/// inside the next accepted frame; after that frame lastRefusal() says why the most recent
/// capture failed, or is empty when it started a track (or none was given). Commands reach it
/// through executeCommand and decodeAndExecuteCommand alike. A capture issued from another
/// thread while a frame is being processed may be judged one frame late.
class ExplainingOrvalis : public Orvalis {
public:
    bool executeCommand(OstrelCommand id, float arg1 = -1.0f, float arg2 = -1.0f, float arg3 = -1.0f) override;
    bool processFrame(mq::video::Frame& frame) override;

    /// The most recent capture's refusal; any thread.
    std::optional<CommandRefusal> lastRefusal() const;

private:
    mutable std::mutex mutex_;
    std::vector<CommandRefusal> pending_;  ///< captures queued since the last accepted frame
    std::vector<CommandRefusal> judging_;  ///< those handed to the frame being processed
    std::optional<CommandRefusal> lastRefusal_;
};

}  // namespace ostrel
}  // namespace mq
