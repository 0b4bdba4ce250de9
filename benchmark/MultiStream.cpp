// Multi-stream benchmark: N trackers, each on its own thread with its own frames, as a program
// watching several cameras runs them. For every N it prints the frames per second of all
// trackers together and of one tracker, the median and 99th-percentile time of one frame, and
// how close the total comes to N times the single-stream rate. Beside the wall-clock figures it
// prints what the trackers' threads really got of a core and the processor time of a frame, so
// that a shortfall in scaling can be told apart: a machine busy with other work shows as a low
// share of a core, contention between the streams (memory, caches) as a frame that costs more
// processor time. The frames above 1.5 times the median, with their spacing, show whether the
// latency spread follows a clock of the machine's rather than the frames' work.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "benchmark/BouncingSquare.h"
#include "benchmark/TrackerSetup.h"
#include "benchmark/WholeNumber.h"
#include "engine/support/ThreadTeam.h"
#include "facade/Orvalis.h"

namespace {

using mq::benchmark::BenchmarkAnswers;
using mq::benchmark::BouncingSquare;
using mq::benchmark::parseWholeNumber;
using Clock = std::chrono::steady_clock;

// The scene repeats after this many frames; each tracker captures the square at the start of
// every repetition, as the console benchmark does every 100 frames. Every tracker has its own
// copy (60 MB), as every camera fills its own buffers.
constexpr int kSceneFrames = 50;

struct Options {
    BenchmarkAnswers answers;
    int frames{500};
    std::vector<int> streams;
    bool pin{false};
    int rounds{1};
};

const char* const kUsage =
    "usage: orvalis_streams [--rect 16..256] [--window 128|256] [--channels 1..3] [--threads 0|1]\n"
    "                       [--frames N] [--streams N,N,...] [--pin 0|1] [--rounds R]\n"
    "  Runs N trackers at once, each on its own thread, for every N of --streams\n"
    "  (default 1, 2, 4, ... up to the cores), each tracking --frames frames (default 500).\n"
    "  --pin 1 binds tracker s to the s-th core this process may run on (wrapping around), so\n"
    "  that with taskset the streams keep to a chosen set of cores. --rounds R runs the whole\n"
    "  list R times and ends with each column's median.\n"
    "  Defaults: --rect 128 --window 256 --channels 1 --threads 0 --pin 0 --rounds 1.\n";

bool parseList(const std::string& text, int high, std::vector<int>& values) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        int value = 0;
        if (!parseWholeNumber(text.substr(start, comma - start).c_str(), 1, high, value)) return false;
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
            ok = parseWholeNumber(value, 16, 256, a.rectangleSize);
        } else if (name == "--window") {
            ok = parseWholeNumber(value, 128, 256, a.searchWindowSize) &&
                 (a.searchWindowSize == 128 || a.searchWindowSize == 256);
        } else if (name == "--channels") {
            ok = parseWholeNumber(value, 1, 3, a.numChannels);
        } else if (name == "--threads") {
            ok = parseWholeNumber(value, 0, 1, a.multipleThreads);
        } else if (name == "--frames") {
            ok = parseWholeNumber(value, 1, 1000000, options.frames);
        } else if (name == "--streams") {
            ok = parseList(value, 4 * cores, options.streams);
        } else if (name == "--pin") {
            int pin = 0;
            ok = parseWholeNumber(value, 0, 1, pin);
            options.pin = pin != 0;
        } else if (name == "--rounds") {
            ok = parseWholeNumber(value, 1, 1000, options.rounds);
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

// Filled by one tracker's thread; each on cache lines of its own, so that a tracker storing its
// figures never slows another still running.
struct alignas(64) StreamResult {
    std::vector<int64_t> wallNanoseconds;
    std::vector<int64_t> cpuNanoseconds;
    // When each frame ended, on the steady clock.
    std::vector<int64_t> endNanoseconds;
    int64_t startNanoseconds{0};
    double seconds{0.0};
    double cpuSeconds{0.0};
};

int64_t sinceEpoch(Clock::time_point t) { return t.time_since_epoch().count(); }

// What the whole machine's cores did, from the first line of /proc/stat, in clock ticks; zero
// where the system offers no such file.
struct MachineTime {
    double busy{0.0};
    double steal{0.0};

    static MachineTime now() {
        MachineTime m;
        std::ifstream stat("/proc/stat");
        std::string cpu;
        double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal && cpu == "cpu") {
            m.busy = user + nice + system + irq + softirq;
            m.steal = steal;
        }
        return m;
    }
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int64_t threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The cores this process may run on, in ascending order (those taskset leaves it).
std::vector<int> allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) cores.push_back(c);
        }
    }
    return cores;
}

