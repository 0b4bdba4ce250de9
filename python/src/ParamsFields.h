#pragma once

#include "ostrel/OstrelParams.h"
#include "ostrel/ParamsFields.h"

namespace orvalis_python {

/// Calls visit(name, recordField, maskFlag, doc) for the 34 fields of the parameter record in
/// message order, so that the attributes of Params and ParamsMask, their comparison, repr and
/// keyword construction all come from the record's one field list.
template <class Visit>
void forEachParamsField(Visit&& visit) {
    using P = mq::ostrel::OstrelParams;
    using M = mq::ostrel::OstrelParamsMask;
#define ORVALIS_PYTHON_VISIT(name, doc) visit(#name, &P::name, &M::name, doc);
    ORVALIS_PARAMS_FIELDS(ORVALIS_PYTHON_VISIT)
#undef ORVALIS_PYTHON_VISIT
}

}  // namespace orvalis_python
