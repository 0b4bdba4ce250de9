#pragma once

// Internal: the byte messages are little-endian whatever the host; values are assembled byte by
// byte, and floats travel as their IEEE 754 bit patterns.

#include <cstdint>
#include <cstring>

namespace mq {
namespace littleEndian {

inline void writeU32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t readU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

inline void writeI32(uint8_t* out, int32_t value) { writeU32(out, static_cast<uint32_t>(value)); }

inline int32_t readI32(const uint8_t* in) {
    const uint32_t bits = readU32(in);
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void writeF32(uint8_t* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeU32(out, bits);
}

inline float readF32(const uint8_t* in) {
    const uint32_t bits = readU32(in);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace littleEndian
}  // namespace mq
