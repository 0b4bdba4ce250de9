// Multi-stream benchmark: N trackers, each on its own thread with its own frames, as a program
// watching several cameras runs them. For every N it prints the frames per second of all
// trackers together and of one tracker, the median and 99th-percentile time of one frame, and
// how close the total comes to N times the single-stream rate.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/BouncingSquare.h"
#include "benchmark/TrackerSetup.h"
#include "engine/support/ThreadTeam.h"
#include "facade/Orvalis.h"

namespace {

using mq::benchmark::BenchmarkAnswers;
using mq::benchmark::BouncingSquare;
using Clock = std::chrono::steady_clock;

// The scene repeats after this many frames; each tracker captures the square at the start of
// every repetition, as the console benchmark does every 100 frames. Every tracker has its own
// copy (60 MB), as every camera fills its own buffers.
constexpr int kSceneFrames = 50;

struct Options {
    BenchmarkAnswers answers;
    int frames{500};
    std::vector<int> streams;
};

const char* const kUsage =
    "usage: orvalis_streams [--rect 16..256] [--window 128|256] [--channels 1..3] [--threads 0|1]\n"
    "                       [--frames N] [--streams N,N,...]\n"
    "  Runs N trackers at once, each on its own thread, for every N of --streams\n"
    "  (default 1, 2, 4, ... up to the cores), each tracking --frames frames (default 500).\n"
    "  Defaults: --rect 128 --window 256 --channels 1 --threads 0.\n";

bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseList(const std::string& text, int high, std::vector<int>& values) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int value = 0;
        if (!parseInt(text.substr(start, comma - start).c_str(), 1, high, value)) return false;
        values.push_back(value);
        start = comma + 1;
    }
    return !values.empty();
}

// False with a message on stderr for anything it does not accept.
bool parseOptions(int argc, char** argv, Options& options) {
    const int cores = mq::ostrel::ThreadTeam::availableCores();
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::cout << kUsage;
            std::exit(EXIT_SUCCESS);
        }
        if (i + 1 >= argc) {
            std::cerr << "orvalis_streams: " << name << " needs a value\n" << kUsage;
            return false;
        }
        const char* value = argv[++i];
        bool ok = false;
        BenchmarkAnswers& a = options.answers;
        if (name == "--rect") {
            ok = parseInt(value, 16, 256, a.rectangleSize);
        } else if (name == "--window") {
            ok = parseInt(value, 128, 256, a.searchWindowSize) && (a.searchWindowSize == 128 || a.searchWindowSize == 256);
        } else if (name == "--channels") {
            ok = parseInt(value, 1, 3, a.numChannels);
        } else if (name == "--threads") {
            ok = parseInt(value, 0, 1, a.multipleThreads);
        } else if (name == "--frames") {
            ok = parseInt(value, 1, 1000000, options.frames);
        } else if (name == "--streams") {
            ok = parseList(value, 4 * cores, options.streams);
        } else {
            std::cerr << "orvalis_streams: unknown option " << name << "\n" << kUsage;
            return false;
        }
        if (!ok) {
            std::cerr << "orvalis_streams: " << name << " " << value << " is outside what is allowed\n" << kUsage;
            return false;
        }
    }
    if (options.streams.empty()) {
        for (int n = 1; n < cores; n *= 2) options.streams.push_back(n);
        options.streams.push_back(cores);
    }
    return true;
}

// One repetition of the scene, drawn before any timing.
struct Scene {
    std::vector<mq::video::Frame> frames;
    std::vector<int64_t> x;
    std::vector<int64_t> y;
};

Scene drawScene(const BenchmarkAnswers& answers) {
    Scene scene;
    BouncingSquare square(answers.rectangleSize, answers.searchWindowSize);
    for (int f = 0; f < kSceneFrames; ++f) {
        square.drawNextFrame();
        scene.frames.push_back(square.frame());
        scene.x.push_back(square.x());
        scene.y.push_back(square.y());
    }
    return scene;
}

