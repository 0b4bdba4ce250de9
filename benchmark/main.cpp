// Console benchmark: asks four numbers, tracks a synthetic bouncing square with one Orvalis
// tracker and prints timing and tracking results every 100 frames. It runs until stopped;
// `--frames N` ends it after N frames for scripted runs; `--guard` tracks through the drift
// guard, so that the times include its cost.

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
#include "engine/support/ConfigFields.h"
#include "engine/support/FloatToInt.h"
#include "facade/Orvalis.h"
#include "guard/GuardedTracker.h"
#include "ostrel/OstrelParams.h"

namespace {

using mq::benchmark::BouncingSquare;
using mq::ostrel::Orvalis;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParams;
namespace config = mq::ostrel::detail;

constexpr std::size_t kBlockLength = 100;
constexpr int kMinimumStart = 100000000;

/// Options from the command line, in any order: `--frames N` (the frame limit; -1, endless,
/// without it) and `--guard`; otherwise false, with `error` saying what was wrong.
bool parseArguments(int argc, char** argv, int64_t& frameLimit, bool& guarded, std::string& error) {
    frameLimit = -1;
    guarded = false;
    std::string previous;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--guard" && !guarded) {
            guarded = true;
            previous = flag;
            continue;
        }
        if (flag != "--frames" || frameLimit >= 0) {
            error = !previous.empty() ? "unexpected argument '" + flag + "' after " + previous
                                      : "unknown argument '" + flag + "': the options are --frames N, --guard and --help";
            return false;
        }
        if (i + 1 >= argc) {
            error = "--frames needs a value: a whole number of frames, 0 or more";
            return false;
        }
        const std::string count = argv[++i];
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 18) {
            error = "--frames: '" + count + "' is not a whole number of frames from 0 to 999999999999999999";
            return false;
        }
        frameLimit = std::stoll(count);
        previous = "--frames " + count;
    }
    return true;
}

constexpr const char* kUsage = "[--frames N] [--guard] [--help]";

void printHelp(const char* program) {
    std::cout << "usage: " << program << " " << kUsage << "\n\n"
              << "Tracks a synthetic bouncing square with one tracker and prints, for every block of 100\n"
                 "frames, the minimum, mean and maximum time of one processFrame call, then the mode,\n"
                 "rectangle centre, velocity and correlation. It first asks four numbers on standard\n"
                 "input: the rectangle side, the search window side ("
              << config::rangeText(config::kSearchWindowSide) << "), the number of channels\n"
              << "(" << config::rangeText(config::kNumChannels)
              << ") and multiple threads (0 or 1); at the end of the input the rest keep their\n"
                 "defaults (bash scripts/run-benchmark.sh answers them).\n"
                 "\n"
                 "  --frames N  stop after N frames (default: run until interrupted)\n"
                 "  --guard     track through the drift guard, so that the times include its cost\n"
                 "  --help      this text\n";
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
int ask(const std::string& prompt, int value) {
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

void run(int64_t frameLimit, bool guarded) {
    printBanner();
    mq::benchmark::BenchmarkAnswers answers;
    answers.rectangleSize = ask("Set tracking rectangle size (from 16 to 256): ", answers.rectangleSize);
    answers.searchWindowSize = ask("Set search window size " + config::rangeText(config::kSearchWindowSide) + ": ",
                                     answers.searchWindowSize);
    answers.numChannels = ask("Set number of channels: ", answers.numChannels);
    answers.multipleThreads = ask("Multiple threads ? (0 - no, 1 - yes): ", answers.multipleThreads);

    BouncingSquare scene(answers.rectangleSize, answers.searchWindowSize);
    Orvalis engine;
    mq::ostrel::GuardedTracker guard(engine);
    mq::ostrel::Ostrel& tracker = guarded ? static_cast<mq::ostrel::Ostrel&>(guard) : engine;
    OstrelParams params;
    mq::benchmark::setUpTracker(tracker, answers, params);
    // With the guard, a second engine alone tracks the same frames, timed in turn with the
    // guarded one, so that the guard's cost is measured under the same load.
    Orvalis alone;
    OstrelParams aloneParams;
    if (guarded) mq::benchmark::setUpTracker(alone, answers, aloneParams);
    int64_t guardedNanoseconds = 0;
    int64_t aloneNanoseconds = 0;

    std::vector<int> samples;
    samples.reserve(kBlockLength);
    for (int64_t frameIndex = 0; frameLimit < 0 || frameIndex < frameLimit; ++frameIndex) {
        scene.drawNextFrame();
        if (samples.empty()) {
            tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(scene.x()),
                                   static_cast<float>(scene.y()), -1.0f);
            if (guarded)
                alone.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(scene.x()),
                                     static_cast<float>(scene.y()), -1.0f);
        }
        const auto t0 = std::chrono::steady_clock::now();
        tracker.processFrame(scene.frame());
        const auto t1 = std::chrono::steady_clock::now();
        const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        if (guarded) {
            const auto t2 = std::chrono::steady_clock::now();
            alone.processFrame(scene.frame());
            const auto t3 = std::chrono::steady_clock::now();
            guardedNanoseconds += nanoseconds;
            aloneNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(t3 - t2).count();
        }
        samples.push_back(mq::ostrel::detail::saturateToInt(nanoseconds / 1000));
        if (samples.size() == kBlockLength) {
            tracker.getParams(params);
            printReport(samples, params);
            samples.clear();
        }
    }
    if (guarded && aloneNanoseconds > 0) {
        const double added = static_cast<double>(guardedNanoseconds - aloneNanoseconds);
        std::cout << "Guard: " << added / 1e6 / static_cast<double>(frameLimit) << " msec per frame = "
                  << 100.0 * added / static_cast<double>(aloneNanoseconds) << " % of the engine's frame" << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int64_t frameLimit = -1;
    bool guarded = false;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp(argv[0]);
            return EXIT_SUCCESS;
        }
    }
    if (!parseArguments(argc, argv, frameLimit, guarded, error)) {
        std::cerr << "orvalis_benchmark: " << error << "\nusage: " << argv[0] << " " << kUsage << std::endl;
        return 2;
    }
    try {
        run(frameLimit, guarded);
    } catch (const std::exception& error) {
        // Caught here so that the tracker, the frame and the samples are released on the way out.
        std::cerr << error.what() << std::endl;
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
