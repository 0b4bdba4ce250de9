#pragma once

#include "engine/support/ThreadTeam.h"

namespace mq {
namespace ostrel {

/// Runs fn(c) once for every channel c below numChannels. Without multipleThreads every channel
/// runs on the calling thread. With it, several channels are spread over a thread team: the one
/// lent to the calling thread, or else the process's. A single channel runs on the calling
/// thread with the team lent to it, so that the transforms inside split their passes over the
/// team; the process's team is not lent on a machine of one or two cores, where splitting a
/// channel gains nothing. Each channel is processed by one thread, and no result depends on how
/// many threads there are.
template <typename Fn>
void forEachChannel(int numChannels, bool multipleThreads, Fn&& fn) {
    if (!multipleThreads) {
        for (int c = 0; c < numChannels; ++c) fn(c);
        return;
    }
    ThreadTeam* const lent = ThreadTeam::lent();
    ThreadTeam& team = lent != nullptr ? *lent : ThreadTeam::shared();
    if (numChannels == 1) {
        const ThreadTeam::Lend lend(lent != nullptr || team.size() > 2 ? &team : nullptr);
        fn(0);
        return;
    }
    team.run(numChannels, fn);
}

}  // namespace ostrel
}  // namespace mq
