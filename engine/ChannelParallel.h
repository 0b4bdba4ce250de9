#pragma once

#include "engine/ThreadTeam.h"

namespace mq {
namespace ostrel {

/// Runs fn(c) once for every channel c below numChannels. Without multipleThreads every channel
/// runs on the calling thread. With it, several channels are spread over the process's thread
/// team; a single channel runs on the calling thread with the team lent to it, so that the
/// transforms inside split their passes over the team (on a machine of one or two cores there
/// is no team to split over). Each channel is processed by one thread, and no result depends on
/// how many threads there are.
template <typename Fn>
void forEachChannel(int numChannels, bool multipleThreads, Fn&& fn) {
    if (!multipleThreads) {
        for (int c = 0; c < numChannels; ++c) fn(c);
        return;
    }
    ThreadTeam& team = ThreadTeam::shared();
    if (numChannels == 1) {
        const ThreadTeam::Lend lend(team.size() > 2 ? &team : nullptr);
        fn(0);
        return;
    }
    team.run(numChannels, fn);
}

}  // namespace ostrel
}  // namespace mq
