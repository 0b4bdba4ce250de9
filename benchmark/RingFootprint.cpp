// Peak-memory driver: the console benchmark's default configuration and scene (128 x 128
// rectangle, 256 x 256 search window, one channel, one thread, 640 x 640 "YUV3" frames of the
// bouncing square) with a ring of RING slots, fed FRAMES frames, with a capture on the first.
// Run it under /usr/bin/time -v; scripts/peak-memory.sh does.
//
// usage: orvalis_ring_footprint [RING [FRAMES]]   (defaults 1024 and 1100: every slot holds a frame)

#include <cstdlib>
#include <iostream>

#include "benchmark/BouncingSquare.h"
#include "benchmark/TrackerSetup.h"
#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"

int main(int argc, char** argv) {
    const int ring = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 1100;

    const mq::benchmark::BenchmarkAnswers answers;
    mq::ostrel::Orvalis tracker;
    mq::ostrel::OstrelParams params;
    tracker.getParams(params);
    mq::benchmark::applyAnswers(answers, params);
    params.frameBufferSize = ring;
    tracker.initOstrel(params);

    mq::benchmark::BouncingSquare scene(answers.rectangleSize, answers.searchWindowSize);
    for (int n = 0; n < frames; ++n) {
        scene.drawNextFrame();
        if (n == 0) {
            tracker.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, static_cast<float>(scene.x()),
                                   static_cast<float>(scene.y()), -1.0f);
        }
        tracker.processFrame(scene.frame());
    }
    tracker.getParams(params);
    std::cout << "ring " << params.frameBufferSize << ", " << frames << " frames, mode " << params.mode << std::endl;
    return 0;
}
