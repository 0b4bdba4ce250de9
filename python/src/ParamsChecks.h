#pragma once

#include <string>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"

namespace orvalis_python {

/// The tracker itself replaces a configuration value outside its range by a fallback (init) or
/// drops it (set_param); Python callers get a ValueError naming the field and its range instead.
/// The ranges are the engine's own (engine/support/ConfigFields.h).

/// "searchWindowWidth, searchWindowHeight 128 or 256; rectWidth, ...": the checked fields and
/// their ranges, for docstrings.
std::string rangesText();

/// Raises ValueError for the first configuration field of `params` outside its range.
/// `context` starts the message, e.g. "init".
void checkConfiguration(const mq::ostrel::OstrelParams& params, const char* context);

/// Raises ValueError when field `name` is a configuration field and `value` is outside its range.
void checkField(const char* name, long long value);

/// Raises ValueError when set_param(id, value) would be dropped by the tracker for its value:
/// the value truncated toward zero, as the tracker applies it, is outside the field's range.
void checkParamValue(mq::ostrel::OstrelParam id, float value);

}  // namespace orvalis_python
