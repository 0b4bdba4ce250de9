#pragma once

// The remote-control service's own datagrams: a watcher asks for the parameter records of a
// tracker, or stops them; the service asks an address to prove that it receives (a challenge
// with a cookie), and the address answers with the cookie (a proof). They share the 3-byte header
// shape of the tracker's messages but use type bytes the tracker never sends
// (docs/remote-control.md).

#include <array>
#include <cstdint>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace remote {

/// Length of a subscription datagram.
constexpr int kSubscriptionBytes = 8;

/// Bytes of the cookie of a challenge and its proof.
constexpr int kCookieBytes = 5;
using Cookie = std::array<uint8_t, kCookieBytes>;

/// What a datagram asks of the service (or, for CHALLENGE, of a client).
enum class SubscriptionRequest { NONE, SUBSCRIBE, UNSUBSCRIBE, CHALLENGE, PROOF };

/// Writes the 8-byte subscribe datagram asking for the fields `mask` selects, or for the
/// service's own choice when `mask` is null or selects nothing; the caller provides 8 bytes.
void encodeSubscribe(uint8_t* data, int& size, const ostrel::OstrelParamsMask* mask = nullptr);
/// Writes the 8-byte unsubscribe datagram; the caller provides 8 bytes.
void encodeUnsubscribe(uint8_t* data, int& size);
/// Writes the 8-byte challenge datagram carrying `cookie`; the caller provides 8 bytes.
void encodeChallenge(uint8_t* data, int& size, const Cookie& cookie);
/// Writes the 8-byte proof datagram that answers a challenge with its cookie.
void encodeProof(uint8_t* data, int& size, const Cookie& cookie);
/// Reads a subscription datagram. NONE unless `size` is 8 and type and version match; for
/// SUBSCRIBE, `hasMask` tells whether `mask` now holds the fields the watcher asked for; for
/// CHALLENGE and PROOF, `cookie` (when given) receives the cookie.
SubscriptionRequest decodeSubscription(const uint8_t* data, int size, ostrel::OstrelParamsMask& mask, bool& hasMask,
                                       Cookie* cookie = nullptr);

}  // namespace remote
}  // namespace mq
