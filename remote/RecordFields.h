#pragma once

#include <string>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace remote {

/// Number of fields of the parameter record.
constexpr int kRecordFieldCount = 34;

/// Name of field `index` (0 to 33, message order) as in OstrelParams: "mode" ... "custom3".
const char* recordFieldName(int index);
/// Index of the field named `name` (exact spelling), or -1.
int recordFieldIndex(const std::string& name);
/// The mask flag of field `index`.
bool& maskFlag(ostrel::OstrelParamsMask& mask, int index);
bool maskFlag(const ostrel::OstrelParamsMask& mask, int index);
/// The value of field `index` as text: integers in decimal, floats as %g, booleans as 0 or 1,
/// `mode` by its name (FREE, TRACKING, LOST, INERTIAL, STATIC, or its number).
std::string formatRecordField(const ostrel::OstrelParams& record, int index);

}  // namespace remote
}  // namespace mq
