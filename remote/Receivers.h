#pragma once

// Internal: who receives a control port's records, and in which order. The subscribers hold
// a slot each (at most maxSubscribers, a slot per stream and object) until their subscription
// lapses or they unsubscribe; the sender of the last command receives records too, first of
// all, for a lifetime after its command. No socket: the service asks which receivers are due
// and sends to them itself.

#include <chrono>
#include <cstdint>
#include <vector>

#include <asio/ip/udp.hpp>

#include "ostrel/OstrelParams.h"
#include "remote/RemoteKeys.h"

namespace mq {
namespace remote {

struct Receiver {
    using Clock = std::chrono::steady_clock;

    asio::ip::udp::endpoint endpoint;
    Clock::time_point expiry;
    ostrel::OstrelParamsMask mask;
    KeyRole role{KeyRole::COMMAND};
    uint32_t link{0};
    /// The object of a tracker set whose records it receives; 0 for a single tracker.
    uint32_t object{0};
    bool active{false};

    bool ofStream(const asio::ip::udp::endpoint& e, uint32_t l) const { return endpoint == e && link == l; }
    bool is(const asio::ip::udp::endpoint& e, uint32_t l, uint32_t o) const { return ofStream(e, l) && object == o; }
};

class Receivers {
public:
    using Clock = std::chrono::steady_clock;

    Receivers(int maxSubscribers, std::chrono::milliseconds lifetime);

    /// Subscribes, or renews the subscription of, the stream `link` from `from` to `object`'s
    /// records with the fields of `mask`; false when every slot is held by a live subscription.
    bool subscribe(const asio::ip::udp::endpoint& from, uint32_t link, uint32_t object,
                   const ostrel::OstrelParamsMask& mask, KeyRole role, Clock::time_point now);
    /// Ends the stream's subscription to `object` and its records as the commander of `object`;
    /// of every object when `everyObject`.
    void unsubscribe(const asio::ip::udp::endpoint& from, uint32_t link, uint32_t object, bool everyObject);

    /// The sender of a command to `object` takes the commander's place, or renews it. The
    /// `bytes` it sent add to what challenges to it may spend; a new stream starts from none.
    void commanded(const asio::ip::udp::endpoint& from, uint32_t link, uint32_t object,
                   const ostrel::OstrelParamsMask& mask, KeyRole role, uint64_t bytes, Clock::time_point now);
    const Receiver& commander() const { return commander_; }
    bool commanderLive(Clock::time_point now) const { return commander_.active && commander_.expiry > now; }
    /// Whether a challenge of `bytes` may go to the commander now: it has sent that many not yet
    /// spent, and the last went `repeat` ago. challengedCommander() spends them.
    bool commanderMayBeChallenged(uint64_t bytes, Clock::time_point now) const;
    void challengedCommander(uint64_t bytes, Clock::time_point now, Clock::duration repeat);

    /// Whether any receiver's time has not run out.
    bool anyone(Clock::time_point now) const;

    /// Calls `deliver(receiver)` for every receiver due a record, the commander first (as the
    /// subscriber it also is, with that subscription's fields, when it subscribed to its
    /// object's records: one record each, not two). A receiver whose time ran out ends.
    template <class Deliver>
    void forEachDue(Clock::time_point now, Deliver&& deliver) {
        Receiver* first = &commander_;
        for (Receiver& s : subscribers) {
            if (commander_.active && s.active && s.expiry > now &&
                s.is(commander_.endpoint, commander_.link, commander_.object))
                first = &s;
        }
        if (due(*first, now)) deliver(static_cast<const Receiver&>(*first));
        for (Receiver& s : subscribers) {
            if (&s != first && due(s, now)) deliver(static_cast<const Receiver&>(s));
        }
    }

    /// Active subscription slots (the commander aside), lapsed ones included until reused.
    int subscriberCount() const;
    int capacity() const { return static_cast<int>(subscribers.size()); }

private:
    static bool due(Receiver& receiver, Clock::time_point now) {
        if (!receiver.active) return false;
        if (receiver.expiry <= now) {
            receiver.active = false;
            return false;
        }
        return true;
    }

    std::chrono::milliseconds lifetime;
    std::vector<Receiver> subscribers;
    Receiver commander_;
    // Bytes the commander sent not yet spent on challenges, and when the next may go:
    // challenges repeated until it proves itself never add up to more than it sent.
    uint64_t commanderCredit{0};
    Clock::time_point nextChallenge{};
};

}  // namespace remote
}  // namespace mq
