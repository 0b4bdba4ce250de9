#pragma once

// Internal: a team of persistent helper threads that split one frame's work with the thread
// that runs the frame.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace mq {
namespace ostrel {

/// Runs batches of independent tasks on the calling thread and a fixed set of helpers. Every
/// task writes only its own part of the output, so which thread runs it never changes a result.
/// Each thread first runs its own block of consecutive tasks (the same block in every batch of
/// the same count, so that a tile's rows stay in one core's cache from pass to pass) and then
/// takes what is left of the others'. Helpers keep spinning for a while after each batch, so that
/// the next batch of the same frame (or the next frame) starts without a wake-up; only a longer
/// pause puts them to sleep.
class ThreadTeam {
public:
    /// A team of `threads` threads in all, the caller included (at least 1).
    explicit ThreadTeam(int threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    /// Threads that take part in a batch, the caller included.
    int size() const { return static_cast<int>(helpers_.size()) + 1; }

    /// Calls fn(task) for every task below count and returns when all have finished. A batch
    /// started inside a task, or while another thread's batch is running, runs on the calling
    /// thread alone, and so does a batch of 65536 tasks or more (a block keeps 16-bit indices).
    /// When a task throws, on any thread, the tasks not yet started are skipped, run returns
    /// once no thread is inside a task of the batch any more, and it rethrows the first exception.
    template <typename Fn>
    void run(int count, Fn&& fn) {
        using Callable = std::remove_reference_t<Fn>;
        runErased(count, [](void* context, int task) { (*static_cast<Callable*>(context))(task); },
                  const_cast<void*>(static_cast<const void*>(&fn)));
    }

    /// The process's team, sized by the machine: at most kMaxThreads threads and no more than
    /// the cores this process may run on. Made on first use. Eight threads still get whole tiles
    /// of a 256-wide transform (16 row tiles, 8 column tiles and the last column).
    static ThreadTeam& shared();
    static constexpr int kMaxThreads = 8;

    /// The team that the current thread may split its work over, or null (see Lend).
    static ThreadTeam* lent();
    /// While alive, lends `team` (or nothing, when null) to the current thread.
    class Lend {
    public:
        explicit Lend(ThreadTeam* team);
        ~Lend();
        Lend(const Lend&) = delete;
        Lend& operator=(const Lend&) = delete;

    private:
        ThreadTeam* previous_;
    };

    /// Cores this process may run on.
    static int availableCores();

    /// On a team's helper thread, kHelperScratchFloats floats on a 64-byte boundary, made when
    /// the helper started, so that work that runs on helpers allocates nothing; null elsewhere.
    static float* helperScratch();
    static constexpr std::size_t kHelperScratchFloats = 2 * 256 * 136;

private:
    using Task = void (*)(void* context, int task);

    // Each per-thread word sits on a cache line of its own (and the next one, which the processor
    // may fetch with it), since its owner writes it while others read it.
    static constexpr std::size_t kLine = 128;

    // Per thread of the team (the caller first): batch number (upper 32 bits), end of the
    // thread's block (next 16) and its next unclaimed task (lowest 16). A block still marked with
    // an earlier batch has not been started: whoever claims its first task marks it, so that a
    // block stays in its owner's cache from batch to batch unless another thread steals from it.
    struct alignas(kLine) Block {
        std::atomic<uint64_t> next{0};
    };
    // Per helper: batch number (upper 32 bits) and how many of that batch's tasks the helper ran,
    // written after each block it ran tasks of; the caller sums these instead of sharing one
    // counter with every thread.
    struct alignas(kLine) Done {
        std::atomic<uint64_t> tasks{0};
    };

    void runErased(int count, Task task, void* context);
    void helperLoop(int slot);
    // Runs tasks of block s of the batch published as `published` until none of the block is
    // left unclaimed, adding how many it ran to `ran`; false when the batch is over. A task that
    // throws counts as run; its exception is kept for the caller.
    bool runBlock(int s, uint64_t published, int& ran);
    // Runs one claimed task, or skips it once a task of the batch has thrown.
    void runTask(int task);
    // Tasks of `batch` that `helper` has reported run; a helper that has reported has finished
    // its own block.
    int reportedOf(int helper, uint64_t batch) const;
    // Marks every block and report with batch 0, which no batch uses, so that no mark is ever old
    // enough to be mistaken for a later batch's once the 32-bit numbers wrap.
    void clearMarks();

    std::vector<std::thread> helpers_;
    std::vector<Block> blocks_;
    std::vector<Done> done_;
    // The batch helpers wait for: its number (upper 32 bits) and task count, published with one
    // store after task_ and context_ on the same line, so that a helper sees all three (and
    // stopping_) with the one line it spins on.
    alignas(kLine) std::atomic<uint64_t> published_{0};
    Task task_{nullptr};
    void* context_{nullptr};
    std::atomic<bool> stopping_{false};
    // The first exception of the running batch; failed_ is set once it is kept.
    std::atomic<bool> failed_{false};
    std::mutex failureMutex_;
    std::exception_ptr failure_;
    // Only the callers touch this line while the helpers are awake, so taking and releasing the
    // team costs no transfer between cores.
    alignas(kLine) std::atomic<bool> busy_{false};
    std::atomic<int> sleepers_{0};
    std::mutex sleepMutex_;
    std::condition_variable wake_;
};

/// fn(task) for every task below count, split over `team`, or on the current thread alone when
/// it is null.
template <typename Fn>
void forEachTask(ThreadTeam* team, int count, Fn&& fn) {
    if (team != nullptr) {
        team->run(count, fn);
        return;
    }
    for (int task = 0; task < count; ++task) fn(task);
}

}  // namespace ostrel
}  // namespace mq
