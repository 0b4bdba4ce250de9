#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/support/ThreadTeam.h"
#include "engine/support/Tiles.h"

namespace mq {
namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// Counts how often each task ran; every count must end at one.
struct TaskCounts {
    explicit TaskCounts(int count) : runs(static_cast<std::size_t>(count)) {}
    void operator()(int task) { runs[static_cast<std::size_t>(task)].fetch_add(1); }
    bool eachOnce() const {
        for (const auto& r : runs) {
            if (r.load() != 1) return false;
        }
        return true;
    }
    std::vector<std::atomic<int>> runs;
};

TEST(ThreadTeam, EveryTaskRunsExactlyOnceWhateverTheTeamAndBatch) {
    for (int threads : {1, 2, 3, 8}) {
        ThreadTeam team(threads);
        EXPECT_EQ(team.size(), threads);
        for (int count : {0, 1, 2, 7, 64, 1000, 65535, 65536, 70000}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << count << " tasks");
            for (int repeat = 0; repeat < 3; ++repeat) {
                TaskCounts counts(count);
                team.run(count, counts);
                EXPECT_TRUE(counts.eachOnce());
            }
        }
    }
}

// Each of the team's threads takes part: the tasks wait for one another until as many distinct
// threads as the team has are inside, which only happens when the helpers join. They join after
// a pause long enough to put them to sleep too. A deadline keeps a broken team from hanging.
TEST(ThreadTeam, HelpersTakePartAwakeAndAfterSleeping) {
    ThreadTeam team(4);
    for (int pauseMs : {0, 50}) {
        SCOPED_TRACE(::testing::Message() << "after " << pauseMs << " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        std::atomic<int> inside{0};
        std::atomic<bool> allMet{true};
        team.run(team.size(), [&](int) {
            inside.fetch_add(1);
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
            while (inside.load() < team.size()) {
                if (Clock::now() > deadline) {
                    allMet.store(false);
                    return;
                }
                std::this_thread::yield();
            }
        });
        EXPECT_TRUE(allMet.load());
    }
}

// run returns only once every task has finished, also when the helpers finish long after the
// caller and when batches of different counts follow one another (a helper's report of one batch
// must not count toward the next). Tasks sleep before they finish, those on helpers longer and
// for different times, so that the helpers have tasks of their own and finish one after the
// other, and a caller returning early finds one unfinished.
TEST(ThreadTeam, RunReturnsOnlyWhenEveryTaskHasFinished) {
    ThreadTeam team(4);
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 3; ++round) {
        for (int count : {2, 4, 5, 16, 17, 3}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << count << " tasks");
            std::vector<std::atomic<bool>> finished(static_cast<std::size_t>(count));
            team.run(count, [&](int task) {
                const bool onCaller = std::this_thread::get_id() == caller;
                std::this_thread::sleep_for(std::chrono::microseconds(onCaller ? 300 : 1000 * (1 + task % 4)));
                finished[static_cast<std::size_t>(task)].store(true);
            });
            int unfinished = 0;
            for (const auto& f : finished) unfinished += f.load() ? 0 : 1;
            EXPECT_EQ(unfinished, 0);
        }
    }
}

// Every thread starts on a block of tasks of its own; a thread held up inside its first task
// must not hold up the rest of its block, which the others take. The held thread waits until
// every other task has run, which happens only if they do; the others' tasks wait until it is
// held, so that it surely has a task. Both the caller and a helper are held in turn; deadlines
// keep a broken team from hanging.
TEST(ThreadTeam, TheOthersTakeTheBlockOfAThreadHeldUp) {
    ThreadTeam team(4);
    constexpr int kTasks = 16;
    for (bool holdCaller : {true, false}) {
        SCOPED_TRACE(holdCaller ? "caller held" : "helper held");
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> held{false};
        std::atomic<int> done{0};
        std::atomic<bool> othersRan{true};
        TaskCounts counts(kTasks);
        team.run(kTasks, [&](int task) {
            const bool onCaller = std::this_thread::get_id() == caller;
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
            if (onCaller == holdCaller && !held.exchange(true)) {
                while (done.load() < kTasks - 1) {
                    if (Clock::now() > deadline) {
                        othersRan.store(false);
                        break;
                    }
                    std::this_thread::yield();
                }
            } else {
                while (!held.load() && Clock::now() < deadline) std::this_thread::yield();
            }
            counts(task);
            done.fetch_add(1);
        });
        EXPECT_TRUE(held.load());
        EXPECT_TRUE(othersRan.load());
        EXPECT_TRUE(counts.eachOnce());
    }
}

// A batch started inside a task runs on the task's thread; the team is lent to none of them.
TEST(ThreadTeam, BatchesInsideTasksRunOnTheTasksThread) {
    ThreadTeam team(3);
    std::atomic<bool> sameThread{true};
    std::atomic<bool> noneLent{true};
    TaskCounts inner(8 * 5);
    team.run(8, [&](int outer) {
        const std::thread::id id = std::this_thread::get_id();
        if (ThreadTeam::lent() != nullptr) noneLent.store(false);
        team.run(5, [&](int task) {
            if (std::this_thread::get_id() != id) sameThread.store(false);
            inner(outer * 5 + task);
        });
    });
    EXPECT_TRUE(sameThread.load());
    EXPECT_TRUE(noneLent.load());
    EXPECT_TRUE(inner.eachOnce());
}

