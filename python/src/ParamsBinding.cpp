/*
 * Exposes the parameter record and its field mask to Python as Params and ParamsMask. Nearly
 * everything is generated by visiting the shared field list with forEachParamsField: attributes,
 * keyword construction, comparison and repr, so a field added to that list appears in all of them.
 * Constructors refuse unknown keywords first, then convert values with keywordValue, and Params
 * also checks ranges through checkField. encode and decode pass the record through a byte buffer
 * and turn a false result into a Python exception.
 */
#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>

#include "Bindings.h"
#include "ByteView.h"
#include "ParamsChecks.h"
#include "ParamsFields.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::OstrelParams;
using mq::ostrel::OstrelParamsMask;

namespace {

// encode refuses any buffer below the size of a full record, whatever the mask selects.

// Converts a keyword value the way the attribute setter would, so that Params(x=v) and
// p.x = v accept and refuse the same values.
template <class T>
T keywordValue(const char* name, py::handle value) {
    // The caster owns the converted value, so the result is returned by value rather than as a
    // reference into it.
    py::detail::make_caster<T> caster;
    // `true` permits implicit conversions, as an ordinary bound argument does. A value of the
    // wrong type, or an integer too large for T, makes load return false, and the message then
    // shows the value's repr.
    if (!caster.load(value, true)) {
        throw py::type_error(std::string(name) + ": cannot take " + std::string(py::repr(value)));
    }
    return py::detail::cast_op<T>(caster);
}

// Field values are applied by name from the table, so a keyword that names no field would
// otherwise be dropped without notice.
void refuseUnknownKeywords(const py::kwargs& keywords, const char* className) {
    for (const auto& item : keywords) {
        const std::string key = py::str(item.first);
        bool known = false;
        // The visitor cannot stop early, so `known` collects the answer over the whole list; once
        // it is true, the names that follow are no longer compared.
        forEachParamsField([&](const char* name, auto, auto, const char*) { known = known || key == name; });
        if (!known) {
            throw py::type_error(std::string(className) + "() got an unexpected keyword argument '" + key + "'");
        }
    }
}

template <class Record, class Field>
std::string fieldRepr(const Record& record, Field Record::*field) {
    // Going through Python's own repr makes a bool print as True or False and a float as Python
    // writes it.
    return py::repr(py::cast(record.*field));
}

void bindMask(py::module_& m) {
    py::class_<OstrelParamsMask> mask(m, "ParamsMask",
                                      "One bool flag per field of Params, named after the field: a true flag\n"
                                      "includes the field in Params.encode(mask).");
    mask.def(py::init([](bool allFlags, const py::kwargs& flags) {
                 // pybind11 has already taken `default` out of the keywords, so it does not turn
                 // up here as an unknown field name.
                 refuseUnknownKeywords(flags, "ParamsMask");
                 OstrelParamsMask result;
                 forEachParamsField([&](const char* name, auto, auto flag, const char*) {
                     // Each flag is written exactly once, from its keyword or from `default`. With
                     // ParamsMask(False, mode=True), mode becomes true and the other flags false.
                     result.*flag = flags.contains(name) ? keywordValue<bool>(name, flags[name]) : allFlags;
                 });
                 return result;
             }),
             py::arg("default") = true,
             "ParamsMask(default=True, **flags)\n\n"
             "Every flag starts as `default`; keyword arguments named after fields override it,\n"
             "e.g. ParamsMask(False, mode=True, velX=True) selects exactly mode and velX.");
    forEachParamsField([&](const char* name, auto, auto flag, const char* doc) {
        mask.def_readwrite(name, flag, (std::string("include field: ") + doc).c_str());
    });
    mask.def(
        "__eq__",
        [](const OstrelParamsMask& a, const OstrelParamsMask& b) {
            bool equal = true;
            // After the first difference `equal` stays false and the remaining flags are visited
            // without being compared. The is_operator tag below makes a comparison with a foreign
            // type give NotImplemented instead of a TypeError, so `mask == 3` is simply False.
            forEachParamsField([&](const char*, auto, auto flag, const char*) { equal = equal && a.*flag == b.*flag; });
            return equal;
        },
        py::is_operator());
    mask.def("__repr__", [](const OstrelParamsMask& self) {
        std::string selected;
        forEachParamsField([&](const char* name, auto, auto flag, const char*) {
            // Only true flags are listed. Together with the leading False this gives text that
            // rebuilds the mask, such as ParamsMask(False, mode=True), or ParamsMask(False) when
            // no flag is set.
            if (self.*flag) selected += std::string(selected.empty() ? "" : ", ") + name + "=True";
        });
        return "ParamsMask(False" + std::string(selected.empty() ? "" : ", ") + selected + ")";
    });
}

}  // namespace

