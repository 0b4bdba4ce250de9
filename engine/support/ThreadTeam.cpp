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

// Batch numbers are 32 bits and start again at 1 after 0xffffffff; 0 marks a block never started.
uint64_t nextBatch(uint64_t batch) { return batch == 0xffffffffu ? 1 : batch + 1; }

// Tasks first .. end - 1 of a batch of `count` over `threads` blocks. The remainder goes to the
// last blocks, so that the caller, which also publishes the batch and waits for it, never has
// more than the helpers; a pass whose last tile is a short one (the single column past the
// others) puts it beside a whole tile on the last helper rather than a whole tile more on the
// caller. With fewer tasks than threads the first blocks get one each, so the caller still has
// one of its own.
int blockStart(int count, int threads, int s) {
    if (count < threads) return std::min(s, count);
    const int base = count / threads;
    const int extra = count % threads;
    return s * base + std::max(0, s - (threads - extra));
}

}  // namespace

ThreadTeam::ThreadTeam(int threads)
    : blocks_(static_cast<std::size_t>(std::max(threads, 1))), done_(static_cast<std::size_t>(std::max(threads, 1))) {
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

bool ThreadTeam::runBlock(int s, uint64_t published, int& ran) {
    const uint64_t batch = published >> kBatchShift;
    const int count = static_cast<int>(published & kIndexMask);
    const int first = blockStart(count, size(), s);
    const int end = blockStart(count, size(), s + 1);
    if (first == end) return true;
    Block& block = blocks_[static_cast<std::size_t>(s)];
    uint64_t next = block.next.load(std::memory_order_acquire);
    while (true) {
        int task = 0;
        if (batchOf(next) == batch) {
            task = indexOf(next);
            if (task >= endOf(next)) return true;
            if (!block.next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) continue;
        } else {
            // The mark is an earlier batch's, or a later one's when this batch is over; the batch
            // is then no longer the published one, since the later batch was published before its
            // mark was written.
            if (published_.load(std::memory_order_acquire) != published) return false;
            const uint64_t started =
                batch << kBatchShift | static_cast<uint64_t>(end) << kEndShift | static_cast<uint64_t>(first + 1);
            if (!block.next.compare_exchange_weak(next, started, std::memory_order_acq_rel)) continue;
            // An unstarted block holds the batch open, so the claim is of this batch.
            task = first;
            next = started - 1;
        }
        // A claimed task holds its batch open (the caller waits for it), so task_ and context_
        // stay those of that batch.
        runTask(task);
        ++ran;
        ++next;
    }
}

void ThreadTeam::runTask(int task) {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
        task_(context_, task);
    } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
        failed_.store(true, std::memory_order_relaxed);
    }
}

int ThreadTeam::reportedOf(int helper, uint64_t batch) const {
    const uint64_t done = done_[static_cast<std::size_t>(helper)].tasks.load(std::memory_order_acquire);
    return batchOf(done) == batch ? static_cast<int>(done & 0xffffffffu) : 0;
}

void ThreadTeam::clearMarks() {
    for (Block& block : blocks_) block.next.store(0, std::memory_order_release);
    for (Done& done : done_) done.tasks.store(0, std::memory_order_release);
}

void ThreadTeam::runErased(int count, Task task, void* context) {
    const bool alone = helpers_.empty() || count <= 1 || static_cast<uint64_t>(count) > kIndexMask;
    if (alone || busy_.exchange(true, std::memory_order_acquire)) {
        for (int t = 0; t < count; ++t) task(context, t);
        return;
    }
    // The team is given back however the batch ends, and only after the wait below: until then a
    // helper may still be inside a task whose context lives in the caller's frame.
    struct Release {
        std::atomic<bool>& busy;
        ~Release() { busy.store(false, std::memory_order_release); }
    } const release{busy_};
    failed_.store(false, std::memory_order_relaxed);
    failure_ = nullptr;
    // Tasks may start batches of their own: those run on the thread that runs the task.
    const Lend none(nullptr);
    const uint64_t batch = nextBatch(published_.load(std::memory_order_relaxed) >> kBatchShift);
    if (batch == 1) {
        // A helper still looking at the last batch would take a cleared block for one of that
        // batch not yet started while that batch is still the published one: an empty batch 0
        // is published first, so that such a helper sees its batch is over.
        published_.store(0, std::memory_order_release);
        clearMarks();
    }
    task_ = task;
    context_ = context;
    const uint64_t published = batch << kBatchShift | static_cast<uint64_t>(count);
    published_.store(published, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        { const std::lock_guard<std::mutex> lock(sleepMutex_); }
        wake_.notify_all();
    }
    // The caller runs its own block, then, for as long as the helpers have not reported every
    // other task done, takes what is left of the blocks of helpers that have not reported yet
    // and only then waits. A helper reports after its own block, so the caller leaves the block
    // line of one that has alone: a visit would cost the helper a transfer of the line back at
    // its next claim.
    int ran = 0;
    runBlock(0, published, ran);
    int spins = 0;
    int visit = 1;
    while (ran < count) {
        int reported = 0;
        for (int h = 1; h < size(); ++h) reported += reportedOf(h, batch);
        if (ran + reported == count) break;
        while (visit < size() && reportedOf(visit, batch) > 0) ++visit;
        if (visit < size()) {
            runBlock(visit++, published, ran);
        } else {
            spin(spins);
        }
    }
    // Every helper has reported its last task, so none writes failure_ any more.
    if (failed_.load(std::memory_order_relaxed)) {
        std::exception_ptr failure;
        std::swap(failure, failure_);
        std::rethrow_exception(failure);
    }
}

void ThreadTeam::helperLoop(int slot) {
    const Lend none(nullptr);
    AlignedBuffer<float> scratch(kHelperScratchFloats);
    scratchOfHelper = scratch.get();
    uint64_t seen = 0;
    using Clock = std::chrono::steady_clock;
    std::atomic<uint64_t>& done = done_[static_cast<std::size_t>(slot)].tasks;
    while (true) {
        uint64_t published = published_.load(std::memory_order_acquire);
        if (published == seen) {
            const Clock::time_point start = Clock::now();
            int spins = 0;
            while ((published = published_.load(std::memory_order_acquire)) == seen &&
                   !stopping_.load(std::memory_order_relaxed)) {
                spin(spins);
                if (spins % 256 == 0 && Clock::now() - start > kSpinWindow) break;
            }
            if (published == seen) {
                std::unique_lock<std::mutex> lock(sleepMutex_);
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                wake_.wait(lock, [&] {
                    return stopping_.load() || published_.load(std::memory_order_seq_cst) != seen;
                });
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
                published = published_.load(std::memory_order_acquire);
            }
        }
        if (stopping_.load()) return;
        seen = published;
        // The report follows each block the helper ran tasks of, its own first, so that the
        // caller need not wait for the helper's look at the others' blocks; a helper that ran
        // none reports nothing, as an earlier batch's report counts as none of this one's.
        const uint64_t mark = published >> kBatchShift << kBatchShift;
        int ran = 0;
        for (int k = 0; k < size(); ++k) {
            const int reported = ran;
            const bool open = runBlock((slot + k) % size(), published, ran);
            if (ran != reported) done.store(mark | static_cast<uint64_t>(ran), std::memory_order_release);
            if (!open) break;
        }
    }
}

}  // namespace ostrel
}  // namespace mq
