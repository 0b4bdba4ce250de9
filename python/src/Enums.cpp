/*
 * Publishes the tracker's enumerations (parameters, commands, modes and pixel formats) to Python.
 * For each one, bindEnums creates the type, adds the members with their help text and then calls
 * compareWithIntegers, which has to come after the py::enum_ constructor because that installs the
 * operators being replaced. Help for configuration parameters is built by paramDoc from the
 * configuration table, so the ranges shown follow the table.
 */
#include <string>

#include "Bindings.h"
#include "engine/support/ConfigFields.h"
#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParam;
using mq::video::Fourcc;

namespace {

// Records hold modes as plain integers and messages carry raw identifiers, so a member compares
// equal to its integer value (params.mode == Mode.TRACKING), as Python's IntEnum does; members of
// two different enumerations stay unequal. pybind11 compares scoped enumerations by type only,
// hence the replacement of its operators.
template <class Enum>
void compareWithIntegers(py::enum_<Enum>& enumeration) {
    // Shared by both operators: gives True or False when the other side is an integer or a member
    // of the same enumeration, and NotImplemented for everything else.
    const auto same = [](const py::object& self, const py::object& other) -> py::object {
        if (!py::isinstance<py::int_>(other) && !py::isinstance(other, self.get_type())) {
            // NotImplemented is an answer, not an error: Python then asks the other operand and,
            // if that declines too, compares by identity. Two members of different enumerations
            // both decline and so come out unequal even when their numbers match. The object is
            // shared, so the borrow adds a reference for the returned value.
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        }
        // Both sides become plain Python integers first, so this comparison uses int's own
        // equality and does not call back into the operator being defined.
        return py::bool_(py::int_(self).equal(py::int_(other)));
    };
    // Assigning the attribute replaces the operator already on the type, whereas def would add an
    // overload beside it. is_method makes Python pass the member as `self`.
    enumeration.attr("__eq__") = py::cpp_function(same, py::is_method(enumeration), py::arg("other"));
    enumeration.attr("__ne__") = py::cpp_function(
        [same](const py::object& self, const py::object& other) -> py::object {
            const py::object equal = same(self, other);
            // NotImplemented has to be handed on before the cast, since it is not a truth value to
            // negate. Python can then fall back as it does for __eq__.
            if (equal.is(py::reinterpret_borrow<py::object>(Py_NotImplemented))) return equal;
            return py::bool_(!equal.cast<bool>());
        },
        py::is_method(enumeration), py::arg("other"));
}

// "rectWidth: 16 to 128", "rectAutoSize: non-zero is true", from the parameter's table entry.
std::string paramDoc(OstrelParam id) {
    // The lookup result is dereferenced at once, so `id` must have an entry in the table. The
    // range is dereferenced only for parameters that are not flags.
    const mq::ostrel::detail::ConfigParameter& field = *mq::ostrel::detail::configParameter(id);
    return std::string(field.name) + ": " +
           (field.isFlag() ? std::string("non-zero is true") : mq::ostrel::detail::rangeText(*field.range));
}

}  // namespace

