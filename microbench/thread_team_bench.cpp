// What one batch of the thread team costs: with tasks that do nothing (the round trip from the
// caller's publishing the batch to its seeing every task done), and with tasks of a few
// microseconds shaped like a transform pass's tiles, whose last tile may be a short one.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "engine/support/AlignedBuffer.h"
#include "engine/support/ThreadTeam.h"

namespace mq {
namespace ostrel {
namespace {

// As many tasks as a pass of a frame has tiles: 16 row tiles, 5 or 9 column tiles (the last one
// column wide), 17 or 32 element ranges of a spectrum.
void teamBatch(benchmark::State& state) {
    ThreadTeam team(static_cast<int>(state.range(0)));
    const int tasks = static_cast<int>(state.range(1));
    std::vector<int> done(static_cast<std::size_t>(tasks));
    for (auto _ : state) {
        team.run(tasks, [&](int task) { done[static_cast<std::size_t>(task)] += 1; });
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(done.data());
}
BENCHMARK(teamBatch)
    ->ArgNames({"threads", "tasks"})
    ->Args({2, 16})
    ->Args({4, 16})
    ->Args({4, 4})
    ->Args({4, 5})
    ->Args({4, 9})
    ->Args({4, 17})
    ->Args({4, 32})
    ->Unit(benchmark::kMicrosecond);

// Every task scales its own slice of a buffer a number of times; with `short last` the last task
// has a single row of the others' 32, as the single column after a transform's column tiles.
// threads:1 is the same work on the calling thread alone.
void teamBatchOfWork(benchmark::State& state) {
    constexpr std::size_t kSlice = 32 * 64;
    constexpr int kSweeps = 8;
    ThreadTeam team(static_cast<int>(state.range(0)));
    const int tasks = static_cast<int>(state.range(1));
    const bool shortLast = state.range(2) != 0;
    AlignedBuffer<float> data(kSlice * static_cast<std::size_t>(tasks));
    for (std::size_t i = 0; i < kSlice * static_cast<std::size_t>(tasks); ++i) data[i] = 1.0f;
    for (auto _ : state) {
        team.run(tasks, [&](int task) {
            float* slice = data.get() + kSlice * static_cast<std::size_t>(task);
            const std::size_t length = shortLast && task == tasks - 1 ? kSlice / 32 : kSlice;
            for (int sweep = 0; sweep < kSweeps; ++sweep) {
                for (std::size_t i = 0; i < length; ++i) slice[i] = slice[i] * 0.999f + 0.001f;
            }
        });
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(data.get());
}
BENCHMARK(teamBatchOfWork)
    ->ArgNames({"threads", "tasks", "short last"})
    ->Args({1, 16, 0})
    ->Args({4, 16, 0})
    ->Args({1, 5, 1})
    ->Args({4, 5, 1})
    ->Args({1, 9, 1})
    ->Args({4, 9, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ostrel
}  // namespace mq
