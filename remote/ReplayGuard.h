#pragma once

// Internal: refuses a signed datagram that is stale or that repeats one already taken. Each
// stream (a key role and a link) must carry rising times; a stream not seen before is taken when
// its time lies within the window of now. The table is bounded: the stream heard from longest
// ago makes room, and no new stream may start at or below the times of the streams that did, so
// that making room never lets an old datagram in again.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "remote/RemoteKeys.h"

namespace mq {
namespace remote {

class ReplayGuard {
public:
    enum class Verdict { FRESH, STALE, REPLAYED };

    /// At most `streams` streams; times further than `window` ticks from now are stale.
    ReplayGuard(std::size_t streams, uint64_t window) : capacity(std::max<std::size_t>(1, streams)), window(window) {
        table.reserve(capacity);
    }

    /// Judges a datagram of stream (role, link) sent at `time`, the clock reading `now`; a FRESH
    /// one is recorded.
    Verdict check(KeyRole role, uint32_t link, uint64_t time, uint64_t now) {
        if (time + window < now || time > now + window) return Verdict::STALE;
        for (Stream& s : table) {
            if (s.role != role || s.link != link) continue;
            if (time <= s.last) return Verdict::REPLAYED;
            s.last = time;
            s.heard = ++clock;
            return Verdict::FRESH;
        }
        if (time <= floor) return Verdict::REPLAYED;
        if (table.size() == capacity) {
            auto oldest = std::min_element(table.begin(), table.end(),
                                           [](const Stream& a, const Stream& b) { return a.heard < b.heard; });
            floor = std::max(floor, oldest->last);
            *oldest = Stream{role, link, time, ++clock};
        } else {
            table.push_back(Stream{role, link, time, ++clock});
        }
        return Verdict::FRESH;
    }

private:
    struct Stream {
        KeyRole role;
        uint32_t link;
        uint64_t last;
        uint64_t heard;
    };
    std::size_t capacity;
    uint64_t window;
    uint64_t floor{0};
    uint64_t clock{0};
    std::vector<Stream> table;
};

}  // namespace remote
}  // namespace mq
