// Objects benchmark: N objects in one 1920 x 1080 NV12 stream, tracked by one TrackerSet, each
// behind its own drift guard. For every N it prints the frames per second of the whole set, the
// time per object beyond the frame's conversion (the set with no object), the median and
// 99th-percentile time of one frame, and what the 16th object adds against what the first does.
// Then the memory: a set's resident bytes beside one guarded tracker's and an engine's model
// buffers, each measured in a child process of its own before any thread is started.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchmark/WholeNumber.h"
#include "engine/support/ThreadTeam.h"
#include "facade/Orvalis.h"
#include "facade/TrackerSet.h"
#include "guard/GuardedTracker.h"

namespace {

using mq::benchmark::parseWholeNumber;
using mq::ostrel::ObjectBox;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;
using mq::ostrel::TrackerSet;
using mq::ostrel::TrackerSetOptions;
using mq::video::Fourcc;
using mq::video::Frame;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMaxCount = TrackerSet::kMaxObjects;
// The scene repeats after this many frames: every object circles its place once.
constexpr int kSceneFrames = 32;
constexpr int kAmplitude = 6;
// Object places: a grid of 11 x 6 cells of 170 x 170 pixels, inside the frame's margins.
constexpr int kColumns = 11;
constexpr int kCell = 170;

struct Options {
    int rect{128};
    int window{256};
    int channels{1};
    int frames{300};
    bool guard{true};
    int team{0};  // threads of a team lent to the set; 0: the process's team
    bool memory{true};
    bool hidden{false};
    std::vector<int> counts{0, 1, 4, 15, 16, 64};
    std::vector<int> threads{0, 1};
};

const char* const kUsage =
    "usage: orvalis_objects [--rect 16..128] [--window 128|256] [--channels 1..3] [--frames N]\n"
    "                       [--objects N,N,...] [--threads 0|1|0,1] [--guard 0|1] [--team N]\n"
    "                       [--memory 0|1] [--hidden 0|1]\n"
    "  Tracks N objects (0 to 64) in one 1920 x 1080 NV12 stream with one tracker set, for every\n"
    "  N of --objects and every thread setting of --threads, --frames frames each (default 300).\n"
    "  N = 0 times the frame's conversion alone. --guard 0 switches every object's drift guard off.\n"
    "  --team N lends the set a thread team of N threads instead of the process's (at most 8).\n"
    "  --hidden 1 times frames from which every object has gone: every guard searches for its\n"
    "  object in a region that widens with the frames lost.\n"
    "  First the set's memory against one tracker's (--memory 0 leaves it out).\n"
    "  Defaults: --rect 128 --window 256 --channels 1 --objects 0,1,4,15,16,64 --threads 0,1 --guard 1\n"
    "  --memory 1.\n";

bool parseList(const std::string& text, int low, int high, std::vector<int>& values) {
    values.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int value = 0;
        if (!parseWholeNumber(text.substr(start, comma - start).c_str(), low, high, value)) return false;
        values.push_back(value);
        start = comma + 1;
    }
    return !values.empty();
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::cout << kUsage;
            std::exit(EXIT_SUCCESS);
        }
        if (i + 1 >= argc) {
            std::cerr << "orvalis_objects: " << name << " needs a value\n" << kUsage;
            return false;
        }
        const char* value = argv[++i];
        bool ok = false;
        if (name == "--rect") {
            ok = parseWholeNumber(value, 16, 128, options.rect);
        } else if (name == "--window") {
            ok = parseWholeNumber(value, 128, 256, options.window) && (options.window == 128 || options.window == 256);
        } else if (name == "--channels") {
            ok = parseWholeNumber(value, 1, 3, options.channels);
        } else if (name == "--frames") {
            ok = parseWholeNumber(value, 1, 1000000, options.frames);
        } else if (name == "--objects") {
            ok = parseList(value, 0, kMaxCount, options.counts);
        } else if (name == "--hidden") {
            int hidden = 0;
            ok = parseWholeNumber(value, 0, 1, hidden);
            options.hidden = hidden != 0;
        } else if (name == "--memory") {
            int memory = 1;
            ok = parseWholeNumber(value, 0, 1, memory);
            options.memory = memory != 0;
        } else if (name == "--team") {
            ok = parseWholeNumber(value, 1, 64, options.team);
        } else if (name == "--guard") {
            int guard = 1;
            ok = parseWholeNumber(value, 0, 1, guard);
            options.guard = guard != 0;
        } else if (name == "--threads") {
            ok = parseList(value, 0, 1, options.threads);
        } else {
            std::cerr << "orvalis_objects: unknown option " << name << "\n" << kUsage;
            return false;
        }
        if (!ok) {
            std::cerr << "orvalis_objects: " << name << " " << value << " is outside what is allowed\n" << kUsage;
            return false;
        }
    }
    return true;
}

