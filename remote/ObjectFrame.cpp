/*
 * Packs and unpacks the two datagrams that carry an object id. Both start with the same seven-byte
 * header, which one pair of helpers writes and checks, so that its layout is kept in one place;
 * the type byte tells a framed datagram from a refusal. The functions hold no state and leave the
 * size of output buffers to the caller.
 */
#include "remote/ObjectFrame.h"

namespace mq {
namespace remote {

namespace {

constexpr uint8_t kObjectType = 0x30;
constexpr uint8_t kRefusalType = 0x31;
constexpr uint8_t kVersionMajor = 0x01;
constexpr uint8_t kVersionMinor = 0x00;
constexpr int kObjectOffset = 3;

// The id goes out highest byte first, by shifts of 24, 16, 8 and 0: object 258 becomes 0, 0, 1, 2
// at offsets 3 to 6.
void writeHeader(uint8_t* data, uint8_t type, uint32_t object) {
    data[0] = type;
    data[1] = kVersionMajor;
    data[2] = kVersionMinor;
    for (int i = 0; i < 4; ++i) data[kObjectOffset + i] = static_cast<uint8_t>(object >> (24 - 8 * i));
}

bool readHeader(const uint8_t* data, int size, uint8_t type, uint32_t& object) {
    // The size is tested first, so that a short datagram is not read past its end.
    if (size < kObjectFrameBytes || data[0] != type || data[1] != kVersionMajor || data[2] != kVersionMinor)
        return false;
    object = 0;
    for (int i = 0; i < 4; ++i) object = (object << 8) | data[kObjectOffset + i];
    return true;
}

}  // namespace

int frameForObject(uint32_t object, const uint8_t* inner, int innerSize, uint8_t* out) {
    writeHeader(out, kObjectType, object);
    // Framing in place would not work: the header has already overwritten the first seven bytes of
    // `out`.
    for (int i = 0; i < innerSize; ++i) out[kObjectFrameBytes + i] = inner[i];
    return kObjectFrameBytes + innerSize;
}

// On false `inner` and `innerSize` stay as they were, so a caller may pass its own pointer and
// size as outputs and go on with an unframed datagram. A frame of exactly 7 bytes opens with an
// inner size of 0.
bool openObjectFrame(const uint8_t* data, int size, uint32_t& object, const uint8_t*& inner, int& innerSize) {
    if (!readHeader(data, size, kObjectType, object)) return false;
    inner = data + kObjectFrameBytes;
    innerSize = size - kObjectFrameBytes;
    return true;
}

void encodeObjectRefusal(uint8_t* data, int& size, uint32_t object, ObjectRefusal reason) {
    writeHeader(data, kRefusalType, object);
    data[kObjectFrameBytes] = static_cast<uint8_t>(reason);
    size = kObjectRefusalBytes;
}

ObjectRefusal decodeObjectRefusal(const uint8_t* data, int size, uint32_t& object) {
    uint32_t named = 0;
    if (size != kObjectRefusalBytes || !readHeader(data, size, kRefusalType, named)) return ObjectRefusal::NONE;
    const uint8_t reason = data[kObjectFrameBytes];
    // Bounds the byte before the cast: 0 or 4 gives NONE, and `object` keeps its value.
    if (reason < static_cast<uint8_t>(ObjectRefusal::UNKNOWN_OBJECT) ||
        reason > static_cast<uint8_t>(ObjectRefusal::SINGLE_TRACKER))
        return ObjectRefusal::NONE;
    object = named;
    return static_cast<ObjectRefusal>(reason);
}

std::string describeObjectRefusal(ObjectRefusal reason, uint32_t object) {
    switch (reason) {
        case ObjectRefusal::UNKNOWN_OBJECT:
            if (object == 0)
                return "the control port no longer serves the object that datagrams naming none reach (its default "
                       "object has been removed): name one by its id (orvalis_remote --object ID, object= in Python)";
            return "the control port serves no object " + std::to_string(object) +
                   " (ids start at 1; a removed object's id is not used again)";
        case ObjectRefusal::OBJECT_NEEDED:
            return "the control port serves several objects: name one by its id (orvalis_remote --object ID, "
                   "object= in Python)";
        case ObjectRefusal::SINGLE_TRACKER:
            return "the control port serves a single tracker, which has no object ids: name no object (object " +
                   std::to_string(object) + " was named)";
        case ObjectRefusal::NONE: break;
    }
    return {};
}

}  // namespace remote
}  // namespace mq