// Threads sharing a team at once: one gets the helpers, the others run their batches alone,
// and every batch completes with each task once.
TEST(ThreadTeam, ConcurrentCallersEachCompleteTheirBatches) {
    ThreadTeam team(3);
    constexpr int kCallers = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&] {
            for (int repeat = 0; repeat < 200; ++repeat) {
                TaskCounts counts(17);
                team.run(17, counts);
                if (!counts.eachOnce()) failures.fetch_add(1);
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0);
}

// Whether the team's threads all join a batch: the tasks wait for one another until as many
// threads as the team has are inside. A team left serial meets the deadline instead.
bool allThreadsMeet(ThreadTeam& team) {
    std::atomic<int> inside{0};
    std::atomic<bool> allMet{true};
    team.run(team.size(), [&](int) {
        inside.fetch_add(1);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (inside.load() < team.size()) {
            if (Clock::now() > deadline) {
                allMet.store(false);
                return;
            }
            std::this_thread::yield();
        }
    });
    return allMet.load();
}

// A task that throws, on the caller or on a helper, ends the batch with its exception on the
// caller's side; run returns only when no thread is inside a task any more (the tasks' context
// lives in the caller's frame), the other tasks not yet started are skipped, and the next batch
// gets the whole team again.
TEST(ThreadTeam, AThrowingTaskIsForwardedToTheCallerAfterEveryOtherTaskHasLeft) {
    ThreadTeam team(4);
    constexpr int kTasks = 64;
    for (bool throwOnCaller : {true, false}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(::testing::Message() << (throwOnCaller ? "caller" : "helper") << " throws, round " << round);
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<int> inside{0};
            std::atomic<int> started{0};
            std::atomic<bool> thrown{false};
            std::atomic<int> insideWhenReturned{-1};
            try {
                team.run(kTasks, [&](int) {
                    inside.fetch_add(1);
                    started.fetch_add(1);
                    const bool onCaller = std::this_thread::get_id() == caller;
                    if (onCaller == throwOnCaller && !thrown.exchange(true)) {
                        inside.fetch_sub(1);
                        throw std::runtime_error("task failed");
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    inside.fetch_sub(1);
                });
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& error) {
                insideWhenReturned.store(inside.load());
                EXPECT_EQ(std::string(error.what()), "task failed");
            }
            EXPECT_EQ(insideWhenReturned.load(), 0);
            EXPECT_LT(started.load(), kTasks);
            EXPECT_TRUE(allThreadsMeet(team));
        }
    }
}

TEST(ThreadTeam, LendingIsScopedAndNests) {
    ThreadTeam first(2);
    ThreadTeam second(2);
    EXPECT_EQ(ThreadTeam::lent(), nullptr);
    {
        const ThreadTeam::Lend outer(&first);
        EXPECT_EQ(ThreadTeam::lent(), &first);
        {
            const ThreadTeam::Lend inner(&second);
            EXPECT_EQ(ThreadTeam::lent(), &second);
            std::thread([] { EXPECT_EQ(ThreadTeam::lent(), nullptr); }).join();
        }
        EXPECT_EQ(ThreadTeam::lent(), &first);
    }
    EXPECT_EQ(ThreadTeam::lent(), nullptr);
}

// Ranges cover every element once, in the same pieces on any team or none, and start on whole
// 64-byte lines of floats (an element-wise pass on two threads never shares a line).
TEST(ThreadTeam, RangesCoverEveryElementOnceInTheSamePiecesOnAnyTeam) {
    ThreadTeam teams[] = {ThreadTeam(1), ThreadTeam(2), ThreadTeam(4)};
    for (int count : {0, 1, 4095, 4096, 4097, 2 * 129 * 256, 2 * 256 * 256}) {
        SCOPED_TRACE(::testing::Message() << count << " elements");
        const auto piecesOn = [count](ThreadTeam* team) {
            const ThreadTeam::Lend lend(team);
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::vector<std::atomic<int>> endOfPieceAt(static_cast<std::size_t>(count) + 1);
            std::atomic<int> misaligned{0};
            detail::forEachElementRange(count, [&](int begin, int end) {
                if (begin % 16 != 0 || end <= begin) misaligned.fetch_add(1);
                for (int i = begin; i < end; ++i) runs[static_cast<std::size_t>(i)].fetch_add(1);
                endOfPieceAt[static_cast<std::size_t>(begin)].store(end);
            });
            EXPECT_EQ(misaligned.load(), 0);
            std::vector<int> pieces;
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "element " << i;
                if (endOfPieceAt[static_cast<std::size_t>(i)].load() != 0) pieces.push_back(i);
            }
            return pieces;
        };
        const std::vector<int> alone = piecesOn(nullptr);
        for (ThreadTeam& team : teams) EXPECT_EQ(piecesOn(&team), alone) << team.size() << " threads";
    }
}

TEST(ThreadTeam, TheProcesssTeamStaysWithinTheCores) {
    const int cores = ThreadTeam::availableCores();
    EXPECT_GE(cores, 1);
    EXPECT_GE(ThreadTeam::shared().size(), 1);
    EXPECT_LE(ThreadTeam::shared().size(), std::min(cores, ThreadTeam::kMaxThreads));
    EXPECT_EQ(&ThreadTeam::shared(), &ThreadTeam::shared());
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
