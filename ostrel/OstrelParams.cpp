#include "ostrel/OstrelParams.h"

#include "engine/support/ConfigFields.h"

namespace mq {
namespace ostrel {

// Member-wise copy of all 34 fields; self-assignment copies each field onto itself.
OstrelParams& OstrelParams::operator=(const OstrelParams& src) = default;

OstrelParams frontEndParams() {
    OstrelParams params;
    for (const detail::ConfigParameter& p : detail::kConfigParameters) p.write(params, p.fallback());
    return params;
}

}  // namespace ostrel
}  // namespace mq
