#pragma once

// Internal: which addresses have proved that they receive what the service sends them. An
// address that asks for records gets a challenge with a cookie instead, a keyed hash of its
// address and the time, which only a receiver at that address can echo back; until then it gets
// nothing but challenges, never larger than what it sent, and at most as many as its source's
// bucket allows. A proof holds for `lifetime`; past half of it the next datagram of the address
// draws a new challenge, so that a live receiver renews its proof without noticing.

#include <chrono>
#include <cstdint>
#include <vector>

#include <asio/ip/udp.hpp>

#include "remote/SubscriptionMessage.h"
#include "remote/TokenBucket.h"

namespace mq {
namespace remote {

class ReturnPath {
public:
    using Clock = std::chrono::steady_clock;

    /// Proofs hold for `lifetime`; each source may draw `perSourceRate` answers a second.
    ReturnPath(std::chrono::milliseconds lifetime, double perSourceRate);

    /// The cookie that `address` must echo.
    Cookie cookieFor(const asio::ip::udp::endpoint& address, Clock::time_point now) const;
    /// Takes a proof: true, and the address proven from now, when `cookie` is its cookie.
    bool acceptProof(const asio::ip::udp::endpoint& address, const Cookie& cookie, Clock::time_point now);
    bool proven(const asio::ip::udp::endpoint& address, Clock::time_point now) const;
    /// Whether a datagram from `address` should draw a challenge: not proven, or proven more
    /// than half a lifetime ago.
    bool wantsChallenge(const asio::ip::udp::endpoint& address, Clock::time_point now) const;
    /// One token of the bucket of the source address of `address` (its port aside).
    bool takeSourceToken(const asio::ip::udp::endpoint& address, Clock::time_point now);

private:
    struct Proof {
        asio::ip::udp::endpoint address;
        Clock::time_point at;
    };
    const Proof* find(const asio::ip::udp::endpoint& address) const;

    std::chrono::milliseconds lifetime;
    uint8_t secret[32];
    std::vector<Proof> proofs;
    std::vector<TokenBucket> sources;
};

}  // namespace remote
}  // namespace mq
