/*
 * Writes and reads the 8-byte datagrams of the subscription exchange: a 3-byte header, then five
 * bytes that hold either a field mask or a cookie. The encoders all start from writeHeader and
 * fill in the body where they have one; decodeSubscription reverses this and fills only the
 * outputs that belong to the type it finds.
 */
#include "remote/SubscriptionMessage.h"

#include "remote/RecordFields.h"

namespace mq {
namespace remote {

namespace {

constexpr uint8_t kSubscribeType = 0x10;
constexpr uint8_t kUnsubscribeType = 0x11;
constexpr uint8_t kChallengeType = 0x12;
constexpr uint8_t kProofType = 0x13;
constexpr uint8_t kVersionMajor = 0x01;
constexpr uint8_t kVersionMinor = 0x00;
constexpr int kMaskOffset = 3;

void writeHeader(uint8_t* data, uint8_t type) {
    data[0] = type;
    data[1] = kVersionMajor;
    data[2] = kVersionMinor;
    // The body must start at zero: encodeSubscribe only ORs bits into it, and a null mask leaves
    // it as it is here.
    for (int i = kMaskOffset; i < kSubscriptionBytes; ++i) data[i] = 0;
}

// The presence bits of a parameter record: field i at byte i / 8, most significant bit first.
uint8_t bitOf(int field) { return static_cast<uint8_t>(0x80u >> (field % 8)); }

}  // namespace

void encodeSubscribe(uint8_t* data, int& size, const ostrel::OstrelParamsMask* mask) {
    writeHeader(data, kSubscribeType);
    if (mask != nullptr) {
        for (int i = 0; i < kRecordFieldCount; ++i) {
            // Field 10 would go to byte 4 as 0x20. The five body bytes have room for 40 fields; a
            // larger kRecordFieldCount would write past the datagram.
            if (maskFlag(*mask, i)) data[kMaskOffset + i / 8] |= bitOf(i);
        }
    }
    size = kSubscriptionBytes;
}

void encodeUnsubscribe(uint8_t* data, int& size) {
    writeHeader(data, kUnsubscribeType);
    size = kSubscriptionBytes;
}

void encodeCookie(uint8_t* data, int& size, uint8_t type, const Cookie& cookie) {
    writeHeader(data, type);
    for (int i = 0; i < kCookieBytes; ++i) data[kMaskOffset + i] = cookie[static_cast<std::size_t>(i)];
    size = kSubscriptionBytes;
}

void encodeChallenge(uint8_t* data, int& size, const Cookie& cookie) { encodeCookie(data, size, kChallengeType, cookie); }

void encodeProof(uint8_t* data, int& size, const Cookie& cookie) { encodeCookie(data, size, kProofType, cookie); }

SubscriptionRequest decodeSubscription(const uint8_t* data, int size, ostrel::OstrelParamsMask& mask, bool& hasMask,
                                       Cookie* cookie) {
    // The size is tested first, so a short or empty datagram is never read.
    if (size != kSubscriptionBytes || data[1] != kVersionMajor || data[2] != kVersionMinor) {
        return SubscriptionRequest::NONE;
    }
    // The body of an unsubscribe is ignored, and `mask`, `hasMask` and `cookie` stay untouched.
    if (data[0] == kUnsubscribeType) return SubscriptionRequest::UNSUBSCRIBE;
    if (data[0] == kChallengeType || data[0] == kProofType) {
        if (cookie != nullptr) {
            for (int i = 0; i < kCookieBytes; ++i) (*cookie)[static_cast<std::size_t>(i)] = data[kMaskOffset + i];
        }
        return data[0] == kChallengeType ? SubscriptionRequest::CHALLENGE : SubscriptionRequest::PROOF;
    }
    if (data[0] != kSubscribeType) return SubscriptionRequest::NONE;
    // A body without any field bit is still a valid SUBSCRIBE: `hasMask` stays false and the
    // mask's record fields are all cleared, which is how a request for the service's own choice
    // arrives.
    hasMask = false;
    for (int i = 0; i < kRecordFieldCount; ++i) {
        const bool present = (data[kMaskOffset + i / 8] & bitOf(i)) != 0;
        maskFlag(mask, i) = present;
        hasMask = hasMask || present;
    }
    return SubscriptionRequest::SUBSCRIBE;
}

}  // namespace remote
}  // namespace mq
