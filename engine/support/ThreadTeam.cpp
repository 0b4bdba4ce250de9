#include "engine/support/ThreadTeam.h"

#include "engine/support/AlignedBuffer.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace mq {
namespace ostrel {
namespace {

// How long a helper spins for the next batch before it sleeps. Longer than the work between two
// batches of a frame and between frames at full rate, so that a busy tracker never waits for a
// wake-up; short enough that an idle tracker gives its cores back within a few milliseconds.
constexpr std::chrono::microseconds kSpinWindow{3000};

constexpr uint64_t kIndexMask = 0xffff;
constexpr int kEndShift = 16;
constexpr int kBatchShift = 32;

uint64_t batchOf(uint64_t block) { return block >> kBatchShift; }
int endOf(uint64_t block) { return static_cast<int>(block >> kEndShift & kIndexMask); }
int indexOf(uint64_t block) { return static_cast<int>(block & kIndexMask); }

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spinning threads yield their core every so often: a helper holding a task may have been put on
// the same core as a spinning thread, and without the yield it would wait for the spinner's whole
// time slice (milliseconds) before it could finish.
constexpr int kSpinsPerYield = 64;

void spin(int& spins) {
    relax();
    if (++spins % kSpinsPerYield == 0) std::this_thread::yield();
}

thread_local ThreadTeam* lentTeam = nullptr;
thread_local float* scratchOfHelper = nullptr;

}  // namespace

ThreadTeam::ThreadTeam(int threads) : blocks_(static_cast<std::size_t>(std::max(threads, 1))) {
    const int helpers = std::max(threads, 1) - 1;
    helpers_.reserve(static_cast<std::size_t>(helpers));
    for (int h = 1; h <= helpers; ++h) helpers_.emplace_back([this, h] { helperLoop(h); });
}

ThreadTeam::~ThreadTeam() {
    {
        const std::lock_guard<std::mutex> lock(sleepMutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

int ThreadTeam::availableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

ThreadTeam& ThreadTeam::shared() {
    static ThreadTeam team(std::min(availableCores(), kMaxThreads));
    return team;
}

ThreadTeam* ThreadTeam::lent() { return lentTeam; }

float* ThreadTeam::helperScratch() { return scratchOfHelper; }

ThreadTeam::Lend::Lend(ThreadTeam* team) : previous_(lentTeam) { lentTeam = team; }

ThreadTeam::Lend::~Lend() { lentTeam = previous_; }

void ThreadTeam::work(int slot, uint64_t batch) {
    const int threads = size();
    for (int k = 0; k < threads; ++k) {
        Block& block = blocks_[static_cast<std::size_t>((slot + k) % threads)];
        uint64_t next = block.next.load(std::memory_order_acquire);
        // A block of a later batch is left to that batch's own pass over the blocks.
        while (batchOf(next) == batch && indexOf(next) < endOf(next)) {
            if (!block.next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) continue;
            // A claimed task holds its batch open (the caller waits for it), so task_ and context_
            // stay those of that batch.
            task_(context_, indexOf(next));
            finished_.fetch_add(1, std::memory_order_release);
            ++next;
        }
    }
}

void ThreadTeam::runErased(int count, Task task, void* context) {
    const bool alone = helpers_.empty() || count <= 1 || static_cast<uint64_t>(count) > kIndexMask;
    if (alone || busy_.exchange(true, std::memory_order_acquire)) {
        for (int t = 0; t < count; ++t) task(context, t);
        return;
    }
    // Tasks may start batches of their own: those run on the thread that runs the task.
    const Lend none(nullptr);
    task_ = task;
    context_ = context;
    finished_.store(0, std::memory_order_relaxed);
    // Numbers wrap within the 32 bits that a block keeps of them.
    const uint64_t batch = (batch_.load(std::memory_order_relaxed) + 1) & 0xffffffffu;
    const int threads = size();
    // Block boundaries round up, so that with fewer tasks than threads the caller still has one
    // of its own and the empty blocks are the last helpers'.
    const auto boundary = [&](int s) {
        return (static_cast<uint64_t>(count) * static_cast<uint64_t>(s) + static_cast<uint64_t>(threads) - 1) /
               static_cast<uint64_t>(threads);
    };
    for (int s = 0; s < threads; ++s) {
        blocks_[static_cast<std::size_t>(s)].next.store(
            batch << kBatchShift | boundary(s + 1) << kEndShift | boundary(s), std::memory_order_release);
    }
    batch_.store(batch, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        { const std::lock_guard<std::mutex> lock(sleepMutex_); }
        wake_.notify_all();
    }
    work(0, batch);
    int spins = 0;
    while (finished_.load(std::memory_order_acquire) < count) spin(spins);
    busy_.store(false, std::memory_order_release);
}

void ThreadTeam::helperLoop(int slot) {
    const Lend none(nullptr);
    AlignedBuffer<float> scratch(kHelperScratchFloats);
    scratchOfHelper = scratch.get();
    uint64_t seen = 0;
    using Clock = std::chrono::steady_clock;
    while (true) {
        uint64_t batch = batch_.load(std::memory_order_acquire);
        if (batch == seen) {
            const Clock::time_point start = Clock::now();
            int spins = 0;
            while ((batch = batch_.load(std::memory_order_acquire)) == seen &&
                   !stopping_.load(std::memory_order_relaxed)) {
                spin(spins);
                if (spins % 256 == 0 && Clock::now() - start > kSpinWindow) break;
            }
            if (batch == seen) {
                std::unique_lock<std::mutex> lock(sleepMutex_);
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                wake_.wait(lock, [&] {
                    return stopping_.load() || batch_.load(std::memory_order_seq_cst) != seen;
                });
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
                batch = batch_.load(std::memory_order_acquire);
            }
        }
        if (stopping_.load()) return;
        seen = batch;
        work(slot, batch);
    }
}

}  // namespace ostrel
}  // namespace mq