void bindEnums(py::module_& m) {
    // For scoped enumerations py::arithmetic adds ordering between members of the same type only.
    // compareWithIntegers changes just == and !=, so `<` against a plain integer still raises
    // TypeError.
    py::enum_<OstrelParam> params(m, "Param", py::arithmetic(),
                           "Parameter identifiers of Tracker.get_param / set_param and of parameter-change\n"
                           "messages. Each names a configuration field of Params.");
    // Each string from paramDoc lives until the end of this whole chained statement, and value()
    // copies the text into a Python object before that. value() throws when a name is added twice.
    params.value("SEARCH_WINDOW_WIDTH", OstrelParam::SEARCH_WINDOW_WIDTH, paramDoc(OstrelParam::SEARCH_WINDOW_WIDTH).c_str())
        .value("SEARCH_WINDOW_HEIGHT", OstrelParam::SEARCH_WINDOW_HEIGHT, paramDoc(OstrelParam::SEARCH_WINDOW_HEIGHT).c_str())
        .value("RECT_WIDTH", OstrelParam::RECT_WIDTH, paramDoc(OstrelParam::RECT_WIDTH).c_str())
        .value("RECT_HEIGHT", OstrelParam::RECT_HEIGHT, paramDoc(OstrelParam::RECT_HEIGHT).c_str())
        .value("LOST_MODE_OPTION", OstrelParam::LOST_MODE_OPTION, paramDoc(OstrelParam::LOST_MODE_OPTION).c_str())
        .value("FRAME_BUFFER_SIZE", OstrelParam::FRAME_BUFFER_SIZE, paramDoc(OstrelParam::FRAME_BUFFER_SIZE).c_str())
        .value("MAX_FRAMES_IN_LOST_MODE", OstrelParam::MAX_FRAMES_IN_LOST_MODE, paramDoc(OstrelParam::MAX_FRAMES_IN_LOST_MODE).c_str())
        .value("RECT_AUTO_SIZE", OstrelParam::RECT_AUTO_SIZE, paramDoc(OstrelParam::RECT_AUTO_SIZE).c_str())
        .value("RECT_AUTO_POSITION", OstrelParam::RECT_AUTO_POSITION, paramDoc(OstrelParam::RECT_AUTO_POSITION).c_str())
        .value("MULTIPLE_THREADS", OstrelParam::MULTIPLE_THREADS, paramDoc(OstrelParam::MULTIPLE_THREADS).c_str())
        .value("NUM_CHANNELS", OstrelParam::NUM_CHANNELS, paramDoc(OstrelParam::NUM_CHANNELS).c_str())
        .value("RESERVED_PARAM", OstrelParam::RESERVED_PARAM, "reservedParam: read only, set_param refuses it");

    // Lets an identifier held as a plain integer be compared directly with a Param member.
    compareWithIntegers(params);

    py::enum_<OstrelCommand> commands(m, "Command", py::arithmetic(),
                             "Command identifiers of Tracker.command and of command messages. Every command\n"
                             "carries three float arguments; those a command does not use are ignored.");
    // The descriptions are fixed texts except for CHANGE_RECT_SIZE, which takes its limits from
    // kRectSide so that the help changes along with that range.
    commands.value("CAPTURE", OstrelCommand::CAPTURE, "capture at (x, y) frame pixels; a3: ring slot, negative = newest")
        .value("CAPTURE_PERCENTS", OstrelCommand::CAPTURE_PERCENTS, "as CAPTURE, x and y in percent of the frame")
        .value("RESET", OstrelCommand::RESET, "stop tracking; mode FREE")
        .value("SET_INERTIAL_MODE", OstrelCommand::SET_INERTIAL_MODE, "enter INERTIAL unless FREE")
        .value("SET_LOST_MODE", OstrelCommand::SET_LOST_MODE, "enter LOST unless FREE")
        .value("SET_STATIC_MODE", OstrelCommand::SET_STATIC_MODE, "enter STATIC unless FREE")
        .value("ADJUST_RECT_SIZE", OstrelCommand::ADJUST_RECT_SIZE, "once, size the rectangle to the object")
        .value("ADJUST_RECT_POSITION", OstrelCommand::ADJUST_RECT_POSITION, "once, centre the rectangle on the object")
        .value("MOVE_RECT", OstrelCommand::MOVE_RECT, "move the rectangle by (a1, a2) pixels")
        .value("SET_RECT_POSITION", OstrelCommand::SET_RECT_POSITION, "place the rectangle centre at (a1, a2); FREE only")
        .value("SET_RECT_POSITION_PERCENTS", OstrelCommand::SET_RECT_POSITION_PERCENTS,
               "as SET_RECT_POSITION, in percent of the frame")
        .value("MOVE_SEARCH_WINDOW", OstrelCommand::MOVE_SEARCH_WINDOW, "move the search window by (a1, a2) pixels")
        .value("SET_SEARCH_WINDOW_POSITION", OstrelCommand::SET_SEARCH_WINDOW_POSITION,
               "place the search-window centre at (a1, a2)")
        .value("SET_SEARCH_WINDOW_POSITION_PERCENTS", OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS,
               "as SET_SEARCH_WINDOW_POSITION, in percent of the frame")
        .value("CHANGE_RECT_SIZE", OstrelCommand::CHANGE_RECT_SIZE,
               ("grow or shrink the rectangle by (a1, a2) if both sizes stay within " +
                mq::ostrel::detail::rangeText(mq::ostrel::detail::kRectSide))
                   .c_str());

    // A Command now equals its raw identifier, but not a Param with the same number, because
    // neither type accepts the other.
    compareWithIntegers(commands);

    py::enum_<OstrelMode> modes(m, "Mode", py::arithmetic(), "Values of Params.mode.");
    // export_values is not called for any of the four enumerations, so members are reached only
    // through their type, as in Mode.LOST, and short names such as RESET or STATIC do not land in
    // the module itself.
    modes.value("FREE", OstrelMode::FREE, "no object; frames are stored, nothing is tracked")
        .value("TRACKING", OstrelMode::TRACKING, "the object is found in every frame")
        .value("LOST", OstrelMode::LOST, "the object was not found; the rectangle coasts")
        .value("INERTIAL", OstrelMode::INERTIAL, "by command: the rectangle moves on with the last velocity")
        .value("STATIC", OstrelMode::STATIC, "by command: the rectangle stays where it is");

    // Needed because Params.mode is an unsigned integer: without this, comparing it with a Mode
    // member would be False for every mode.
    compareWithIntegers(modes);

    py::enum_<Fourcc> formats(m, "Fourcc", py::arithmetic(),
                      "Pixel format codes: four ASCII letters packed into 32 bits, first letter in the\n"
                      "lowest byte. Tracker.process also takes the four letters as a str.");
    // With the first letter in the lowest byte, NV12 is 0x3231564E: 'N' is 0x4E, 'V' 0x56, '1'
    // 0x31 and '2' 0x32.
    formats.value("NV12", Fourcc::NV12, "luma plane, then interleaved chroma pairs, U first")
        .value("NV21", Fourcc::NV21, "as NV12, V first")
        .value("YU12", Fourcc::YU12, "luma plane, U plane, V plane (chroma subsampled 2 x 2)")
        .value("YV12", Fourcc::YV12, "luma plane, V plane, U plane")
        .value("RGB3", Fourcc::RGB3, "3 bytes per pixel: R, G, B")
        .value("BGR3", Fourcc::BGR3, "3 bytes per pixel: B, G, R")
        .value("YUV3", Fourcc::YUV3, "3 bytes per pixel: Y, U, V")
        .value("YUYV", Fourcc::YUYV, "4 bytes per pixel pair: Y0, U, Y1, V")
        .value("UYVY", Fourcc::UYVY, "4 bytes per pixel pair: U, Y0, V, Y1")
        .value("GRAY", Fourcc::GRAY, "1 byte per pixel")
        .value("H264", Fourcc::H264, "compressed H.264 (not accepted by Tracker.process)")
        .value("HEVC", Fourcc::HEVC, "compressed H.265 (not accepted by Tracker.process)")
        .value("JPEG", Fourcc::JPEG, "compressed JPEG (not accepted by Tracker.process)");
    // A Fourcc then equals the integer code for the same letters, such as one from
    // cv2.VideoWriter_fourcc. It does not equal the letters as a str, for which the comparison
    // returns NotImplemented.
    compareWithIntegers(formats);
}

}  // namespace orvalis_python