void bindParams(py::module_& m) {
    bindMask(m);

    py::class_<OstrelParams> params(
        m, "Params",
        "The tracker's parameter record: configuration in (Tracker.init) and state and results out\n"
        "(Tracker.params). Every field of the record is an attribute of the same name; a new record\n"
        "holds the record defaults (rectWidth, rectHeight, objectWidth, objectHeight 72;\n"
        "searchWindowWidth, searchWindowHeight 256; frameBufferSize, maxFramesInLostMode 128;\n"
        "numChannels 3; everything else 0, 0.0 or False). The 128-slot frame ring costs\n"
        "3 x 128 x width x height bytes once frames arrive (113 MiB at 640 x 480): set\n"
        "frameBufferSize=2 unless CAPTURE reaches back into past frames.\n\n"
        "encode() and Params.decode() convert a record to and from its byte message.");
    // The ranges come from the checks' own table, so that the text cannot drift from them.
    static const std::string constructorDoc =
        "Params(**fields)\n\n"
        "A record with the defaults, then every keyword argument assigned to the field of\n"
        "that name, e.g. Params(rectWidth=64, rectHeight=64, numChannels=1). A configuration\n"
        "field outside its range raises ValueError naming the field and the range:\n  " +
        rangesText() +
        ".\nAttribute assignment takes any value of the field's type, so that any record can be\n"
        "built for a message; Tracker.init checks the ranges again.";
    params.def(py::init([](const py::kwargs& fields) {
                   // Runs before a record exists, so a misspelt name is reported even when another
                   // keyword has a bad value.
                   refuseUnknownKeywords(fields, "Params");
                   OstrelParams result;
                   // Fields are taken in message order, not in the order of the keywords, so with
                   // two bad values the error names the one that comes first in the record.
                   forEachParamsField([&](const char* name, auto field, auto, const char*) {
                       using Value = std::remove_reference_t<decltype(result.*field)>;
                       // Leaves only the visit of this one field, which keeps its record default.
                       if (!fields.contains(name)) return;
                       result.*field = keywordValue<Value>(name, fields[name]);
                       // The check is limited to 32-bit signed fields; a field of another type is
                       // assigned without a range test. checkField itself ignores names that are
                       // not numeric configuration fields, so results and state fields pass
                       // through it.
                       if constexpr (std::is_same_v<Value, int32_t>) checkField(name, result.*field);
                   });
                   return result;
               }),
               constructorDoc.c_str());
    // This also registers a plain `mode` attribute, which the property defined next replaces; that
    // definition therefore has to come after the loop.
    forEachParamsField([&](const char* name, auto field, auto, const char* doc) {
        params.def_readwrite(name, field, doc);
    });
    // A Mode, which prints by name and equals its number; a value no Mode has stays a number.
    params.def_property(
        "mode",
        [](const OstrelParams& self) -> py::object {
            // The comparison guards the cast: only numbers up to STATIC become a Mode. The setter
            // has no such limit, so a larger number can be stored and is read back as an int.
            if (self.mode <= static_cast<uint32_t>(mq::ostrel::OstrelMode::STATIC))
                return py::cast(static_cast<mq::ostrel::OstrelMode>(self.mode));
            return py::int_(self.mode);
        },
        [](OstrelParams& self, uint32_t mode) { self.mode = mode; },
        "OstrelMode value: a Mode (FREE, TRACKING, LOST, INERTIAL, STATIC), or the number when no Mode has it");
    params.def(
        "__eq__",
        [](const OstrelParams& a, const OstrelParams& b) {
            bool equal = true;
            // Floats are compared with ==, so a record holding a NaN is not equal even to itself.
            forEachParamsField([&](const char*, auto field, auto, const char*) { equal = equal && a.*field == b.*field; });
            return equal;
        },
        py::is_operator(), "Field-by-field equality of all 34 fields.");
    params.def("__repr__", [](const OstrelParams& self) {
        std::string text = "Params(";
        bool first = true;
        forEachParamsField([&](const char* name, auto field, auto, const char*) {
            // Reads the record member rather than the Python property, so `mode` appears as its
            // number and not as a Mode.
            text += std::string(first ? "" : ", ") + name + "=" + fieldRepr(self, field);
            first = false;
        });
        return text + ")";
    });
    params.def(
        "encode",
        [](const OstrelParams& self, const OstrelParamsMask* mask) {
            // Sized for the full record even when a mask selects a few fields; `size` then says
            // how many bytes were really written, and only those are returned. For mask=None
            // pybind11 passes a null pointer, which encode takes as all fields.
            uint8_t buffer[mq::ostrel::kRecordMessageSize];
            int size = 0;
            if (!self.encode(buffer, mq::ostrel::kRecordMessageSize, size, mask)) {
                throw std::runtime_error("Params.encode: the record could not be encoded");
            }
            return py::bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
        },
        py::arg("mask") = py::none(),
        "encode(mask=None) -> bytes\n\n"
        "The record's byte message: an 8-byte header (type 0x02, version 1.4, one presence bit per\n"
        "field) followed by the fields in order, little-endian. Without a mask all fields are\n"
        "written (135 bytes); with a ParamsMask only the fields whose flag is true.");
    params.def_static(
        "decode",
        [](const py::buffer& message) {
            const ByteView bytes(message);
            // A local record receives the message, so a refusal halfway through leaves no partly
            // filled Params in the caller's hands.
            OstrelParams result;
            if (!result.decode(bytes.data(), bytes.size())) {
                throw py::value_error(
                    "Params.decode: message refused (shorter than the 8-byte header, not a parameter record "
                    "of version 1.4, or ending inside a field it announces)");
            }
            return result;
        },
        py::arg("message"),
        "decode(message: bytes) -> Params\n\n"
        "Reads a record message made by encode(). Fields the message does not carry are 0, 0.0\n"
        "or False in the result, not their defaults. Raises ValueError when the message is\n"
        "refused: fewer than 8 bytes, a wrong type or version byte, or a message that ends inside\n"
        "one of the fields its header announces.");
}

}  // namespace orvalis_python
