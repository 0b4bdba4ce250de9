// The object frame and the refusal of a control port that serves a tracker set, on arbitrary
// bytes: what openObjectFrame and decodeObjectRefusal read is what the layout says, framing what
// was read gives the bytes back, and the datagram within is read by the same decoders as an
// unframed one, which never take a frame for a message.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/ObjectFrame.h"
#include "remote/SubscriptionMessage.h"

namespace {

uint32_t bigEndian(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
           static_cast<uint32_t>(data[2]) << 8 | data[3];
}

bool headerOf(const uint8_t* data, std::size_t size, uint8_t type) {
    return size >= 7 && data[0] == type && data[1] == 0x01 && data[2] == 0x00;
}

// A datagram within a frame, read as the service reads it: a subscription datagram, a
// tracker message or nothing, and never another frame's header taken for either.
void readInner(const uint8_t* data, int size) {
    mq::ostrel::OstrelParamsMask mask;
    bool hasMask = false;
    mq::remote::Cookie cookie{};
    const mq::remote::SubscriptionRequest request = mq::remote::decodeSubscription(data, size, mask, hasMask, &cookie);
    mq::ostrel::OstrelParam param{};
    mq::ostrel::OstrelCommand command{};
    float v1 = 0.0f;
    float v2 = 0.0f;
    float v3 = 0.0f;
    const int kind = mq::ostrel::Ostrel::decodeCommand(data, size, param, command, v1, v2, v3);
    FUZZ_CHECK(request == mq::remote::SubscriptionRequest::NONE || kind < 0);
    if (size > 0 && (data[0] == 0x30 || data[0] == 0x31)) {
        FUZZ_CHECK(request == mq::remote::SubscriptionRequest::NONE && kind < 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const int length = static_cast<int>(size);
    uint32_t object = 0;
    const uint8_t* inner = nullptr;
    int innerSize = -1;
    const bool framed = mq::remote::openObjectFrame(data, length, object, inner, innerSize);
    FUZZ_CHECK(framed == headerOf(data, size, 0x30));
    if (framed) {
        FUZZ_CHECK(object == bigEndian(data + 3));
        FUZZ_CHECK(inner == data + mq::remote::kObjectFrameBytes && innerSize == length - mq::remote::kObjectFrameBytes);
        std::vector<uint8_t> again(size);
        FUZZ_CHECK(mq::remote::frameForObject(object, inner, innerSize, again.data()) == length);
        FUZZ_CHECK(std::memcmp(again.data(), data, size) == 0);
        readInner(inner, innerSize);
    }

    uint32_t refused = 0xDEADBEEFu;
    const mq::remote::ObjectRefusal reason = mq::remote::decodeObjectRefusal(data, length, refused);
    const bool isRefusal = size == 8 && headerOf(data, size, 0x31) && data[7] >= 1 && data[7] <= 3;
    FUZZ_CHECK((reason != mq::remote::ObjectRefusal::NONE) == isRefusal);
    if (!isRefusal) {
        FUZZ_CHECK(refused == 0xDEADBEEFu);
        return 0;
    }
    FUZZ_CHECK(refused == bigEndian(data + 3) && static_cast<uint8_t>(reason) == data[7]);
    FUZZ_CHECK(!mq::remote::describeObjectRefusal(reason, refused).empty());
    uint8_t encoded[mq::remote::kObjectRefusalBytes];
    int encodedSize = 0;
    mq::remote::encodeObjectRefusal(encoded, encodedSize, refused, reason);
    FUZZ_CHECK(encodedSize == 8 && std::memcmp(encoded, data, 8) == 0);
    return 0;
}
