#pragma once

// Internal: the 34 fields of the parameter record in message order (the order of the record and
// of its mask), each with a one-line description. ORVALIS_PARAMS_FIELDS(X) expands X(name, doc)
// for each; the message codec, the Python binding and the remote control take their field lists
// from it.

#define ORVALIS_PARAMS_FIELDS(X) \
    X(mode, "tracker mode, a Mode value (unsigned; result)") \
    X(rectX, "centre x of the tracking rectangle, frame pixels (result)") \
    X(rectY, "centre y of the tracking rectangle (result)") \
    X(rectWidth, "width of the tracking rectangle, 16 to 128 (config RECT_WIDTH)") \
    X(rectHeight, "height of the tracking rectangle, 16 to 128 (config RECT_HEIGHT)") \
    X(objectX, "centre x of the object inside the rectangle (result)") \
    X(objectY, "centre y of the object (result)") \
    X(objectWidth, "object width, pixels (result)") \
    X(objectHeight, "object height, pixels (result)") \
    X(lostModeFrameCounter, "consecutive frames in LOST mode (result)") \
    X(frameCounter, "frames analysed since the last capture or reset (result)") \
    X(frameWidth, "width of the frames being processed (result)") \
    X(frameHeight, "height of the frames being processed (result)") \
    X(searchWindowWidth, "search-window width, 128 or 256 (config SEARCH_WINDOW_WIDTH)") \
    X(searchWindowHeight, "search-window height, 128 or 256 (config SEARCH_WINDOW_HEIGHT)") \
    X(searchWindowX, "centre x of the search window (result)") \
    X(searchWindowY, "centre y of the search window (result)") \
    X(lostModeOption, \
      "rectangle motion in LOST mode: 0 stays, 1 coasts inside the frame, 2 coasts (config LOST_MODE_OPTION)") \
    X(frameBufferSize, "frames kept in the ring buffer, 2 to 1024 (config FRAME_BUFFER_SIZE)") \
    X(maxFramesInLostMode, \
      "LOST frames after which the object is dropped, 1 to 2048 (config MAX_FRAMES_IN_LOST_MODE)") \
    X(trackingBufferIndex, "ring slot that tracking has reached (result)") \
    X(frameBufferIndex, "ring slot of the newest frame (result)") \
    X(velX, "object velocity x, pixels per frame (result)") \
    X(velY, "object velocity y, pixels per frame (result)") \
    X(correlation, "correlation value of the last match (result)") \
    X(rectAutoSize, "the rectangle size follows the object (config RECT_AUTO_SIZE)") \
    X(rectAutoPosition, "the rectangle is re-centred on the object (config RECT_AUTO_POSITION)") \
    X(multipleThreads, "each frame splits over the process's thread team (config MULTIPLE_THREADS)") \
    X(numChannels, "colour channels used, 1 to 3 (config NUM_CHANNELS)") \
    X(reservedParam, "not interpreted; read only (RESERVED_PARAM)") \
    X(processingTimeMks, \
      "out: duration of the last process call in microseconds; in (init): time budget in ms when above 0") \
    X(custom1, "not interpreted") \
    X(custom2, "not interpreted") \
    X(custom3, "not interpreted")
