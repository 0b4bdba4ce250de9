/*
 * Turns the engine's table of configuration ranges into Python errors and docstring text. Each
 * public function goes through checkedFields, which leaves out the flags, so the checks and the
 * documented ranges cover the same fields. The first value that fails `holds` goes to `refuse`,
 * which throws and thereby ends the loop.
 */
#include "ParamsChecks.h"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/support/FloatToInt.h"
#include "engine/support/ConfigFields.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::ostrel::detail::ConfigParameter;
namespace config = mq::ostrel::detail;

namespace {

// Flags take any value: only the numbers are checked, in the table's order.
std::vector<const ConfigParameter*> checkedFields() {
    std::vector<const ConfigParameter*> fields;
    // The reference matters: the stored pointers lead into the table itself, whereas a copy made
    // by the loop would be gone after each turn.
    for (const ConfigParameter& field : config::kConfigParameters) {
        if (!field.isFlag()) fields.push_back(&field);
    }
    return fields;
}

bool holds(const ConfigParameter& field, long long value) { return field.accepts(static_cast<int64_t>(value)); }

std::string allowed(const ConfigParameter& field) { return config::rangeText(*field.range); }

[[noreturn]] void refuse(const std::string& context, const ConfigParameter& field, const std::string& value) {
    throw py::value_error(context + field.name + " must be " + allowed(field) + ", got " + value);
}

}  // namespace

std::string rangesText() {
    const std::vector<const ConfigParameter*> fields = checkedFields();
    std::string text;
    std::string names;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ConfigParameter& field = *fields[i];
        names += (names.empty() ? "" : ", ") + std::string(field.name);
        const bool last = i + 1 == fields.size();
        // Neighbouring fields with the same range text share one entry, as in "searchWindowWidth,
        // searchWindowHeight 128 or 256". `last` is tested first because fields[i + 1] does not
        // exist for the final field.
        if (last || allowed(*fields[i + 1]) != allowed(field)) {
            text += (text.empty() ? "" : "; ") + names + " " + allowed(field);
            names.clear();
        }
    }
    return text;
}

void checkConfiguration(const OstrelParams& params, const char* context) {
    for (const ConfigParameter* field : checkedFields()) {
        const int32_t value = field->read(params);
        if (!holds(*field, value)) refuse(std::string(context) + ": ", *field, std::to_string(value));
    }
}

void checkField(const char* name, long long value) {
    for (const ConfigParameter* field : checkedFields()) {
        // A name that matches no checked field passes without an error, which lets the Params
        // constructor call this for every int32_t keyword.
        if (std::strcmp(field->name, name) == 0 && !holds(*field, value)) refuse("Params: ", *field, std::to_string(value));
    }
}

void checkParamValue(OstrelParam id, float value) {
    for (const ConfigParameter* field : checkedFields()) {
        // The range is tested on the integer that saturateToInt gives, not on the float: a plain
        // cast of a float beyond the int range would be undefined. An id that belongs to no
        // checked field is skipped.
        if (field->id != id || holds(*field, config::saturateToInt(value))) continue;
        std::ostringstream text;
        // Shows the number the caller passed, so 0.5 reads as "got 0.5" and not as the integer
        // that was tested.
        text << value;
        refuse("set_param: ", *field, text.str());
    }
}

}  // namespace orvalis_python
