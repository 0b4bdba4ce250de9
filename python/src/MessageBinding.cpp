/*
 * Gives Python the byte messages that change a tracker's parameter or send it a command, as three
 * functions registered by bindMessages. Encoding first turns the Python argument into a 32-bit
 * number with paramArgument or commandArgument, then lets Ostrel write the message into a stack
 * buffer that becomes a bytes object. Decoding goes the other way: Ostrel fills a set of output
 * variables and returns a kind, and that kind decides which identifier goes into the tuple.
 * Nothing is kept between calls.
 */
#include <pybind11/pybind11.h>

#include <cstdint>

#include "Bindings.h"
#include "ByteView.h"
#include "Identifiers.h"
#include "ostrel/Ostrel.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;

namespace {

// Both numbers have to match what Ostrel::decodeCommand returns, and they also reach Python
// unchanged as the first item of the tuple.
constexpr int kDecodedParamChange = 1;
constexpr int kDecodedCommand = 0;

py::bytes encodeSetParam(int32_t id, float value) {
    uint8_t buffer[mq::ostrel::kSetParamMessageSize];
    int size = 0;
    Ostrel::encodeSetParamCommand(buffer, size, static_cast<OstrelParam>(id), value);
    // Only the `size` bytes that Ostrel reported are taken, and py::bytes copies them, so the
    // buffer may end with this function.
    return py::bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
}

// Arguments the Python caller leaves out arrive as -1.0, the default set in bindMessages, and are
// encoded like any other float.
py::bytes encodeCommand(int32_t id, float arg1, float arg2, float arg3) {
    uint8_t buffer[mq::ostrel::kCommandMessageSize];
    int size = 0;
    Ostrel::encodeCommand(buffer, size, static_cast<OstrelCommand>(id), arg1, arg2, arg3);
    return py::bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
}

// Identifiers travel unexamined; those in the tables come back as enumeration members, any
// other value as the plain integer it is.
template <class Enum>
py::object identifier(int32_t id, Enum last) {
    // `last` itself still counts as a member, while 0 and last + 1 come back as plain integers.
    // The test precedes the cast because a number without an enumerator would otherwise become a
    // member that has no name.
    if (id >= 1 && id <= static_cast<int32_t>(last)) return py::cast(static_cast<Enum>(id));
    return py::int_(id);
}

py::tuple decodeCommand(const py::buffer& message) {
    const ByteView bytes(message);
    OstrelParam param{};
    OstrelCommand command{};
    float value1 = 0.0f;
    float value2 = 0.0f;
    float value3 = 0.0f;
    const int kind = Ostrel::decodeCommand(bytes.data(), bytes.size(), param, command, value1, value2, value3);
    if (kind == kDecodedParamChange) {
        return py::make_tuple(kind, identifier<OstrelParam>(static_cast<int32_t>(param), OstrelParam::RESERVED_PARAM), value1, value2, value3);
    }
    if (kind == kDecodedCommand) {
        return py::make_tuple(kind, identifier<OstrelCommand>(static_cast<int32_t>(command), OstrelCommand::CHANGE_RECT_SIZE), value1, value2,
                              value3);
    }
    // A kind that is neither of the two ends here, so whatever the output variables hold for a
    // refused message does not reach Python.
    throw py::value_error(
        "decode_command: not a valid message (expected an 11-byte parameter change of type 0x01 or a "
        "19-byte command of type 0x00, version 1.4)");
}

}  // namespace

void bindMessages(py::module_& m) {
    const char* setParamDoc =
        "encode_set_param(param, value) -> bytes\n\n"
        "The 11-byte parameter-change message: 0x01, version 1.4, the identifier as a 32-bit\n"
        "little-endian integer, the value as a float. `param` is a Param, its name, or any 32-bit\n"
        "integer (integers and values are not examined; the receiving tracker refuses unknown ones).";
    m.def(
        "encode_set_param", [](const py::handle& id, float value) { return encodeSetParam(paramArgument(id), value); },
        py::arg("param"), py::arg("value"), setParamDoc);

    const char* commandDoc =
        "encode_command(command, a1=-1.0, a2=-1.0, a3=-1.0) -> bytes\n\n"
        "The 19-byte command message: 0x00, version 1.4, the identifier as a 32-bit little-endian\n"
        "integer and the three arguments as floats. `command` is a Command, its name, or any 32-bit\n"
        "integer.";
    m.def(
        "encode_command",
        [](const py::handle& id, float arg1, float arg2, float arg3) {
            return encodeCommand(commandArgument(id), arg1, arg2, arg3);
        },
        py::arg("command"), py::arg("a1") = -1.0f, py::arg("a2") = -1.0f, py::arg("a3") = -1.0f, commandDoc);

    m.def("decode_command", &decodeCommand, py::arg("message"),
          "decode_command(message: bytes) -> tuple\n\n"
          "Reads a parameter-change or command message and returns (kind, id, value1, value2, value3):\n"
          "  kind 1, a parameter change: id a Param, value1 its value, value2 = value3 = 0.0;\n"
          "  kind 0, a command: id a Command and its three arguments.\n"
          "An identifier outside the tables is returned as a plain int. Raises ValueError when the\n"
          "message is not valid: 10 bytes or fewer, wrong version bytes, an unknown type byte, or a\n"
          "length other than 11 (parameter change) or 19 (command).");
}

}  // namespace orvalis_python
