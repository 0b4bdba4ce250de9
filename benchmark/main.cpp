// Console benchmark: asks four numbers, tracks a synthetic bouncing square with one Orvalis
// tracker and prints timing and tracking results every 100 frames. It runs until stopped;
// `--frames N` ends it after N frames for scripted runs.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "benchmark/BouncingSquare.h"
#include "benchmark/TrackerSetup.h"
#include "engine/support/FloatToInt.h"
#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"

namespace {

using mq::benchmark::BouncingSquare;
using mq::ostrel::Orvalis;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParams;

constexpr std::size_t kBlockLength = 100;
constexpr int kMinimumStart = 100000000;

/// Frame limit from the command line: -1 (endless) without arguments, N for `--frames N`;
/// otherwise false, with `error` saying what was wrong.
bool parseArguments(int argc, char** argv, int64_t& frameLimit, std::string& error) {
    frameLimit = -1;
    if (argc == 1) return true;
    if (std::strcmp(argv[1], "--frames") != 0) {
        error = std::string("unknown argument '") + argv[1] + "': the only option is --frames N";
        return false;
    }
    if (argc != 3) {
        error = argc == 2 ? "--frames needs a value: a whole number of frames, 0 or more"
                          : std::string("unexpected argument '") + argv[3] + "' after --frames " + argv[2];
        return false;
    }
    const std::string count = argv[2];
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 18) {
        error = "--frames: '" + count + "' is not a whole number of frames from 0 to 999999999999999999";
        return false;
    }
    frameLimit = std::stoll(count);
    return true;
}

void printBanner() {
    std::cout << "############################################" << std::endl << std::endl;
    std::cout << "Orvalis v" << Orvalis::getVersion() << " benchmark" << std::endl << std::endl;
    std::cout << "This application will process 100 frames and will" << std::endl;
    std::cout << "calculate medium time of one frame processing." << std::endl << std::endl;
    std::cout << "############################################" << std::endl << std::endl;
}

/// Standard stream extraction: the answer keeps `value` when the input has ended or an earlier
/// answer failed the stream; input that is not a number stores 0 and fails the stream.
int ask(const char* prompt, int value) {
    std::cout << prompt;
    std::cin >> value;
    return value;
}

void printReport(const std::vector<int>& samples, const OstrelParams& params) {
    int minimum = kMinimumStart;
    int maximum = 0;
    // The sum is taken in 64 bits: 100 samples of more than 21 s each would overflow an int.
    int64_t sum = 0;
    for (int sample : samples) {
        minimum = std::min(minimum, sample);
        maximum = std::max(maximum, sample);
        sum += sample;
    }
    const int mean = static_cast<int>(sum / static_cast<int64_t>(kBlockLength));
    std::cout << "Time " << static_cast<float>(minimum) / 1000.0f << " -> " << static_cast<float>(mean) / 1000.0f
              << " -> " << static_cast<float>(maximum) / 1000.0f << " msec  mode = " << params.mode
              << " x = " << params.rectX << " y = " << params.rectY << " velX = " << params.velX
              << " velY = " << params.velY << " corr = " << params.correlation << std::endl;
}

void run(int64_t frameLimit) {
    printBanner();
    mq::benchmark::BenchmarkAnswers answers;
    answers.rectangleSize = ask("Set tracking rectangle size (from 16 to 256): ", answers.rectangleSize);
    answers.searchWindowSize = ask("Set search window size 128 or 256: ", answers.searchWindowSize);
    answers.numChannels = ask("Set number of channels: ", answers.numChannels);
    answers.multipleThreads = ask("Multiple threads ? (0 - no, 1 - yes): ", answers.multipleThreads);

    BouncingSquare scene(answers.rectangleSize, answers.searchWindowSize);
    Orvalis tracker;
    OstrelParams params;
    mq::benchmark::setUpTracker(tracker, answers, params);

    std::vector<int> samples;
    samples.reserve(kBlockLength);
    for (int64_t frameIndex = 0; frameLimit < 0 || frameIndex < frameLimit; ++frameIndex) {
        scene.drawNextFrame();
        if (samples.empty()) {
            tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(scene.x()),
                                   static_cast<float>(scene.y()), -1.0f);
        }
        const auto t0 = std::chrono::steady_clock::now();
        tracker.processFrame(scene.frame());
        const auto t1 = std::chrono::steady_clock::now();
        const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        samples.push_back(mq::ostrel::detail::saturateToInt(nanoseconds / 1000));
        if (samples.size() == kBlockLength) {
            tracker.getParams(params);
            printReport(samples, params);
            samples.clear();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int64_t frameLimit = -1;
    std::string error;
    if (!parseArguments(argc, argv, frameLimit, error)) {
        std::cerr << "orvalis_benchmark: " << error << "\nusage: " << argv[0] << " [--frames N]" << std::endl;
        return 2;
    }
    try {
        run(frameLimit);
    } catch (const std::exception& error) {
        // Caught here so that the tracker, the frame and the samples are released on the way out.
        std::cerr << error.what() << std::endl;
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
