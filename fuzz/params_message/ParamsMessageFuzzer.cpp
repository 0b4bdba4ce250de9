// OstrelParams::decode on arbitrary bytes, checked field by field against the message layout:
// a refused header changes nothing; otherwise every field before the first one that does not
// fit is either taken from the message or zeroed, and every later field keeps its value. An
// accepted message whose booleans are 0 or 1 re-encodes to the same bytes, under the mask of
// its presence bits and, for a full message, without a mask.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "ostrel/OstrelParams.h"

namespace {

using mq::ostrel::OstrelParams;
using mq::ostrel::OstrelParamsMask;

constexpr std::size_t kFields = 34;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kFullBytes = mq::ostrel::kRecordMessageSize;
constexpr std::array<std::size_t, 3> kBooleanFields = {25, 26, 27};  // zero-based field numbers

std::size_t widthOf(std::size_t field) {
    for (std::size_t b : kBooleanFields) {
        if (b == field) return 1;
    }
    return 4;
}

std::size_t fullOffsetOf(std::size_t field) {
    std::size_t offset = kHeaderBytes;
    for (std::size_t i = 0; i < field; ++i) offset += widthOf(i);
    return offset;
}

bool present(const uint8_t* header, std::size_t field) {
    return (header[3 + field / 8] & (0x80u >> (field % 8))) != 0;
}

// Distinct non-zero values, so that a field that should have been zeroed or kept is noticed.
OstrelParams sentinelRecord() {
    OstrelParams p;
    p.mode = 0xA1A2A3A4u;
    p.rectX = -2;
    p.rectY = 3;
    p.rectWidth = -4;
    p.rectHeight = 5;
    p.objectX = -6;
    p.objectY = 7;
    p.objectWidth = -8;
    p.objectHeight = 9;
    p.lostModeFrameCounter = -10;
    p.frameCounter = 11;
    p.frameWidth = -12;
    p.frameHeight = 13;
    p.searchWindowWidth = -14;
    p.searchWindowHeight = 15;
    p.searchWindowX = -16;
    p.searchWindowY = 17;
    p.lostModeOption = -18;
    p.frameBufferSize = 19;
    p.maxFramesInLostMode = -20;
    p.trackingBufferIndex = 21;
    p.frameBufferIndex = -22;
    p.velX = 23.5f;
    p.velY = -24.5f;
    p.correlation = 25.5f;
    p.rectAutoSize = true;
    p.rectAutoPosition = true;
    p.multipleThreads = true;
    p.numChannels = -29;
    p.reservedParam = 30;
    p.processingTimeMks = -31;
    p.custom1 = 32.5f;
    p.custom2 = -33.5f;
    p.custom3 = 34.5f;
    return p;
}

OstrelParamsMask maskOf(const uint8_t* header) {
    OstrelParamsMask m;
    std::size_t i = 0;
    for (bool* flag : {&m.mode, &m.rectX, &m.rectY, &m.rectWidth, &m.rectHeight, &m.objectX, &m.objectY,
                       &m.objectWidth, &m.objectHeight, &m.lostModeFrameCounter, &m.frameCounter, &m.frameWidth,
                       &m.frameHeight, &m.searchWindowWidth, &m.searchWindowHeight, &m.searchWindowX,
                       &m.searchWindowY, &m.lostModeOption, &m.frameBufferSize, &m.maxFramesInLostMode,
                       &m.trackingBufferIndex, &m.frameBufferIndex, &m.velX, &m.velY, &m.correlation,
                       &m.rectAutoSize, &m.rectAutoPosition, &m.multipleThreads, &m.numChannels, &m.reservedParam,
                       &m.processingTimeMks, &m.custom1, &m.custom2, &m.custom3}) {
        *flag = present(header, i++);
    }
    FUZZ_CHECK(i == kFields);
    return m;
}

// The record's bytes in the full layout; encode is the observer of the record's state.
std::array<uint8_t, kFullBytes> fullBytes(const OstrelParams& p) {
    std::array<uint8_t, kFullBytes> out{};
    int size = 0;
    FUZZ_CHECK(p.encode(out.data(), static_cast<int>(out.size()), size, nullptr));
    FUZZ_CHECK(size == static_cast<int>(kFullBytes));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 1u << 20) return 0;

    OstrelParams record = sentinelRecord();
    const std::array<uint8_t, kFullBytes> before = fullBytes(record);
    const bool accepted = record.decode(data, static_cast<int>(size));
    const std::array<uint8_t, kFullBytes> after = fullBytes(record);

    if (size < kHeaderBytes || data[0] != 0x02 || data[1] != 0x01 || data[2] != 0x04) {
        FUZZ_CHECK(!accepted);
        FUZZ_CHECK(after == before);
        return 0;
    }

    // Walk the message as its layout says; `stop` is the first present field that does not fit.
    std::size_t position = kHeaderBytes;
    std::size_t stop = kFields;
    for (std::size_t i = 0; i < kFields; ++i) {
        const std::size_t width = widthOf(i);
        const std::size_t at = fullOffsetOf(i);
        if (stop == kFields && present(data, i) && position + width > size) stop = i;
        if (i >= stop) {
            FUZZ_CHECK(std::memcmp(after.data() + at, before.data() + at, width) == 0);
        } else if (!present(data, i)) {
            for (std::size_t k = 0; k < width; ++k) FUZZ_CHECK(after[at + k] == 0);
        } else if (width == 1) {
            FUZZ_CHECK(after[at] == (data[position] != 0 ? 1 : 0));
            position += width;
        } else {
            FUZZ_CHECK(std::memcmp(after.data() + at, data + position, width) == 0);
            position += width;
        }
    }
    FUZZ_CHECK(accepted == (stop == kFields));
    if (!accepted) return 0;

    bool booleansAreBits = true;
    std::size_t offset = kHeaderBytes;
    for (std::size_t i = 0; i < kFields; ++i) {
        if (!present(data, i)) continue;
        if (widthOf(i) == 1 && data[offset] > 1) booleansAreBits = false;
        offset += widthOf(i);
    }
    if (!booleansAreBits) return 0;

    // Under the mask of its presence bits: the same bytes, the six spare bits of byte 7 clear.
    const OstrelParamsMask mask = maskOf(data);
    std::array<uint8_t, kFullBytes> masked{};
    int maskedSize = 0;
    FUZZ_CHECK(record.encode(masked.data(), static_cast<int>(masked.size()), maskedSize, &mask));
    FUZZ_CHECK(static_cast<std::size_t>(maskedSize) == offset);
    FUZZ_CHECK(std::memcmp(masked.data(), data, 7) == 0);
    FUZZ_CHECK(masked[7] == (data[7] & 0xC0));
    FUZZ_CHECK(std::memcmp(masked.data() + kHeaderBytes, data + kHeaderBytes, offset - kHeaderBytes) == 0);

    // A full message re-encodes without a mask, the spare bits of byte 7 then set.
    if (offset == kFullBytes) {
        FUZZ_CHECK(std::memcmp(after.data(), data, 7) == 0);
        FUZZ_CHECK(after[7] == 0xFF);
        FUZZ_CHECK(std::memcmp(after.data() + kHeaderBytes, data + kHeaderBytes, kFullBytes - kHeaderBytes) == 0);
    }
    return 0;
}
