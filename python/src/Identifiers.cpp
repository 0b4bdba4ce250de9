/*
 * Converts identifier arguments from Python, given as a member, a string or an integer, to the
 * library's enumerations. Parameters and commands share one template that lets any 32-bit integer
 * through, while formats have their own function that accepts known codes only. Strings are looked
 * up in the __members__ dictionary of the registered enumeration, so bindEnums must have run
 * before the first call.
 */
#include "Identifiers.h"

#include "ImageView.h"

#include <cctype>
#include <limits>
#include <string>

namespace py = pybind11;

namespace orvalis_python {

namespace {

// "rectWidth", "rect_width" and "RECT_WIDTH" all become "RECT_WIDTH".
std::string memberSpelling(const std::string& name) {
    std::string spelling;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // An underscore goes in only where a capital follows a small letter, so
        // "searchWindowWidth" gains two and "RECT_WIDTH" none. The casts to unsigned char are
        // needed because the character functions are undefined for negative values, which bytes of
        // non-ASCII text can have.
        if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(name[i - 1]))) spelling += '_';
        spelling += static_cast<char>(std::toupper(c));
    }
    return spelling;
}

std::string memberList(const py::dict& members) {
    std::string list;
    // Names come out in the order in which bindEnums added them, because Python dictionaries keep
    // insertion order.
    for (const auto& item : members) list += (list.empty() ? "" : ", ") + std::string(py::str(item.first));
    return list;
}

std::string typeName(const py::handle& value) { return py::str(value.get_type().attr("__name__")); }

template <class Enum>
int32_t identifierArgument(const py::handle& value, const char* what, const char* enumName) {
    // A member of a different enumeration fails this test and is not an int either, so passing a
    // Command where a Param is expected ends in the TypeError below.
    if (py::isinstance<Enum>(value)) return static_cast<int32_t>(value.cast<Enum>());
    if (py::isinstance<py::str>(value)) {
        const py::dict members = py::type::of<Enum>().attr("__members__");
        const std::string spelling = memberSpelling(value.cast<std::string>());
        if (members.contains(spelling)) return static_cast<int32_t>(members[spelling.c_str()].cast<Enum>());
        throw py::value_error(std::string(what) + " " + std::string(py::repr(value)) + ": no such " + enumName +
                              "; the names are " + memberList(members) + " (in any case)");
    }
    // bool is a subclass of int in Python, so without the second test True would be taken for
    // identifier 1.
    if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
        const auto number = value.cast<long long>();
        // Checked in the wider type before narrowing: 2147483648 raises an error where a bare cast
        // would turn it into a negative identifier.
        if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
            throw py::value_error(std::string(what) + " " + std::to_string(number) + ": not a 32-bit identifier");
        }
        return static_cast<int32_t>(number);
    }
    throw py::type_error(std::string(what) + ": expected a " + enumName + ", its name as a str or an int, got " +
                         typeName(value));
}

}  // namespace

int32_t commandArgument(const py::handle& value, const char* what) {
    return identifierArgument<mq::ostrel::OstrelCommand>(value, what, "Command");
}

int32_t paramArgument(const py::handle& value, const char* what) {
    return identifierArgument<mq::ostrel::OstrelParam>(value, what, "Param");
}

mq::video::Fourcc fourccArgument(const py::handle& value) {
    using mq::video::Fourcc;
    if (py::isinstance<Fourcc>(value)) return value.cast<Fourcc>();
    const py::dict members = py::type::of<Fourcc>().attr("__members__");
    // Prepared once for the two ValueErrors below, so that both end with the formats process
    // accepts.
    const std::string formats = std::string("; process takes ") + kProcessFormats +
                                " (a Fourcc, its four letters in any case, or its 32-bit code)";
    if (py::isinstance<py::str>(value)) {
        std::string letters = value.cast<std::string>();
        // Plain upper case is used here and not memberSpelling, which would turn "nV12" into
        // "N_V12" and miss the format.
        for (char& c : letters) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (members.contains(letters)) return members[letters.c_str()].cast<Fourcc>();
        throw py::value_error("fourcc " + std::string(py::repr(value)) + ": no such format" + formats);
    }
    if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
        const auto code = value.cast<long long>();
        for (const auto& item : members) {
            const auto member = item.second.cast<Fourcc>();
            // Both sides are compared as 64-bit values, so a code beyond 32 bits matches no member
            // and needs no range check of its own.
            if (static_cast<long long>(member) == code) return member;
        }
        throw py::value_error("fourcc " + std::to_string(code) + ": no format has this code" + formats);
    }
    throw py::type_error("fourcc: expected a Fourcc, its four letters as a str or its 32-bit code, got " +
                         typeName(value));
}

}  // namespace orvalis_python
