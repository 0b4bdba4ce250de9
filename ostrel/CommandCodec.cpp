/*
 * Packs tracker commands and parameter changes into little-endian byte messages and unpacks them
 * again. Both encoders start with writeHeader and then append floats: one for a parameter change,
 * three for a command. decodeCommand tells the two apart by the type byte and returns 0 for a
 * command, 1 for a parameter change and -1 for a refusal.
 */
#include "ostrel/MessageVersion.h"
#include "ostrel/Ostrel.h"
#include "video/LittleEndian.h"

namespace mq {
namespace ostrel {

namespace {

constexpr uint8_t kCommandType = 0x00;
constexpr uint8_t kParamChangeType = 0x01;

// Fills bytes 0 to 6, with the id in bytes 3 to 6, so the payload of either message starts at
// offset 7.
void writeHeader(uint8_t* out, uint8_t type, int32_t id) {
    out[0] = type;
    out[1] = kMessageVersionMajor;
    out[2] = kMessageVersionMinor;
    littleEndian::writeI32(out + 3, id);
}

}  // namespace

void Ostrel::encodeSetParamCommand(uint8_t* data, int& size, OstrelParam id, float value) {
    writeHeader(data, kParamChangeType, static_cast<int32_t>(id));
    littleEndian::writeF32(data + 7, value);
    size = kSetParamMessageSize;
}

void Ostrel::encodeCommand(uint8_t* data, int& size, OstrelCommand id, float arg1, float arg2, float arg3) {
    writeHeader(data, kCommandType, static_cast<int32_t>(id));
    littleEndian::writeF32(data + 7, arg1);
    littleEndian::writeF32(data + 11, arg2);
    littleEndian::writeF32(data + 15, arg3);
    size = kCommandMessageSize;
}

int Ostrel::decodeCommand(const uint8_t* data, int size, OstrelParam& paramId, OstrelCommand& commandId,
                          float& value1, float& value2, float& value3) {
    // Every read below lies inside the first `size` bytes: 11 are checked here, and the command
    // fields past them only once the length is exactly 19.
    if (size < kSetParamMessageSize) return -1;
    if (data[1] != kMessageVersionMajor || data[2] != kMessageVersionMinor) return -1;
    const int32_t id = littleEndian::readI32(data + 3);
    // Cleared before the type is examined, so a parameter change reports zero in value2 and
    // value3. The refusals above return earlier and leave the outputs untouched.
    value1 = 0.0f;
    value2 = 0.0f;
    value3 = 0.0f;
    if (data[0] == kCommandType) {
        if (size != kCommandMessageSize) return -1;
        commandId = static_cast<OstrelCommand>(id);
        value1 = littleEndian::readF32(data + 7);
        value2 = littleEndian::readF32(data + 11);
        value3 = littleEndian::readF32(data + 15);
        return 0;
    }
    if (data[0] == kParamChangeType) {
        if (size != kSetParamMessageSize) return -1;
        // Only the identifier that fits the type is written; commandId keeps the caller's value
        // here.
        paramId = static_cast<OstrelParam>(id);
        value1 = littleEndian::readF32(data + 7);
        return 1;
    }
    return -1;
}

}  // namespace ostrel
}  // namespace mq
