#pragma once

// The frame that names an object of a tracker set around a control port's datagram, and the
// service's refusal of a datagram that names no object it serves:
//
//   0x30 0x01 0x00 OBJECT(4) | the datagram, unchanged     (to the service, and records back)
//   0x31 0x01 0x00 OBJECT(4) REASON                         (from the service)
//
// OBJECT is the set's id of the object (big-endian, as in the signed frame, which goes around
// this one). A port that serves a single tracker takes and sends its datagrams unframed.

#include <cstdint>
#include <string>

namespace mq {
namespace remote {

/// Bytes the object frame adds to a datagram.
constexpr int kObjectFrameBytes = 7;
/// Length of a refusal datagram.
constexpr int kObjectRefusalBytes = 8;

/// Why the service refused a datagram for the object it named.
enum class ObjectRefusal : uint8_t {
    NONE = 0,
    UNKNOWN_OBJECT = 1,  ///< the set holds no object of that id
    OBJECT_NEEDED = 2,   ///< the port serves a set, and the datagram named no object
    SINGLE_TRACKER = 3,  ///< the port serves one tracker, and the datagram named an object
};

/// Frames `inner` (innerSize bytes) for `object` into `out`, which holds innerSize +
/// kObjectFrameBytes bytes; returns the framed size.
int frameForObject(uint32_t object, const uint8_t* inner, int innerSize, uint8_t* out);

/// Reads an object frame: true, with the object and the datagram within (pointing into
/// `data`), when `data` starts with the frame's header; false for any other datagram.
bool openObjectFrame(const uint8_t* data, int size, uint32_t& object, const uint8_t*& inner, int& innerSize);

/// Writes the 8-byte refusal of a datagram that named `object` (0 for none).
void encodeObjectRefusal(uint8_t* data, int& size, uint32_t object, ObjectRefusal reason);
/// Reads a refusal: NONE unless `size` is 8, type and version match and the reason is known.
ObjectRefusal decodeObjectRefusal(const uint8_t* data, int size, uint32_t& object);

/// What a refusal means, for a person: which object, and what to do instead.
std::string describeObjectRefusal(ObjectRefusal reason, uint32_t object);

}  // namespace remote
}  // namespace mq
