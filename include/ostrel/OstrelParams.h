#pragma once

#include <cstdint>

namespace mq {
namespace ostrel {

class OstrelParamsMask;

/// Bytes of a record message holding all 34 fields, the room OstrelParams::encode needs.
constexpr int kRecordMessageSize = 135;

/// Ring length of a new tracker and of the front ends (frontEndParams): no capture in past frames.
constexpr int32_t kDefaultFrameBufferSize = 2;
/// LOST frames before a new tracker, and the front ends, drop the object.
constexpr int32_t kDefaultMaxFramesInLostMode = 256;

/// The tracker's configuration in and its state and results out (34 fields, in message order).
class OstrelParams {
public:
    uint32_t mode{0};                 ///< OstrelMode value
    int32_t rectX{0};                 ///< centre x of the tracking rectangle, frame pixels
    int32_t rectY{0};                 ///< centre y of the tracking rectangle
    int32_t rectWidth{72};            ///< config RECT_WIDTH
    int32_t rectHeight{72};           ///< config RECT_HEIGHT
    int32_t objectX{0};               ///< centre x of the object inside the rectangle
    int32_t objectY{0};               ///< centre y of the object
    int32_t objectWidth{72};          ///< object width, pixels
    int32_t objectHeight{72};         ///< object height, pixels
    int32_t lostModeFrameCounter{0};  ///< consecutive frames in LOST
    int32_t frameCounter{0};          ///< frames analysed since the last capture or reset
    int32_t frameWidth{0};            ///< width of the frames being processed
    int32_t frameHeight{0};           ///< height of the frames being processed
    int32_t searchWindowWidth{256};   ///< config SEARCH_WINDOW_WIDTH (128 or 256)
    int32_t searchWindowHeight{256};  ///< config SEARCH_WINDOW_HEIGHT (128 or 256)
    int32_t searchWindowX{0};         ///< centre x of the search window
    int32_t searchWindowY{0};         ///< centre y of the search window
    int32_t lostModeOption{0};        ///< config LOST_MODE_OPTION (0 stay, 1 coast inside, 2 coast)
    int32_t frameBufferSize{128};     ///< config FRAME_BUFFER_SIZE
    int32_t maxFramesInLostMode{128}; ///< config MAX_FRAMES_IN_LOST_MODE
    int32_t trackingBufferIndex{0};   ///< ring slot that tracking has reached
    int32_t frameBufferIndex{0};      ///< ring slot of the newest frame
    float velX{0.0f};                 ///< object velocity x, pixels per frame
    float velY{0.0f};                 ///< object velocity y, pixels per frame
    float correlation{0.0f};          ///< correlation value of the last match
    bool rectAutoSize{false};         ///< config RECT_AUTO_SIZE
    bool rectAutoPosition{false};     ///< config RECT_AUTO_POSITION
    bool multipleThreads{false};      ///< config MULTIPLE_THREADS
    int32_t numChannels{3};           ///< config NUM_CHANNELS (1 to 3)
    int32_t reservedParam{0};         ///< read only; not interpreted
    int32_t processingTimeMks{0};     ///< out: last processFrame in microseconds; in: time budget in ms
    float custom1{0.0f};              ///< not interpreted
    float custom2{0.0f};              ///< not interpreted
    float custom3{0.0f};              ///< not interpreted

    OstrelParams() = default;
    OstrelParams(const OstrelParams&) = default;
    /// Copies all 34 fields.
    OstrelParams& operator=(const OstrelParams& src);

    /// Writes the record message (all fields, or those `mask` selects) into `data`.
    /// Needs bufferSize >= kRecordMessageSize whatever the mask; otherwise false and size = 0.
    bool encode(uint8_t* data, int bufferSize, int& size, const OstrelParamsMask* mask = nullptr) const;
    /// Replaces the whole record from a message of `size` bytes; absent fields become 0.
    bool decode(const uint8_t* data, int size);
};

/// The record with every configuration field as a new tracker holds it: the record defaults but
/// kDefaultFrameBufferSize and kDefaultMaxFramesInLostMode. The OpenCV bridge, TrackerSet,
/// orvalis_track and orvalistrack start from it.
OstrelParams frontEndParams();

/// One flag per field of OstrelParams: a true flag includes the field in an encoded record.
class OstrelParamsMask {
public:
    bool mode{true};
    bool rectX{true};
    bool rectY{true};
    bool rectWidth{true};
    bool rectHeight{true};
    bool objectX{true};
    bool objectY{true};
    bool objectWidth{true};
    bool objectHeight{true};
    bool lostModeFrameCounter{true};
    bool frameCounter{true};
    bool frameWidth{true};
    bool frameHeight{true};
    bool searchWindowWidth{true};
    bool searchWindowHeight{true};
    bool searchWindowX{true};
    bool searchWindowY{true};
    bool lostModeOption{true};
    bool frameBufferSize{true};
    bool maxFramesInLostMode{true};
    bool trackingBufferIndex{true};
    bool frameBufferIndex{true};
    bool velX{true};
    bool velY{true};
    bool correlation{true};
    bool rectAutoSize{true};
    bool rectAutoPosition{true};
    bool multipleThreads{true};
    bool numChannels{true};
    bool reservedParam{true};
    bool processingTimeMks{true};
    bool custom1{true};
    bool custom2{true};
    bool custom3{true};
};

}  // namespace ostrel
}  // namespace mq