struct StreamResult {
    std::vector<int64_t> frameNanoseconds;
    double seconds{0.0};
};

// Tracks `frames` frames of the scene, starting `offset` frames into it, so that trackers
// running at once work on different frames.
void runStream(Scene scene, const BenchmarkAnswers& answers, int frames, int offset, std::atomic<int>& waiting,
               StreamResult& result) {
    mq::ostrel::Orvalis tracker;
    mq::ostrel::OstrelParams params;
    mq::benchmark::setUpTracker(tracker, answers, params);
    result.frameNanoseconds.resize(static_cast<std::size_t>(frames));
    // Every tracker starts together, once all are set up.
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const int f = (i + offset) % kSceneFrames;
        if (i == 0 || f == 0) {
            tracker.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, static_cast<float>(scene.x[f]),
                                   static_cast<float>(scene.y[f]), -1.0f);
        }
        const Clock::time_point t0 = Clock::now();
        tracker.processFrame(scene.frames[static_cast<std::size_t>(f)]);
        result.frameNanoseconds[static_cast<std::size_t>(i)] = (Clock::now() - t0).count();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

double percentileMs(std::vector<int64_t>& samples, double fraction) {
    const std::size_t index = std::min(samples.size() - 1, static_cast<std::size_t>(fraction * samples.size()));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return static_cast<double>(samples[index]) / 1e6;
}

void run(const Options& options) {
    const BenchmarkAnswers& a = options.answers;
    std::printf("Orvalis v%s, %d x %d rectangle, %d window, %d channel(s), multiple threads %s, %d frames per "
                "tracker, %d cores\n",
                mq::ostrel::Orvalis::getVersion().c_str(), a.rectangleSize, a.rectangleSize, a.searchWindowSize,
                a.numChannels, a.multipleThreads != 0 ? "on" : "off", options.frames,
                mq::ostrel::ThreadTeam::availableCores());
    std::fflush(stdout);
    const Scene scene = drawScene(a);
    std::printf("%8s %12s %14s %9s %9s %8s %9s\n", "streams", "total fps", "per tracker", "p50 ms", "p99 ms",
                "p99/p50", "scaling");
    // An untimed tracker first makes what every process makes once (transform plans, the
    // thread team), so that the first row does not pay for it.
    {
        std::vector<StreamResult> warmUp(1);
        std::atomic<int> waiting{1};
        runStream(scene, a, kSceneFrames, 0, waiting, warmUp[0]);
    }
    double singleRate = 0.0;
    for (int n : options.streams) {
        std::vector<StreamResult> results(static_cast<std::size_t>(n));
        std::atomic<int> waiting{n};
        std::vector<std::thread> threads;
        for (int s = 0; s < n; ++s) {
            threads.emplace_back(runStream, scene, std::cref(a), options.frames, s * 17 % kSceneFrames,
                                 std::ref(waiting), std::ref(results[static_cast<std::size_t>(s)]));
        }
        for (std::thread& t : threads) t.join();
        // The total rate counts from the common start to the last tracker's end.
        double longest = 0.0;
        double perTracker = 0.0;
        std::vector<int64_t> all;
        for (const StreamResult& r : results) {
            longest = std::max(longest, r.seconds);
            perTracker += options.frames / r.seconds;
            all.insert(all.end(), r.frameNanoseconds.begin(), r.frameNanoseconds.end());
        }
        perTracker /= n;
        const double total = static_cast<double>(n) * options.frames / longest;
        if (singleRate == 0.0) singleRate = total / n;
        const double p50 = percentileMs(all, 0.50);
        const double p99 = percentileMs(all, 0.99);
        std::printf("%8d %12.1f %14.1f %9.3f %9.3f %8.2f %9.2f\n", n, total, perTracker, p50, p99, p99 / p50,
                    total / (n * singleRate));
        std::fflush(stdout);
    }
    std::printf("scaling: total fps / (N x the first row's rate per tracker)\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
    try {
        run(options);
    } catch (const std::exception& error) {
        std::cerr << "orvalis_streams: " << error.what() << std::endl;
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
