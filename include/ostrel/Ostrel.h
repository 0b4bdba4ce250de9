#pragma once

#include <cstdint>
#include <string>

#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// Bytes of the parameter-change message (Ostrel::encodeSetParamCommand).
constexpr int kSetParamMessageSize = 11;
/// Bytes of the command message (Ostrel::encodeCommand).
constexpr int kCommandMessageSize = 19;

/// Parameter identifiers of setParam and getParam.
enum class OstrelParam : int32_t {
    SEARCH_WINDOW_WIDTH = 1,
    SEARCH_WINDOW_HEIGHT = 2,
    RECT_WIDTH = 3,
    RECT_HEIGHT = 4,
    LOST_MODE_OPTION = 5,
    FRAME_BUFFER_SIZE = 6,
    MAX_FRAMES_IN_LOST_MODE = 7,
    RECT_AUTO_SIZE = 8,
    RECT_AUTO_POSITION = 9,
    MULTIPLE_THREADS = 10,
    NUM_CHANNELS = 11,
    RESERVED_PARAM = 12,
};

/// Command identifiers of executeCommand.
enum class OstrelCommand : int32_t {
    CAPTURE = 1,
    CAPTURE_PERCENTS = 2,
    RESET = 3,
    SET_INERTIAL_MODE = 4,
    SET_LOST_MODE = 5,
    SET_STATIC_MODE = 6,
    ADJUST_RECT_SIZE = 7,
    ADJUST_RECT_POSITION = 8,
    MOVE_RECT = 9,
    SET_RECT_POSITION = 10,
    SET_RECT_POSITION_PERCENTS = 11,
    MOVE_SEARCH_WINDOW = 12,
    SET_SEARCH_WINDOW_POSITION = 13,
    SET_SEARCH_WINDOW_POSITION_PERCENTS = 14,
    CHANGE_RECT_SIZE = 15,
};

/// Values of OstrelParams::mode.
enum class OstrelMode : uint32_t {
    FREE = 0,
    TRACKING = 1,
    LOST = 2,
    INERTIAL = 3,
    STATIC = 4,
};

/// The mode's name as spelled above ("FREE", "TRACKING", ...), for OstrelParams::mode as well
/// (modeName(OstrelMode(params.mode))); "UNKNOWN" for any other value.
inline const char* modeName(OstrelMode mode) {
    constexpr const char* names[] = {"FREE", "TRACKING", "LOST", "INERTIAL", "STATIC"};
    return static_cast<uint32_t>(mode) <= static_cast<uint32_t>(OstrelMode::STATIC) ? names[static_cast<uint32_t>(mode)]
                                                                                    : "UNKNOWN";
}

/// Abstract single-object video tracker. initOstrel, processFrame and getImage belong to one
/// processing thread; the other operations may be called from any thread at any time.
class Ostrel {
public:
    virtual ~Ostrel() {}

    /// Configures the tracker (out-of-range values take their fallbacks) and stops tracking.
    virtual bool initOstrel(const OstrelParams& params) = 0;
    /// Queues a parameter change, applied at the next accepted frame; false for an unknown id.
    virtual bool setParam(OstrelParam id, float value) = 0;
    /// The parameter from the last published record; -1.0 for an unknown id.
    virtual float getParam(OstrelParam id) = 0;
    /// Copies the last published record.
    virtual void getParams(OstrelParams& params) = 0;
    /// Queues a command, applied at the next accepted frame; false for an unknown id.
    virtual bool executeCommand(OstrelCommand id, float arg1 = -1.0f, float arg2 = -1.0f, float arg3 = -1.0f) = 0;
    /// Processes one frame; false when the frame is rejected.
    virtual bool processFrame(mq::video::Frame& frame) = 0;
    /// Renders image `type` (0 window, 1 object mask, 2 correlation surface) as 256 x 256 "GRAY".
    virtual void getImage(int type, mq::video::Frame& image) = 0;
    /// Performs a parameter-change or command message; false when it does not decode or is refused.
    virtual bool decodeAndExecuteCommand(const uint8_t* data, int size) = 0;

    /// "1.4.1"
    static std::string getVersion();

    /// Writes the 11-byte parameter-change message; the caller provides 11 bytes.
    static void encodeSetParamCommand(uint8_t* data, int& size, OstrelParam id, float value);
    /// Writes the 19-byte command message; the caller provides 19 bytes.
    static void encodeCommand(uint8_t* data, int& size, OstrelCommand id, float arg1 = -1.0f,
                              float arg2 = -1.0f, float arg3 = -1.0f);
    /// Reads a message: 1 parameter change, 0 command, -1 not a valid message.
    static int decodeCommand(const uint8_t* data, int size, OstrelParam& paramId, OstrelCommand& commandId,
                             float& value1, float& value2, float& value3);
};

}  // namespace ostrel
}  // namespace mq