void pinCurrentThread(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// Trackers still setting up, and trackers done with their frames.
struct Gate {
    explicit Gate(int trackers) : waiting(trackers) {}
    std::atomic<int> waiting;
    std::atomic<int> finished{0};
};

// Tracks `frames` frames of the scene, starting `offset` frames into it, so that trackers
// running at once work on different frames. A negative core leaves the thread unbound.
void runStream(Scene scene, const BenchmarkAnswers& answers, int frames, int offset, int core, Gate& gate,
               StreamResult& result) {
    if (core >= 0) pinCurrentThread(core);
    mq::ostrel::Orvalis tracker;
    mq::ostrel::OstrelParams params;
    mq::benchmark::setUpTracker(tracker, answers, params);
    const auto count = static_cast<std::size_t>(frames);
    std::vector<int64_t> wall(count);
    std::vector<int64_t> cpu(count);
    std::vector<int64_t> ends(count);
    // Every tracker starts together, once all are set up.
    gate.waiting.fetch_sub(1);
    while (gate.waiting.load() > 0) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    const int64_t cpuStart = threadCpuNanoseconds();
    for (std::size_t i = 0; i < count; ++i) {
        const int f = static_cast<int>((i + static_cast<std::size_t>(offset)) % kSceneFrames);
        if (i == 0 || f == 0) {
            tracker.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, static_cast<float>(scene.x[f]),
                                   static_cast<float>(scene.y[f]), -1.0f);
        }
        const int64_t c0 = threadCpuNanoseconds();
        const Clock::time_point t0 = Clock::now();
        tracker.processFrame(scene.frames[static_cast<std::size_t>(f)]);
        const Clock::time_point t1 = Clock::now();
        cpu[i] = threadCpuNanoseconds() - c0;
        wall[i] = (t1 - t0).count();
        ends[i] = sinceEpoch(t1);
    }
    gate.finished.fetch_add(1);
    result.startNanoseconds = sinceEpoch(start);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpuSeconds = static_cast<double>(threadCpuNanoseconds() - cpuStart) / 1e9;
    result.wallNanoseconds = std::move(wall);
    result.cpuNanoseconds = std::move(cpu);
    result.endNanoseconds = std::move(ends);
}

// Frames per second of all trackers together while every one of them was running: from the
// latest start to the earliest end, so that neither a tracker set up late nor one finishing
// early, which leaves its core idle, changes the figure. Runs so short (or so unevenly
// scheduled) that no moment has every tracker running are counted over their whole span instead.
double concurrentRate(const std::vector<StreamResult>& results) {
    int64_t from = 0;
    int64_t to = std::numeric_limits<int64_t>::max();
    for (const StreamResult& r : results) {
        from = std::max(from, r.startNanoseconds);
        to = std::min(to, r.endNanoseconds.back());
    }
    if (to <= from) {
        from = std::numeric_limits<int64_t>::max();
        to = 0;
        for (const StreamResult& r : results) {
            from = std::min(from, r.startNanoseconds);
            to = std::max(to, r.endNanoseconds.back());
        }
        if (to <= from) return 0.0;
    }
    std::size_t frames = 0;
    for (const StreamResult& r : results) {
        frames += static_cast<std::size_t>(std::upper_bound(r.endNanoseconds.begin(), r.endNanoseconds.end(), to) -
                                           std::lower_bound(r.endNanoseconds.begin(), r.endNanoseconds.end(), from));
    }
    return static_cast<double>(frames) / (static_cast<double>(to - from) / 1e9);
}

double percentileMs(std::vector<int64_t>& samples, double fraction) {
    if (samples.empty()) return 0.0;
    const std::size_t index = std::min(samples.size() - 1, static_cast<std::size_t>(fraction * samples.size()));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return static_cast<double>(samples[index]) / 1e6;
}

