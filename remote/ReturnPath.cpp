#include "remote/ReturnPath.h"

#include <algorithm>
#include <cstring>

#include "remote/Sodium.h"

namespace mq {
namespace remote {

namespace {

using asio::ip::udp;

// Enough proven addresses for every subscriber and commander of a busy port; beyond it the one
// proven longest ago is forgotten and proves itself again.
constexpr std::size_t kProofs = 64;
// Source buckets, chosen by a keyed hash of the address so that a sender cannot aim at another's.
constexpr std::size_t kSourceBuckets = 256;
constexpr double kSourceBurstSeconds = 1.0;

// Address bytes and port, the same for an IPv4 address and its IPv6-mapped form.
std::size_t addressBytes(const udp::endpoint& address, uint8_t out[18], bool withPort) {
    asio::ip::address_v6 v6 = address.address().is_v4()
                                  ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.address().to_v4())
                                  : address.address().to_v6();
    const auto bytes = v6.to_bytes();
    std::memcpy(out, bytes.data(), 16);
    if (!withPort) return 16;
    out[16] = static_cast<uint8_t>(address.port() >> 8);
    out[17] = static_cast<uint8_t>(address.port());
    return 18;
}

}  // namespace

ReturnPath::ReturnPath(std::chrono::milliseconds lifetime, double perSourceRate) : lifetime(lifetime) {
    ensureSodium();
    randombytes_buf(secret, sizeof secret);
    proofs.reserve(kProofs);
    sources.assign(kSourceBuckets, TokenBucket(perSourceRate, kSourceBurstSeconds));
}

Cookie ReturnPath::cookieFor(const udp::endpoint& address, Clock::time_point now) const {
    // The cookie changes every half lifetime and the last two are taken: a challenge is good
    // for at least half a lifetime.
    const auto half = std::max<long long>(1, lifetime.count() / 2);
    const long long epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() / half;
    uint8_t message[26];
    for (int i = 0; i < 8; ++i) message[i] = static_cast<uint8_t>(static_cast<unsigned long long>(epoch) >> (56 - 8 * i));
    addressBytes(address, message + 8, true);
    uint8_t tag[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(tag, message, sizeof message, secret);
    Cookie cookie{};
    std::memcpy(cookie.data(), tag, cookie.size());
    return cookie;
}

bool ReturnPath::acceptProof(const udp::endpoint& address, const Cookie& cookie, Clock::time_point now) {
    const auto half = std::chrono::milliseconds(std::max<long long>(1, lifetime.count() / 2));
    const Cookie current = cookieFor(address, now);
    const Cookie previous = cookieFor(address, now - half);
    const bool matches = sodium_memcmp(current.data(), cookie.data(), cookie.size()) == 0 ||
                         sodium_memcmp(previous.data(), cookie.data(), cookie.size()) == 0;
    if (!matches) return false;
    for (Proof& p : proofs) {
        if (p.address == address) {
            p.at = now;
            return true;
        }
    }
    if (proofs.size() < kProofs) {
        proofs.push_back({address, now});
    } else {
        *std::min_element(proofs.begin(), proofs.end(), [](const Proof& a, const Proof& b) { return a.at < b.at; }) =
            Proof{address, now};
    }
    return true;
}

const ReturnPath::Proof* ReturnPath::find(const udp::endpoint& address) const {
    for (const Proof& p : proofs) {
        if (p.address == address) return &p;
    }
    return nullptr;
}

bool ReturnPath::proven(const udp::endpoint& address, Clock::time_point now) const {
    const Proof* p = find(address);
    return p != nullptr && now - p->at < lifetime;
}

bool ReturnPath::wantsChallenge(const udp::endpoint& address, Clock::time_point now) const {
    const Proof* p = find(address);
    return p == nullptr || now - p->at >= lifetime / 2;
}

bool ReturnPath::takeSourceToken(const udp::endpoint& address, Clock::time_point now) {
    uint8_t bytes[18];
    const std::size_t size = addressBytes(address, bytes, false);
    uint8_t hash[crypto_shorthash_BYTES];
    crypto_shorthash(hash, bytes, size, secret + crypto_shorthash_KEYBYTES);
    uint64_t index = 0;
    for (int i = 0; i < 8; ++i) index = (index << 8) | hash[i];
    return sources[index % kSourceBuckets].take(now);
}

}  // namespace remote
}  // namespace mq
