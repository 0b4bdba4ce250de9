#pragma once

#include <omp.h>

namespace mq {
namespace ostrel {

/// Runs fn(c) for every channel c below numChannels inside one OpenMP region of numChannels
/// threads (one when multipleThreads is false). When the runtime grants a different number of
/// threads, the first thread handles every channel in turn, so each channel is processed
/// exactly once and by a single thread. The thread count is given to the region itself rather
/// than through omp_set_num_threads, which would change the caller's own OpenMP setting.
template <typename Fn>
void forEachChannel(int numChannels, bool multipleThreads, Fn&& fn) {
    const int requested = multipleThreads ? numChannels : 1;
#pragma omp parallel num_threads(requested)
    {
        const int running = omp_get_num_threads();
        const int thread = omp_get_thread_num();
        if (running == numChannels) {
            fn(thread);
        } else if (thread == 0) {
            for (int c = 0; c < numChannels; ++c) fn(c);
        }
    }
}

}  // namespace ostrel
}  // namespace mq