double meanMs(const std::vector<int64_t>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (int64_t s : samples) sum += static_cast<double>(s);
    return sum / static_cast<double>(samples.size()) / 1e6;
}

// One run of N trackers at once.
struct Row {
    double total{0.0};
    double perTracker{0.0};
    double p50{0.0};
    double p99{0.0};
    double onCore{0.0};
    double cpuMs{0.0};
    double cpuP99{0.0};
    double others{0.0};
    double steal{0.0};
    double slowShare{0.0};
    double slowSpacing{0.0};
};

// The frames slower than 1.5 x p50, the bound a frame's 99th percentile is held to: their share
// in per cent, and the median time from one to the next of the same tracker in ms (0 with fewer
// than two). On a machine that stalls its cores on a clock, the spacing is that clock's period.
void slowFrames(const std::vector<StreamResult>& results, double p50Ms, Row& row) {
    const auto bound = static_cast<int64_t>(1.5 * p50Ms * 1e6);
    std::size_t frames = 0;
    std::size_t slow = 0;
    std::vector<int64_t> spacing;
    for (const StreamResult& r : results) {
        int64_t previous = -1;
        for (std::size_t i = 0; i < r.wallNanoseconds.size(); ++i) {
            ++frames;
            if (r.wallNanoseconds[i] <= bound) continue;
            ++slow;
            const int64_t start = r.endNanoseconds[i] - r.wallNanoseconds[i];
            if (previous >= 0) spacing.push_back(start - previous);
            previous = start;
        }
    }
    row.slowShare = frames == 0 ? 0.0 : 100.0 * static_cast<double>(slow) / static_cast<double>(frames);
    row.slowSpacing = percentileMs(spacing, 0.50);
}

