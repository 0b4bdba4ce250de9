/*
 * Keeps a fixed table of subscription slots and a single commander's place. Slots are reused, not
 * added, and an entry ends by clearing its active flag while its other fields stay. The caller
 * passes the time in, and an expiry equal to it already counts as lapsed. Commands build up a byte
 * credit that challenges to the commander then spend.
 */
#include "remote/Receivers.h"

namespace mq {
namespace remote {

Receivers::Receivers(int maxSubscribers, std::chrono::milliseconds lifetime)
    : lifetime(lifetime), subscribers(static_cast<std::size_t>(maxSubscribers < 0 ? 0 : maxSubscribers)) {}

bool Receivers::subscribe(const asio::ip::udp::endpoint& from, uint32_t link, uint32_t object,
                          const ostrel::OstrelParamsMask& mask, KeyRole role, Clock::time_point now) {
    Receiver* slot = nullptr;
    // The whole table is searched for the stream's own slot before a free one is taken: with slot
    // 0 free and slot 1 its own, slot 1 is renewed and slot 0 stays free.
    for (Receiver& s : subscribers) {
        if (s.active && s.is(from, link, object)) {
            slot = &s;
            break;
        }
    }
    for (Receiver& s : subscribers) {
        if (slot != nullptr) break;
        if (!s.active || s.expiry <= now) slot = &s;
    }
    if (slot == nullptr) return false;
    slot->endpoint = from;
    slot->expiry = now + lifetime;
    slot->mask = mask;
    slot->role = role;
    slot->link = link;
    slot->object = object;
    slot->active = true;
    return true;
}

void Receivers::unsubscribe(const asio::ip::udp::endpoint& from, uint32_t link, uint32_t object, bool everyObject) {
    const auto ends = [&](const Receiver& r) {
        return r.active && r.ofStream(from, link) && (everyObject || r.object == object);
    };
    for (Receiver& s : subscribers) {
        if (ends(s)) s.active = false;
    }
    if (ends(commander_)) commander_.active = false;
}

void Receivers::commanded(const asio::ip::udp::endpoint& from, uint32_t link, uint32_t object,
                          const ostrel::OstrelParamsMask& mask, KeyRole role, uint64_t bytes, Clock::time_point now) {
    // Compared before the fields below are overwritten. The object plays no part, so a stream that
    // moves to another object keeps its credit.
    if (!commander_.ofStream(from, link)) {
        commanderCredit = 0;
        nextChallenge = now;
    }
    commander_.endpoint = from;
    commander_.expiry = now + lifetime;
    commander_.mask = mask;
    commander_.role = role;
    commander_.link = link;
    commander_.object = object;
    commander_.active = true;
    commanderCredit += bytes;
}

bool Receivers::commanderMayBeChallenged(uint64_t bytes, Clock::time_point now) const {
    return commanderCredit >= bytes && now >= nextChallenge;
}

void Receivers::challengedCommander(uint64_t bytes, Clock::time_point now, Clock::duration repeat) {
    // Call only after commanderMayBeChallenged() allowed the same `bytes`: the credit is unsigned
    // and would wrap. A credit of 20 pays for two challenges of 8 and leaves 4.
    commanderCredit -= bytes;
    nextChallenge = now + repeat;
}

bool Receivers::anyone(Clock::time_point now) const {
    bool live = commanderLive(now);
    for (const Receiver& s : subscribers) live = live || (s.active && s.expiry > now);
    return live;
}

int Receivers::subscriberCount() const {
    int count = 0;
    for (const Receiver& s : subscribers) count += s.active ? 1 : 0;
    return count;
}

}  // namespace remote
}  // namespace mq
