// orvalis_pauses: how often, and for how long, the machine takes the processor away from threads
// that never block. Each thread spins on the clock and records every gap between two readings
// longer than the threshold. A frame split over T threads is late whenever any of them is held up,
// so the program also prints the share of windows of a frame's length in which at least one
// thread was: on a virtual machine whose host interrupts its cores, that share bounds how close a
// short frame's 99th percentile can come to its median. The gaps of all threads, overlapping ones
// merged, are the stalls such a frame meets; their spacing says how often one frame in a row of
// them is delayed, however short the frames are.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/WholeNumber.h"

namespace {

using mq::benchmark::parseWholeNumber;

using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage: orvalis_pauses [--threads 1..64] [--seconds 1..60] [--above 5..10000]\n"
    "  Spins --threads threads (default 4, a tracker's caller and its team) for --seconds\n"
    "  (default 2) and reports the gaps longer than --above microseconds (default 50) in which\n"
    "  a thread did not run, the share of 0.25, 0.5 and 1 ms windows with such a gap in\n"
    "  any thread, and the stalls (the gaps of all threads, overlapping ones merged) with\n"
    "  their median spacing.\n";

struct Options {
    int threads{4};
    int seconds{2};
    int aboveMicroseconds{50};
};

// Reads the options; on a bad command line false, with what was wrong in `error`.
bool parse(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        struct Field {
            const char* name;
            int low;
            int high;
            int* value;
        } fields[] = {{"--threads", 1, 64, &options.threads},
                      {"--seconds", 1, 60, &options.seconds},
                      {"--above", 5, 10000, &options.aboveMicroseconds}};
        const Field* field = nullptr;
        for (const Field& f : fields) {
            if (name == f.name) field = &f;
        }
        if (field == nullptr) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        if (!parseWholeNumber(value, field->low, field->high, *field->value)) {
            error = name + " must be a whole number from " + std::to_string(field->low) + " to " +
                    std::to_string(field->high) + ", not '" + value + "'";
            return false;
        }
    }
    return true;
}

// A gap: when it ended (ns since the common start) and how long it was (ns).
struct Gap {
    long long end;
    long long length;
};

// The machine's stalls: the gaps of all threads, those that overlap merged into one (when it
// ended, how long it lasted), with the threads each held up (bit t for thread t; at most 64).
struct Stall {
    long long end;
    long long length;
    uint64_t threads;
};

std::vector<Stall> stallsOf(const std::vector<std::vector<Gap>>& gaps) {
    std::vector<Stall> all;
    for (std::size_t t = 0; t < gaps.size(); ++t) {
        for (const Gap& g : gaps[t]) all.push_back({g.end, g.length, uint64_t{1} << t});
    }
    std::sort(all.begin(), all.end(),
              [](const Stall& a, const Stall& b) { return a.end - a.length < b.end - b.length; });
    std::vector<Stall> stalls;
    for (const Stall& g : all) {
        if (!stalls.empty() && g.end - g.length < stalls.back().end) {
            Stall& last = stalls.back();
            const long long start = last.end - last.length;
            last.end = std::max(last.end, g.end);
            last.length = last.end - start;
            last.threads |= g.threads;
        } else {
            stalls.push_back(g);
        }
    }
    return stalls;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        std::fprintf(stderr, "orvalis_pauses: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    const long long above = options.aboveMicroseconds * 1000LL;
    std::vector<std::vector<Gap>> gaps(static_cast<std::size_t>(options.threads));
    for (auto& g : gaps) g.reserve(1 << 16);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(options.seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Gap>& mine = gaps[static_cast<std::size_t>(t)];
            Clock::time_point last = Clock::now();
            while (last < end) {
                const Clock::time_point now = Clock::now();
                const long long length = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
                if (length > above && mine.size() < mine.capacity()) {
                    mine.push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count(), length});
                }
                last = now;
            }
        });
    }
    for (std::thread& t : threads) t.join();

    std::printf("%d threads, %d s, gaps above %d us\n", options.threads, options.seconds, options.aboveMicroseconds);
    std::printf("%6s %8s %10s %10s\n", "thread", "gaps", "mean us", "max us");
    std::vector<Gap> all;
    for (int t = 0; t < options.threads; ++t) {
        const std::vector<Gap>& mine = gaps[static_cast<std::size_t>(t)];
        long long total = 0;
        long long longest = 0;
        for (const Gap& g : mine) {
            total += g.length;
            longest = std::max(longest, g.length);
        }
        std::printf("%6d %8zu %10.1f %10.1f\n", t, mine.size(),
                    mine.empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(mine.size()) / 1e3,
                    static_cast<double>(longest) / 1e3);
        all.insert(all.end(), mine.begin(), mine.end());
    }
    const long long span = options.seconds * 1000000000LL;
    for (const long long window : {250000LL, 500000LL, 1000000LL}) {
        // A window is hit when a gap overlaps it.
        std::vector<char> hit(static_cast<std::size_t>(span / window + 1), 0);
        for (const Gap& g : all) {
            const long long first = std::max(0LL, g.end - g.length) / window;
            for (long long w = first; w <= g.end / window && w < static_cast<long long>(hit.size()); ++w) {
                hit[static_cast<std::size_t>(w)] = 1;
            }
        }
        const long long count = std::count(hit.begin(), hit.end(), 1);
        std::printf("windows of %.2f ms with a gap in any thread: %.2f %%\n", static_cast<double>(window) / 1e6,
                    100.0 * static_cast<double>(count) / static_cast<double>(hit.size()));
    }
    // A frame split over the threads is delayed by every stall that holds any of them.
    const std::vector<Stall> stalls = stallsOf(gaps);
    std::vector<long long> spacing;
    for (std::size_t i = 1; i < stalls.size(); ++i) {
        spacing.push_back((stalls[i].end - stalls[i].length) - (stalls[i - 1].end - stalls[i - 1].length));
    }
    const uint64_t allThreads = options.threads == 64 ? ~uint64_t{0} : (uint64_t{1} << options.threads) - 1;
    const long long everyThread = std::count_if(stalls.begin(), stalls.end(),
                                                [&](const Stall& st) { return st.threads == allThreads; });
    std::printf("stalls (gaps of all threads, overlapping ones merged): %zu, %lld of them in every thread",
                stalls.size(), everyThread);
    if (spacing.empty()) {
        std::printf("\n");
    } else {
        std::nth_element(spacing.begin(), spacing.begin() + static_cast<std::ptrdiff_t>(spacing.size() / 2),
                         spacing.end());
        std::printf("; median spacing %.1f ms\n", static_cast<double>(spacing[spacing.size() / 2]) / 1e6);
    }
    return 0;
}
