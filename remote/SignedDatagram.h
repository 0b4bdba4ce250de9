#pragma once

// The frame that an authenticated control port puts around every datagram, in both directions:
//
//   0x20 0x01 0x00 ROLE LINK(4) TIME(6) | the datagram, unchanged | TAG(16)
//
// ROLE is the key's role (0 watch, 1 command), with 0x80 added on datagrams from the service.
// LINK tells one sender's stream from another's; TIME counts 10 microseconds since 2025-01-01
// UTC and rises from datagram to datagram of one stream. TAG is HMAC-SHA256, with the role's key,
// of everything before it, cut to 16 bytes. Integers are big-endian.

#include <cstdint>

#include "remote/RemoteKeys.h"

namespace mq {
namespace remote {

constexpr int kSignedHeaderBytes = 14;
constexpr int kSignatureTagBytes = 16;
/// Bytes the frame adds to a datagram.
constexpr int kSignedOverhead = kSignedHeaderBytes + kSignatureTagBytes;
/// Ticks of the signature clock in a second.
constexpr uint64_t kSignatureTicksPerSecond = 100000;

struct SignedHeader {
    KeyRole role{KeyRole::WATCH};
    bool fromService{false};
    uint32_t link{0};
    uint64_t time{0};
};

/// What openSigned found.
enum class SignedCheck {
    SIGNED,         ///< the tag matches: `inner` is the datagram
    UNSIGNED,       ///< not framed at all
    MALFORMED,      ///< framed, but too short, of another version or direction, or of unknown role
    UNKNOWN_KEY,    ///< signed with a role the keys do not hold
    BAD_SIGNATURE,  ///< the tag does not match
};

/// The signature clock now: 10-microsecond ticks of the system clock since 2025-01-01 UTC.
uint64_t signatureClockNow();

/// Frames `inner` (innerSize bytes) into `out`, which holds innerSize + kSignedOverhead bytes;
/// returns the framed size.
int signDatagram(const Key& key, const SignedHeader& header, const uint8_t* inner, int innerSize, uint8_t* out);

/// Reads a framed datagram: SIGNED when its tag matches the key of its role in `keys` and it
/// comes from the side `fromService` names; `inner` then points into `data`.
SignedCheck openSigned(const RemoteKeys& keys, bool fromService, const uint8_t* data, int size, SignedHeader& header,
                       const uint8_t*& inner, int& innerSize);

}  // namespace remote
}  // namespace mq