// Centre of object k in frame t: its cell's centre and a small circle around it.
int centreX(int k, int t) {
    const double angle = 2.0 * 3.14159265358979 * t / kSceneFrames;
    return 120 + (k % kColumns) * kCell + static_cast<int>(std::lround(kAmplitude * std::cos(angle + k)));
}
int centreY(int k, int t) {
    const double angle = 2.0 * 3.14159265358979 * t / kSceneFrames;
    return 110 + (k / kColumns) * kCell + static_cast<int>(std::lround(kAmplitude * std::sin(angle + k)));
}

// Frames of all 64 objects, drawn once, so that every N converts the same frames; without
// `withObjects` the same frames with every object gone.
std::vector<Frame> drawScene(int side, bool withObjects) {
    std::mt19937 random(3u);
    const auto blocks = [&](int w, int h, int low, int high) {
        std::vector<uint8_t> image(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        std::vector<uint8_t> cells(static_cast<std::size_t>((w / 8 + 1) * (h / 8 + 1)));
        for (auto& c : cells) c = static_cast<uint8_t>(low + static_cast<int>(random() % static_cast<unsigned>(high - low)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image[static_cast<std::size_t>(y) * w + x] = cells[static_cast<std::size_t>((y / 8) * (w / 8 + 1) + x / 8)];
        return image;
    };
    const std::vector<uint8_t> background = blocks(kWidth, kHeight, 90, 150);
    std::vector<std::vector<uint8_t>> objects;
    for (int k = 0; k < kMaxCount; ++k) objects.push_back(blocks(side, side, 0, 256));
    const std::size_t luma = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<Frame> frames;
    std::vector<uint8_t> bytes(luma * 3 / 2);
    for (int t = 0; t < kSceneFrames; ++t) {
        std::copy(background.begin(), background.end(), bytes.begin());
        for (int k = 0; k < (withObjects ? kMaxCount : 0); ++k) {
            const int x0 = centreX(k, t) - side / 2;
            const int y0 = centreY(k, t) - side / 2;
            for (int y = 0; y < side; ++y)
                std::copy_n(&objects[k][static_cast<std::size_t>(y) * side], side,
                            &bytes[static_cast<std::size_t>(y0 + y) * kWidth + x0]);
        }
        for (std::size_t i = 0; i < luma / 2; ++i) bytes[luma + i] = static_cast<uint8_t>(bytes[2 * i] / 2 + 64);
        frames.emplace_back(kWidth, kHeight, Fourcc::NV12, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    return frames;
}

// An object's own multipleThreads splits its transforms when it is alone in the set.
OstrelParams objectParams(const Options& options, bool threads) {
    OstrelParams params = TrackerSet::defaultParams();
    params.searchWindowWidth = params.searchWindowHeight = options.window;
    params.multipleThreads = threads;
    return params;
}

TrackerSetOptions setOptions(const Options& options, bool threads) {
    TrackerSetOptions set;
    set.frameBufferSize = mq::ostrel::kDefaultFrameBufferSize;
    set.numChannels = options.channels;
    set.multipleThreads = threads;
    return set;
}

void addObjects(TrackerSet& set, int count, int side, bool guard = true) {
    for (int k = 0; k < count; ++k) {
        const ObjectBox box{centreX(k, 0) - side / 2, centreY(k, 0) - side / 2, side, side};
        const auto added = set.add(box);
        if (!added) {
            std::cerr << "orvalis_objects: object " << k << " refused: " << added.error << "\n";
            std::exit(EXIT_FAILURE);
        }
        mq::ostrel::GuardSettings settings;
        settings.enabled = guard;
        set.setGuardSettings(added.id, settings);
    }
}

struct Timing {
    double fps{0.0};
    double meanMs{0.0};
    double p50Ms{0.0};
    double p99Ms{0.0};
    double engineMs{0.0};  // an object's own tracking time (processingTimeMks), mean over objects and frames
    int tracking{0};
};

// The set warmed up on `frames`, timed on `timed`.
Timing timeSet(const Options& options, std::vector<Frame>& frames, std::vector<Frame>& timed, int count, bool threads) {
    std::unique_ptr<mq::ostrel::ThreadTeam> team;
    if (options.team > 0) team = std::make_unique<mq::ostrel::ThreadTeam>(options.team);
    const mq::ostrel::ThreadTeam::Lend lend(team.get());
    TrackerSet set(setOptions(options, threads), objectParams(options, threads));
    addObjects(set, count, options.rect, options.guard);
    // Warm-up: the ring, the guards' models, the transforms' plans.
    for (int f = 0; f < kSceneFrames; ++f) set.process(frames[static_cast<std::size_t>(f)]);
    Timing timing;
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(options.frames));
    const std::vector<mq::ostrel::ObjectId> ids = set.ids();
    double engineMicroseconds = 0.0;
    OstrelParams record;
    const Clock::time_point start = Clock::now();
    for (int f = 0; f < options.frames; ++f) {
        const Clock::time_point t0 = Clock::now();
        set.process(timed[static_cast<std::size_t>(f % kSceneFrames)]);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        for (auto id : ids) {
            set.params(id, record);
            engineMicroseconds += record.processingTimeMks;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (count > 0) timing.engineMs = engineMicroseconds / 1000.0 / options.frames / count;
    timing.fps = options.frames / seconds;
    timing.meanMs = 1000.0 * seconds / options.frames;
    std::sort(ms.begin(), ms.end());
    timing.p50Ms = ms[ms.size() / 2];
    timing.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    for (auto id : set.ids()) {
        OstrelParams record;
        set.params(id, record);
        timing.tracking += record.mode == static_cast<uint32_t>(OstrelMode::TRACKING) ? 1 : 0;
    }
    return timing;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// What `build` adds to the resident memory of a child process, in kilobytes; -1 on failure.
// `build(before)` returns the resident kilobytes to count up to; it may move the start by
// returning its own later reading plus `before` less that of its start.
template <typename Build>
long childFootprint(Build build) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // Free heap pages the child inherited would otherwise be reused uncounted.
        malloc_trim(0);
        const long before = residentKilobytes();
        const long after = build(before);
        const long added = after - before;
        if (write(pipeEnds[1], &added, sizeof added) != static_cast<ssize_t>(sizeof added)) _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    long added = -1;
    if (child < 0 || read(pipeEnds[0], &added, sizeof added) != static_cast<ssize_t>(sizeof added)) added = -1;
    close(pipeEnds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return added;
}

void printMemory(const Options& options, std::vector<Frame>& frames) {
    // Threads off in the children: a fork carries no helper threads, and memory does not depend on them.
    // The second engine of a process: the first also carries what a process makes once (the
    // transforms' plans, the libraries' own state).
    const long model = childFootprint([&](long before) {
        mq::ostrel::Orvalis first;
        first.initOstrel(objectParams(options, false));
        const long start = residentKilobytes();
        mq::ostrel::Orvalis engine;
        engine.initOstrel(objectParams(options, false));
        return residentKilobytes() - start + before;
    });
    const long tracker = childFootprint([&](long) {
        mq::ostrel::GuardedTracker guarded;
        OstrelParams params = objectParams(options, false);
        params.rectWidth = params.rectHeight = options.rect;
        params.numChannels = options.channels;
        guarded.initOstrel(params);
        guarded.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, static_cast<float>(centreX(0, 0)),
                               static_cast<float>(centreY(0, 0)));
        for (int f = 0; f < kSceneFrames; ++f) guarded.processFrame(frames[static_cast<std::size_t>(f)]);
        return residentKilobytes();
    });
    std::printf("memory (resident, ring of 2): one engine's model buffers %.1f MB, one guarded tracker %.1f MB\n",
                model / 1024.0, tracker / 1024.0);
    long previous = 0;
    int previousCount = 0;
    for (int count : {1, 4, 16, 64}) {
        const long set = childFootprint([&](long) {
            TrackerSet objects(setOptions(options, false), objectParams(options, false));
            addObjects(objects, count, options.rect);
            for (int f = 0; f < kSceneFrames; ++f) objects.process(frames[static_cast<std::size_t>(f)]);
            return residentKilobytes();
        });
        const double bound = static_cast<double>(tracker) + static_cast<double>(count) * model;
        std::printf("  set of %2d objects %7.1f MB; one tracker + %2d model buffers %7.1f MB; ratio %.3f", count,
                    set / 1024.0, count, bound / 1024.0, set / bound);
        if (previousCount > 0) {
            std::printf("; %.1f MB an object beyond %d", (set - previous) / 1024.0 / (count - previousCount), previousCount);
        }
        std::printf("\n");
        previous = set;
        previousCount = count;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
    std::vector<Frame> frames = drawScene(options.rect, true);
    std::vector<Frame> hidden;
    if (options.hidden) hidden = drawScene(options.rect, false);
    std::vector<Frame>& timed = options.hidden ? hidden : frames;
    std::printf("orvalis_objects: %s backend, 1920 x 1080 NV12, rect %d, window %d, %d channel(s), %d frames, "
                "%d cores, team of %d, guard %s%s\n",
                ORVALIS_BACKEND_NAME, options.rect, options.window, options.channels, options.frames,
                mq::ostrel::ThreadTeam::availableCores(),
                options.team > 0 ? options.team
                                 : std::min(mq::ostrel::ThreadTeam::availableCores(), mq::ostrel::ThreadTeam::kMaxThreads),
                options.guard ? "on" : "off", options.hidden ? ", timed on frames without the objects" : "");
    if (options.memory) printMemory(options, frames);
    double aloneMs = 0.0;
    for (int threads : options.threads) {
        std::printf("threads %s\n", threads ? "on" : "off");
        std::printf("  objects   frames/s   ms/frame   p50 ms   p99 ms   ms/object beyond conversion   engine ms/object"
                    "   tracking\n");
        double conversion = -1.0;
        std::vector<std::pair<int, Timing>> timings;
        for (int count : options.counts) {
            const Timing t = timeSet(options, frames, timed, count, threads != 0);
            if (count == 0) conversion = t.meanMs;
            timings.push_back({count, t});
            std::printf("  %7d %10.1f %10.3f %8.3f %8.3f", count, t.fps, t.meanMs, t.p50Ms, t.p99Ms);
            if (count > 0 && conversion >= 0.0) {
                std::printf("   %27.3f", (t.meanMs - conversion) / count);
            } else {
                std::printf("   %27s", "-");
            }
            if (count > 0) {
                std::printf("   %16.3f", t.engineMs);
            } else {
                std::printf("   %16s", "-");
            }
            std::printf("   %5d/%d\n", t.tracking, count);
        }
        const auto find = [&](int n) -> const Timing* {
            for (const auto& entry : timings)
                if (entry.first == n) return &entry.second;
            return nullptr;
        };
        const Timing* none = find(0);
        const Timing* one = find(1);
        const Timing* sixteen = find(16);
        if (one != nullptr && sixteen != nullptr) {
            if (!threads) aloneMs = one->engineMs;
            if (none != nullptr && !threads) {
                const double first = one->meanMs - none->meanMs;
                const double each = (sixteen->meanMs - none->meanMs) / 16;
                std::printf("  frame time beyond the conversion: %.3f ms for the first object, %.3f ms an object of 16: "
                            "%.2f x\n",
                            first, each, each / first);
            }
            // With threads on a single object splits its own transforms, so the first object's
            // work is the one measured with threads off.
            if (aloneMs > 0.0) {
                std::printf("  objects' own tracking time: %.3f ms for the first alone (threads off), %.3f ms an "
                            "object of 16: %.2f x\n",
                            aloneMs, sixteen->engineMs, sixteen->engineMs / aloneMs);
            }
        }
    }
    return EXIT_SUCCESS;
}
