// Peak-memory driver: the benchmark's default configuration (128 x 128 rectangle, 256 x 256
// search window, one channel, one thread) with a ring of RING slots, fed FRAMES frames of
// 640 x 640 "YUV3" in which a textured square moves, with a capture on the first frame.
// Run it under /usr/bin/time -v; scripts/peak-memory.sh does.
//
// usage: ring_footprint [RING [FRAMES]]   (defaults 1024 and 1100: every slot holds a frame)

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>

#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

int main(int argc, char** argv) {
    const int ring = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 1100;
    constexpr uint32_t kSide = 640;
    constexpr uint32_t kSquare = 64;

    mq::ostrel::Orvalis tracker;
    mq::ostrel::OstrelParams params;
    tracker.getParams(params);
    params.rectWidth = params.rectHeight = 128;
    params.searchWindowWidth = params.searchWindowHeight = 256;
    params.numChannels = 1;
    params.multipleThreads = false;
    params.frameBufferSize = ring;
    tracker.initOstrel(params);

    mq::video::Frame frame(kSide, kSide, mq::video::Fourcc::YUV3, 0, nullptr);
    std::mt19937 random(1);
    for (int n = 0; n < frames; ++n) {
        std::memset(frame.data, 123 + static_cast<int>(random() % 10), frame.size);
        // The square's centre bounces between 256 and 384 on the diagonal.
        const uint32_t phase = static_cast<uint32_t>(n % 256);
        const uint32_t x = 256 + (phase < 128 ? phase : 256 - phase);
        for (uint32_t r = x - kSquare / 2; r < x + kSquare / 2; ++r) {
            for (uint32_t c = x - kSquare / 2; c < x + kSquare / 2; ++c) {
                uint8_t* pixel = frame.data + (r * kSide + c) * 3;
                pixel[0] = static_cast<uint8_t>(230 + random() % 10);
                pixel[1] = static_cast<uint8_t>(200 + random() % 10);
                pixel[2] = static_cast<uint8_t>(30 + random() % 10);
            }
        }
        if (n == 0) tracker.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, static_cast<float>(x),
                                           static_cast<float>(x), -1.0f);
        tracker.processFrame(frame);
    }
    tracker.getParams(params);
    std::cout << "ring " << params.frameBufferSize << ", " << frames << " frames, mode " << params.mode << std::endl;
    return 0;
}
