/*
 * Builds and opens the authenticated frame around a datagram. Signing writes the header, copies
 * the datagram behind it and appends a tag over both; opening checks the form, picks the key by
 * the claimed role, recomputes the tag and hands out the content only on a match. Link and time
 * are carried but not compared with earlier ones here.
 */
#include "remote/SignedDatagram.h"

#include <chrono>

#include "remote/Sodium.h"

namespace mq {
namespace remote {

namespace {

constexpr uint8_t kSignedType = 0x20;
constexpr uint8_t kVersionMajor = 0x01;
constexpr uint8_t kVersionMinor = 0x00;
constexpr uint8_t kFromServiceBit = 0x80;
constexpr uint64_t kClockOriginSeconds = 1735689600;  // 2025-01-01 00:00:00 UTC
// The frame has six bytes for the time; at 100000 ticks a second they wrap after about 89 years.
constexpr uint64_t kTimeMask = (uint64_t{1} << 48) - 1;

void tagOf(const Key& key, const uint8_t* data, int size, uint8_t tag[crypto_auth_hmacsha256_BYTES]) {
    ensureSodium();
    crypto_auth_hmacsha256(tag, data, static_cast<unsigned long long>(size), key.data());
}

const std::optional<Key>& keyOf(const RemoteKeys& keys, KeyRole role) {
    return role == KeyRole::COMMAND ? keys.command : keys.watch;
}

}  // namespace

uint64_t signatureClockNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // The subtraction is signed so that a clock set before the origin gives a negative count,
    // which becomes 0 instead of a huge time. One second past the origin gives 100000.
    const long long ticks = micros / 10 - static_cast<long long>(kClockOriginSeconds * kSignatureTicksPerSecond);
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks) & kTimeMask;
}

int signDatagram(const Key& key, const SignedHeader& header, const uint8_t* inner, int innerSize, uint8_t* out) {
    out[0] = kSignedType;
    out[1] = kVersionMajor;
    out[2] = kVersionMinor;
    out[3] = static_cast<uint8_t>(static_cast<uint8_t>(header.role) | (header.fromService ? kFromServiceBit : 0));
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(header.link >> (24 - 8 * i));
    const uint64_t time = header.time & kTimeMask;
    for (int i = 0; i < 6; ++i) out[8 + i] = static_cast<uint8_t>(time >> (40 - 8 * i));
    // The header is already in place, so `inner` must not overlap the start of `out`.
    for (int i = 0; i < innerSize; ++i) out[kSignedHeaderBytes + i] = inner[i];
    const int signedBytes = kSignedHeaderBytes + innerSize;
    uint8_t tag[crypto_auth_hmacsha256_BYTES];
    tagOf(key, out, signedBytes, tag);
    for (int i = 0; i < kSignatureTagBytes; ++i) out[signedBytes + i] = tag[i];
    sodium_memzero(tag, sizeof tag);
    return signedBytes + kSignatureTagBytes;
}

SignedCheck openSigned(const RemoteKeys& keys, bool fromService, const uint8_t* data, int size, SignedHeader& header,
                       const uint8_t*& inner, int& innerSize) {
    if (size < 1 || data[0] != kSignedType) return SignedCheck::UNSIGNED;
    // A frame of exactly 30 bytes passes and carries an empty datagram.
    if (size < kSignedOverhead || data[1] != kVersionMajor || data[2] != kVersionMinor) return SignedCheck::MALFORMED;
    const bool sentByService = (data[3] & kFromServiceBit) != 0;
    const uint8_t role = static_cast<uint8_t>(data[3] & ~kFromServiceBit);
    if (sentByService != fromService || role > static_cast<uint8_t>(KeyRole::COMMAND)) return SignedCheck::MALFORMED;
    // Role and direction are stored before the tag is checked: after UNKNOWN_KEY or BAD_SIGNATURE
    // they are only what the sender claimed, and link, time and `inner` are left as they were.
    header.role = static_cast<KeyRole>(role);
    header.fromService = sentByService;
    const std::optional<Key>& key = keyOf(keys, header.role);
    if (!key) return SignedCheck::UNKNOWN_KEY;
    // For 38 bytes, the tag covers the first 22 and the inner datagram is 8 bytes long.
    const int signedBytes = size - kSignatureTagBytes;
    uint8_t tag[crypto_auth_hmacsha256_BYTES];
    tagOf(*key, data, signedBytes, tag);
    // sodium_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a tag was right.
    const bool matches = sodium_memcmp(tag, data + signedBytes, kSignatureTagBytes) == 0;
    sodium_memzero(tag, sizeof tag);
    if (!matches) return SignedCheck::BAD_SIGNATURE;
    header.link = 0;
    for (int i = 0; i < 4; ++i) header.link = (header.link << 8) | data[4 + i];
    header.time = 0;
    for (int i = 0; i < 6; ++i) header.time = (header.time << 8) | data[8 + i];
    inner = data + kSignedHeaderBytes;
    innerSize = signedBytes - kSignedHeaderBytes;
    return SignedCheck::SIGNED;
}

}  // namespace remote
}  // namespace mq
