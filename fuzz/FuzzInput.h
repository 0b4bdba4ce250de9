#pragma once

// Reads a fuzz input front to back as a stream of small values. Past the end every read yields
// zero, so that any input, however short, describes a complete run.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mq {
namespace fuzz {

/// The 32-bit little-endian value at `bytes`, independent of the code under test.
inline uint32_t loadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    uint8_t u8() { return empty() ? 0 : data_[pos_++]; }

    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }

    uint32_t u32() {
        uint8_t bytes[4] = {u8(), u8(), u8(), u8()};
        return loadLittleEndian32(bytes);
    }

    int32_t i32() {
        const uint32_t bits = u32();
        int32_t value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    /// Any bit pattern: NaN, infinities, denormals and huge values included.
    float f32() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    /// Up to `wanted` bytes taken from the input; `taken` receives how many there were.
    const uint8_t* bytes(std::size_t wanted, std::size_t& taken) {
        const std::size_t left = empty() ? 0 : size_ - pos_;
        taken = wanted < left ? wanted : left;
        const uint8_t* start = data_ + pos_;
        pos_ += taken;
        return start;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzz
}  // namespace mq
