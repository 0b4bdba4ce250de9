#pragma once

#include "ostrel/OstrelParams.h"

namespace orvalis_python {

/// Calls visit(name, recordField, maskFlag, doc) for the 34 fields of the parameter record in
/// message order, so that the attributes of Params and ParamsMask, their comparison, repr and
/// keyword construction all come from this one list.
template <class Visit>
void forEachParamsField(Visit&& visit) {
    using P = mq::ostrel::OstrelParams;
    using M = mq::ostrel::OstrelParamsMask;
    visit("mode", &P::mode, &M::mode, "tracker mode, a Mode value (unsigned; result)");
    visit("rectX", &P::rectX, &M::rectX, "centre x of the tracking rectangle, frame pixels (result)");
    visit("rectY", &P::rectY, &M::rectY, "centre y of the tracking rectangle (result)");
    visit("rectWidth", &P::rectWidth, &M::rectWidth, "width of the tracking rectangle, 16 to 128 (config RECT_WIDTH)");
    visit("rectHeight", &P::rectHeight, &M::rectHeight,
          "height of the tracking rectangle, 16 to 128 (config RECT_HEIGHT)");
    visit("objectX", &P::objectX, &M::objectX, "centre x of the object inside the rectangle (result)");
    visit("objectY", &P::objectY, &M::objectY, "centre y of the object (result)");
    visit("objectWidth", &P::objectWidth, &M::objectWidth, "object width, pixels (result)");
    visit("objectHeight", &P::objectHeight, &M::objectHeight, "object height, pixels (result)");
    visit("lostModeFrameCounter", &P::lostModeFrameCounter, &M::lostModeFrameCounter,
          "consecutive frames in LOST mode (result)");
    visit("frameCounter", &P::frameCounter, &M::frameCounter, "frames analysed since the last capture or reset (result)");
    visit("frameWidth", &P::frameWidth, &M::frameWidth, "width of the frames being processed (result)");
    visit("frameHeight", &P::frameHeight, &M::frameHeight, "height of the frames being processed (result)");
    visit("searchWindowWidth", &P::searchWindowWidth, &M::searchWindowWidth,
          "search-window width, 128 or 256 (config SEARCH_WINDOW_WIDTH)");
    visit("searchWindowHeight", &P::searchWindowHeight, &M::searchWindowHeight,
          "search-window height, 128 or 256 (config SEARCH_WINDOW_HEIGHT)");
    visit("searchWindowX", &P::searchWindowX, &M::searchWindowX, "centre x of the search window (result)");
    visit("searchWindowY", &P::searchWindowY, &M::searchWindowY, "centre y of the search window (result)");
    visit("lostModeOption", &P::lostModeOption, &M::lostModeOption,
          "rectangle motion in LOST mode: 0 stays, 1 coasts inside the frame, 2 coasts (config LOST_MODE_OPTION)");
    visit("frameBufferSize", &P::frameBufferSize, &M::frameBufferSize,
          "frames kept in the ring buffer, 2 to 1024 (config FRAME_BUFFER_SIZE)");
    visit("maxFramesInLostMode", &P::maxFramesInLostMode, &M::maxFramesInLostMode,
          "LOST frames after which the object is dropped, 1 to 2048 (config MAX_FRAMES_IN_LOST_MODE)");
    visit("trackingBufferIndex", &P::trackingBufferIndex, &M::trackingBufferIndex,
          "ring slot that tracking has reached (result)");
    visit("frameBufferIndex", &P::frameBufferIndex, &M::frameBufferIndex, "ring slot of the newest frame (result)");
    visit("velX", &P::velX, &M::velX, "object velocity x, pixels per frame (result)");
    visit("velY", &P::velY, &M::velY, "object velocity y, pixels per frame (result)");
    visit("correlation", &P::correlation, &M::correlation, "correlation value of the last match (result)");
    visit("rectAutoSize", &P::rectAutoSize, &M::rectAutoSize,
          "the rectangle size follows the object (config RECT_AUTO_SIZE)");
    visit("rectAutoPosition", &P::rectAutoPosition, &M::rectAutoPosition,
          "the rectangle is re-centred on the object (config RECT_AUTO_POSITION)");
    visit("multipleThreads", &P::multipleThreads, &M::multipleThreads,
          "one worker thread per channel (config MULTIPLE_THREADS)");
    visit("numChannels", &P::numChannels, &M::numChannels, "colour channels used, 1 to 3 (config NUM_CHANNELS)");
    visit("reservedParam", &P::reservedParam, &M::reservedParam, "not interpreted; read only (RESERVED_PARAM)");
    visit("processingTimeMks", &P::processingTimeMks, &M::processingTimeMks,
          "out: duration of the last process call in microseconds; in (init): time budget in ms when above 0");
    visit("custom1", &P::custom1, &M::custom1, "not interpreted");
    visit("custom2", &P::custom2, &M::custom2, "not interpreted");
    visit("custom3", &P::custom3, &M::custom3, "not interpreted");
}

}  // namespace orvalis_python