Row measure(const Scene& scene, const Options& options, const std::vector<int>& cores, int n) {
    std::vector<StreamResult> results(static_cast<std::size_t>(n));
    Gate gate(n);
    std::vector<std::thread> threads;
    for (int s = 0; s < n; ++s) {
        const int core = options.pin && !cores.empty() ? cores[static_cast<std::size_t>(s) % cores.size()] : -1;
        threads.emplace_back(runStream, scene, std::cref(options.answers), options.frames, s * 17 % kSceneFrames,
                             core, std::ref(gate), std::ref(results[static_cast<std::size_t>(s)]));
    }
    // The machine is sampled from the common start to the first tracker's end, while every
    // tracker runs: cores that the rest of the machine kept busy meanwhile, and that the
    // hypervisor took from it (steal).
    while (gate.waiting.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const MachineTime machineBefore = MachineTime::now();
    const double processBefore = processCpuSeconds();
    const Clock::time_point windowStart = Clock::now();
    while (gate.finished.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double windowSeconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
    const MachineTime machineAfter = MachineTime::now();
    const double processSeconds = processCpuSeconds() - processBefore;
    for (std::thread& t : threads) t.join();

    Row row;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    row.others = ((machineAfter.busy - machineBefore.busy) / ticks - processSeconds) / windowSeconds;
    row.steal = (machineAfter.steal - machineBefore.steal) / ticks / windowSeconds;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    std::vector<int64_t> wall;
    std::vector<int64_t> cpu;
    for (const StreamResult& r : results) {
        row.perTracker += options.frames / r.seconds / n;
        wallSeconds += r.seconds;
        cpuSeconds += r.cpuSeconds;
        wall.insert(wall.end(), r.wallNanoseconds.begin(), r.wallNanoseconds.end());
        cpu.insert(cpu.end(), r.cpuNanoseconds.begin(), r.cpuNanoseconds.end());
    }
    row.total = concurrentRate(results);
    row.p50 = percentileMs(wall, 0.50);
    row.p99 = percentileMs(wall, 0.99);
    row.onCore = cpuSeconds / wallSeconds;
    row.cpuMs = meanMs(cpu);
    row.cpuP99 = percentileMs(cpu, 0.99);
    slowFrames(results, row.p50, row);
    return row;
}

void printRow(const char* label, int n, const Row& r, double scaling, double cpuRatio) {
    std::printf("%5s %7d %10.1f %11.1f %7.3f %7.3f %7.2f %7.2f %8.2f %7.3f %7.3f %7.2f %7.1f %6.1f %7.2f %8.1f\n",
                label, n, r.total, r.perTracker, r.p50, r.p99, r.p99 / r.p50, scaling, r.onCore, r.cpuMs, r.cpuP99,
                cpuRatio, r.others, r.steal, r.slowShare, r.slowSpacing);
    std::fflush(stdout);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

void run(const Options& options) {
    const BenchmarkAnswers& a = options.answers;
    const std::vector<int> cores = allowedCores();
    std::printf("Orvalis v%s, %d x %d rectangle, %d window, %d channel(s), multiple threads %s, %d frames per "
                "tracker, %d cores%s\n",
                mq::ostrel::Orvalis::getVersion().c_str(), a.rectangleSize, a.rectangleSize, a.searchWindowSize,
                a.numChannels, a.multipleThreads != 0 ? "on" : "off", options.frames,
                mq::ostrel::ThreadTeam::availableCores(), options.pin ? ", trackers pinned" : "");
    std::fflush(stdout);
    const Scene scene = drawScene(a);
    std::printf("%5s %7s %10s %11s %7s %7s %7s %7s %8s %7s %7s %7s %7s %6s %7s %8s\n", "round", "streams",
                "total fps", "per tracker", "p50 ms", "p99 ms", "p99/p50", "scaling", "on-core", "cpu ms", "cpu p99",
                "cpu x", "others", "steal", "slow %", "slow ms");
    // An untimed tracker first makes what every process makes once (transform plans, the
    // thread team), so that the first row does not pay for it.
    {
        StreamResult warmUp;
        Gate gate(1);
        runStream(scene, a, kSceneFrames, 0, -1, gate, warmUp);
    }
    const std::size_t columns = options.streams.size();
    std::vector<std::vector<Row>> rows(columns);
    std::vector<std::vector<double>> scalings(columns);
    std::vector<std::vector<double>> cpuRatios(columns);
    for (int round = 1; round <= options.rounds; ++round) {
        const std::string label = std::to_string(round);
        Row single;
        for (std::size_t k = 0; k < columns; ++k) {
            const int n = options.streams[k];
            const Row r = measure(scene, options, cores, n);
            // Against the first row of the same round, so that the ratios compare runs made
            // under about the same load.
            if (k == 0) single = r;
            const double scaling = r.total / (n * single.total / options.streams[0]);
            const double cpuRatio = single.cpuMs / r.cpuMs;
            printRow(label.c_str(), n, r, scaling, cpuRatio);
            rows[k].push_back(r);
            scalings[k].push_back(scaling);
            cpuRatios[k].push_back(cpuRatio);
        }
    }
    if (options.rounds > 1) {
        // Each column's median over the rounds, the ratios being those of the single rounds.
        for (std::size_t k = 0; k < columns; ++k) {
            const auto of = [&](double Row::*field) {
                std::vector<double> values;
                for (const Row& r : rows[k]) values.push_back(r.*field);
                return median(values);
            };
            Row m;
            for (double Row::*field : {&Row::total, &Row::perTracker, &Row::p50, &Row::p99, &Row::onCore, &Row::cpuMs,
                                       &Row::cpuP99, &Row::others, &Row::steal, &Row::slowShare,
                                       &Row::slowSpacing}) {
                m.*field = of(field);
            }
            printRow("med", options.streams[k], m, median(scalings[k]), median(cpuRatios[k]));
        }
    }
    std::printf("total fps: frames of all trackers per second while every tracker was running (over the whole\n"
                "  run if they never all ran at once)\n"
                "scaling: total fps / (N x the rate per tracker of the round's first row)\n"
                "p50, p99: wall-clock time of a frame\n"
                "on-core: processor time the trackers' threads got over their wall-clock time\n"
                "cpu ms, cpu p99: processor time of a frame, mean and 99th percentile\n"
                "cpu x: cpu ms of the round's first row over this row's (below 1: frames cost more)\n"
                "others, steal: cores the machine's other processes kept busy, and the hypervisor took\n"
                "slow %%, slow ms: frames above 1.5 x p50, and the median time between two of one tracker\n"
                "med: the median of every column over the rounds (p99/p50 of the medians)\n");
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
