// Ostrel::decodeCommand on arbitrary bytes, checked against the message layout (result, outputs
// written and outputs left alone), then the same bytes through Orvalis::decodeAndExecuteCommand,
// whose result follows from the decoded identifier alone. A small frame after every message
// applies what was queued, so that the intake's validation of the decoded value runs too; the
// simple parameters are then checked to hold the accepted value or their previous one.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "facade/Orvalis.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/SaturatingTruncation.h"
#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace {

using mq::fuzz::loadLittleEndian32;
using mq::fuzz::truncated;
using mq::ostrel::Orvalis;
using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::video::Fourcc;
using mq::video::Frame;

constexpr int32_t kUntouchedParam = 0x5A5A5A5A;
constexpr int32_t kUntouchedCommand = -0x3C3C3C3C;
constexpr float kUntouchedValue = -7777.25f;

float floatAt(const uint8_t* bytes) {
    const uint32_t bits = loadLittleEndian32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int expectedResult(const uint8_t* data, std::size_t size) {
    if (size <= 10 || data[1] != 0x01 || data[2] != 0x04) return -1;
    if (data[0] == 0x00) return size == 19 ? 0 : -1;
    if (data[0] == 0x01) return size == 11 ? 1 : -1;
    return -1;
}

void checkDecode(const uint8_t* data, std::size_t size) {
    auto param = static_cast<OstrelParam>(kUntouchedParam);
    auto command = static_cast<OstrelCommand>(kUntouchedCommand);
    float v1 = kUntouchedValue, v2 = kUntouchedValue, v3 = kUntouchedValue;
    const int result = Ostrel::decodeCommand(data, static_cast<int>(size), param, command, v1, v2, v3);
    const int expected = expectedResult(data, size);
    FUZZ_CHECK(result == expected);

    const bool valuesCleared = size > 10 && data[1] == 0x01 && data[2] == 0x04;
    const auto id = static_cast<int32_t>(size > 10 ? loadLittleEndian32(data + 3) : 0);
    if (!valuesCleared) {
        FUZZ_CHECK(sameBits(v1, kUntouchedValue) && sameBits(v2, kUntouchedValue) && sameBits(v3, kUntouchedValue));
    } else if (result == 0) {
        FUZZ_CHECK(static_cast<int32_t>(command) == id);
        FUZZ_CHECK(sameBits(v1, floatAt(data + 7)) && sameBits(v2, floatAt(data + 11)) &&
                   sameBits(v3, floatAt(data + 15)));
    } else if (result == 1) {
        FUZZ_CHECK(static_cast<int32_t>(param) == id);
        FUZZ_CHECK(sameBits(v1, floatAt(data + 7)) && sameBits(v2, 0.0f) && sameBits(v3, 0.0f));
    } else {
        FUZZ_CHECK(sameBits(v1, 0.0f) && sameBits(v2, 0.0f) && sameBits(v3, 0.0f));
    }
    if (result != 0) FUZZ_CHECK(static_cast<int32_t>(command) == kUntouchedCommand);
    if (result != 1) FUZZ_CHECK(static_cast<int32_t>(param) == kUntouchedParam);
}

// The value a parameter shows after `n` (the truncated value) was applied to `previous`.
float expectedParam(int32_t id, int32_t n, float previous) {
    auto within = [&](int32_t lo, int32_t hi) { return n >= lo && n <= hi ? static_cast<float>(n) : previous; };
    switch (id) {
    case 1:
    case 2:
        return n == 128 || n == 256 ? static_cast<float>(n) : previous;
    case 3:
    case 4:
        return within(16, 128);
    case 5:
        return within(0, 2);
    case 6:
        return within(2, 1024);
    case 7:
        return within(1, 2048);
    case 8:
    case 9:
    case 10:
        return n != 0 ? 1.0f : 0.0f;
    case 11:
        return within(1, 3);
    default:
        return previous;
    }
}

struct Tracker {
    Tracker() : frame(4, 4, Fourcc::YUV3, 0, nullptr) {
        mq::ostrel::OstrelParams params;
        tracker.initOstrel(params);
        tracker.processFrame(frame);
    }
    Orvalis tracker;
    Frame frame;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 1u << 16) return 0;
    checkDecode(data, size);

    // One tracker for the whole run: constructing one per input would dominate the run time.
    static Tracker* shared = new Tracker();
    Orvalis& tracker = shared->tracker;

    const int kind = expectedResult(data, size);
    const int32_t id = kind >= 0 ? static_cast<int32_t>(loadLittleEndian32(data + 3)) : 0;
    const float previous = kind == 1 && id >= 1 && id <= 11 ? tracker.getParam(static_cast<OstrelParam>(id)) : 0.0f;

    const bool result = tracker.decodeAndExecuteCommand(data, static_cast<int>(size));
    if (kind == 0) {
        FUZZ_CHECK(result == (id >= 1 && id <= 15));
    } else if (kind == 1) {
        FUZZ_CHECK(result == (id >= 1 && id <= 11));
    } else {
        FUZZ_CHECK(!result);
    }

    FUZZ_CHECK(tracker.processFrame(shared->frame));
    if (kind == 1 && id >= 1 && id <= 11) {
        const int32_t n = truncated(floatAt(data + 7));
        FUZZ_CHECK(sameBits(tracker.getParam(static_cast<OstrelParam>(id)), expectedParam(id, n, previous)));
    }
    return 0;
}
