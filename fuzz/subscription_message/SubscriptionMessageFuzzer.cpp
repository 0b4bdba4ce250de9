// decodeSubscription on arbitrary bytes, checked against the datagram layout: what it reads
// (request, mask, cookie), that encoding what it read gives the bytes back, and that the
// tracker's own messages are never taken for one. A proof built from the bytes never proves an
// address to the return-path check, which only its own cookie does.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <asio/ip/udp.hpp>

#include "fuzz/FuzzCheck.h"
#include "ostrel/OstrelParams.h"
#include "remote/RecordFields.h"
#include "remote/ReturnPath.h"
#include "remote/SubscriptionMessage.h"

namespace {

using mq::remote::Cookie;
using mq::remote::SubscriptionRequest;

SubscriptionRequest expected(const uint8_t* data, std::size_t size) {
    if (size != 8 || data[1] != 0x01 || data[2] != 0x00) return SubscriptionRequest::NONE;
    switch (data[0]) {
        case 0x10: return SubscriptionRequest::SUBSCRIBE;
        case 0x11: return SubscriptionRequest::UNSUBSCRIBE;
        case 0x12: return SubscriptionRequest::CHALLENGE;
        case 0x13: return SubscriptionRequest::PROOF;
        default: return SubscriptionRequest::NONE;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    mq::ostrel::OstrelParamsMask mask;
    bool hasMask = false;
    Cookie cookie{};
    const SubscriptionRequest request =
        mq::remote::decodeSubscription(data, static_cast<int>(size), mask, hasMask, &cookie);
    FUZZ_CHECK(request == expected(data, size));

    uint8_t again[8];
    int againSize = 0;
    switch (request) {
        case SubscriptionRequest::NONE:
            return 0;
        case SubscriptionRequest::SUBSCRIBE: {
            // Field i is bit 7 - i % 8 of byte 3 + i / 8; the six bits past field 33 are ignored.
            bool any = false;
            for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) {
                const bool bit = (data[3 + i / 8] & (0x80u >> (i % 8))) != 0;
                FUZZ_CHECK(mq::remote::maskFlag(mask, i) == bit);
                any = any || bit;
            }
            FUZZ_CHECK(hasMask == any);
            mq::remote::encodeSubscribe(again, againSize, &mask);
            FUZZ_CHECK(againSize == 8 && std::memcmp(again, data, 7) == 0 && again[7] == (data[7] & 0xC0));
            return 0;
        }
        case SubscriptionRequest::UNSUBSCRIBE:
            return 0;
        case SubscriptionRequest::CHALLENGE:
        case SubscriptionRequest::PROOF: {
            FUZZ_CHECK(std::memcmp(cookie.data(), data + 3, cookie.size()) == 0);
            if (request == SubscriptionRequest::CHALLENGE) {
                mq::remote::encodeChallenge(again, againSize, cookie);
            } else {
                mq::remote::encodeProof(again, againSize, cookie);
            }
            FUZZ_CHECK(againSize == 8 && std::memcmp(again, data, 8) == 0);
            break;
        }
    }

    // The cookie of the input as the proof of an address: refused, unless it is that address's
    // own (a 1 in 2^40 chance the fuzzer will not meet), and then the address is proven.
    static mq::remote::ReturnPath path(std::chrono::milliseconds(5000), 50.0);
    const auto now = mq::remote::ReturnPath::Clock::now();
    const asio::ip::udp::endpoint address(asio::ip::address_v4(static_cast<asio::ip::address_v4::uint_type>(
                                              data[3] << 24 | data[4] << 16 | data[5] << 8 | data[6])),
                                          static_cast<unsigned short>(data[7] << 8 | data[0]));
    const bool own = path.cookieFor(address, now) == cookie;
    FUZZ_CHECK(path.acceptProof(address, cookie, now) == own || path.cookieFor(address, now - std::chrono::milliseconds(2500)) == cookie);
    FUZZ_CHECK(path.proven(address, now) == (own || path.cookieFor(address, now - std::chrono::milliseconds(2500)) == cookie));
    return 0;
}
