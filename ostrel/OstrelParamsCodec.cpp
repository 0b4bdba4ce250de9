/*
 * Turns the parameter record into a compact message and back. An 8-byte header holds the type, two
 * version bytes and the presence bits; the selected fields follow without padding. Both directions
 * walk the record with visitFields and count an index alongside, so the field order also fixes
 * which bit belongs to which field.
 */
#include <array>
#include <cstddef>
#include <type_traits>

#include "ostrel/MessageVersion.h"
#include "ostrel/OstrelParams.h"
#include "ostrel/ParamsFields.h"
#include "video/LittleEndian.h"

namespace mq {
namespace ostrel {

namespace {

constexpr std::size_t kFieldCount = 34;
// Three identifying bytes plus five bytes of presence bits: 40 bits, of which 34 are in use.
constexpr int kHeaderBytes = 8;
constexpr uint8_t kRecordType = 0x02;

// Calls fn on every field in message order until it returns false; true when all were visited.
template <class Params, class Fn>
bool visitFields(Params& params, Fn&& fn) {
// Expands to fn(params.mode) && fn(params.rectX) && ... && true. The && fixes the order from left
// to right and skips the remaining fields after the first false.
#define ORVALIS_VISIT(name, doc) fn(params.name) &&
    return ORVALIS_PARAMS_FIELDS(ORVALIS_VISIT) true;
#undef ORVALIS_VISIT
}

std::array<bool, kFieldCount> selectedFields(const OstrelParamsMask& mask) {
#define ORVALIS_FLAG(name, doc) mask.name,
    return {{ORVALIS_PARAMS_FIELDS(ORVALIS_FLAG)}};
#undef ORVALIS_FLAG
}

// The widths must agree with the bytes that put and take handle for the same type, because
// position advances by them.
int widthOf(bool) { return 1; }
int widthOf(uint32_t) { return 4; }
int widthOf(int32_t) { return 4; }
int widthOf(float) { return 4; }

void put(uint8_t* out, bool value) { out[0] = value ? 1 : 0; }
void put(uint8_t* out, uint32_t value) { littleEndian::writeU32(out, value); }
void put(uint8_t* out, int32_t value) { littleEndian::writeI32(out, value); }
void put(uint8_t* out, float value) { littleEndian::writeF32(out, value); }

void take(const uint8_t* in, bool& value) { value = in[0] != 0; }
void take(const uint8_t* in, uint32_t& value) { value = littleEndian::readU32(in); }
void take(const uint8_t* in, int32_t& value) { value = littleEndian::readI32(in); }
void take(const uint8_t* in, float& value) { value = littleEndian::readF32(in); }

// The highest bit of byte 3 stands for field 0. Index 10 (frameCounter) gives byte 3 + 1 = 4 and
// bit 0x80 >> 2 = 0x20.
bool presenceBit(const uint8_t* header, std::size_t index) {
    return (header[3 + index / 8] & (0x80u >> (index % 8))) != 0;
}

}  // namespace

bool OstrelParams::encode(uint8_t* data, int bufferSize, int& size, const OstrelParamsMask* mask) const {
    // The full-record minimum applies whatever the mask selects.
    if (bufferSize < kRecordMessageSize) {
        size = 0;
        return false;
    }
    data[0] = kRecordType;
    data[1] = kMessageVersionMajor;
    data[2] = kMessageVersionMinor;

    std::array<bool, kFieldCount> selected;
    if (mask == nullptr) {
        selected.fill(true);
        for (int i = 3; i < kHeaderBytes; ++i) data[i] = 0xFF;
    } else {
        selected = selectedFields(*mask);
        for (int i = 3; i < kHeaderBytes; ++i) data[i] = 0;
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            if (selected[i]) data[3 + i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
        }
    }

    int position = kHeaderBytes;
    std::size_t index = 0;
    visitFields(*this, [&](const auto& field) {
        // The index advances for skipped fields too; otherwise every later field would be matched
        // with the wrong flag.
        if (selected[index++]) {
            put(data + position, field);
            position += widthOf(field);
        }
        return true;
    });
    size = position;
    return true;
}

bool OstrelParams::decode(const uint8_t* data, int size) {
    if (size < kHeaderBytes || data[0] != kRecordType || data[1] != kMessageVersionMajor || data[2] != kMessageVersionMinor) {
        return false;
    }
    // Each present field is read only after checking that it ends within `size`; the position
    // never exceeds 135, so the sum cannot overflow.
    int position = kHeaderBytes;
    std::size_t index = 0;
    return visitFields(*this, [&](auto& field) {
        using Field = std::decay_t<decltype(field)>;
        if (!presenceBit(data, index++)) {
            // An absent field is reset to zero or false, so nothing of the record's former content
            // survives a successful decode.
            field = Field{};
            return true;
        }
        const int width = widthOf(field);
        // Fields visited before this point have already been overwritten, so after false the
        // record is a mixture of new and old values.
        if (position + width > size) return false;
        take(data + position, field);
        position += width;
        return true;
    });
}

}  // namespace ostrel
}  // namespace mq
