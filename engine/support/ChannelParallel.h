#pragma once

#include "engine/support/ThreadTeam.h"

namespace mq {
namespace ostrel {

/// The team that a frame's single-channel work splits over: the one lent to the calling thread,
/// or with multipleThreads the process's, except on a machine of one or two cores, where
/// splitting gains nothing; null for the calling thread alone.
inline ThreadTeam* frameTeam(bool multipleThreads) {
    if (ThreadTeam* lent = ThreadTeam::lent()) return lent;
    if (!multipleThreads) return nullptr;
    ThreadTeam& team = ThreadTeam::shared();
    return team.size() > 2 ? &team : nullptr;
}

/// Runs fn(c) once for every channel c below numChannels. Without multipleThreads every channel
/// runs on the calling thread. With it, several channels are spread over a thread team: the one
/// lent to the calling thread, or else the process's. A single channel runs on the calling
/// thread with the frame's team (frameTeam) lent to it, so that the transforms and passes inside
/// split their work over it. Each channel is processed by one thread, and no result depends on
/// how many threads there are.
template <typename Fn>
void forEachChannel(int numChannels, bool multipleThreads, Fn&& fn) {
    if (!multipleThreads) {
        for (int c = 0; c < numChannels; ++c) fn(c);
        return;
    }
    if (numChannels == 1) {
        const ThreadTeam::Lend lend(frameTeam(true));
        fn(0);
        return;
    }
    ThreadTeam* const lent = ThreadTeam::lent();
    (lent != nullptr ? *lent : ThreadTeam::shared()).run(numChannels, fn);
}

}  // namespace ostrel
}  // namespace mq
