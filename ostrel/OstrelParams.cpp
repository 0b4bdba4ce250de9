#include "ostrel/OstrelParams.h"

namespace mq {
namespace ostrel {

// Member-wise copy of all 34 fields; self-assignment copies each field onto itself.
OstrelParams& OstrelParams::operator=(const OstrelParams& src) = default;

}  // namespace ostrel
}  // namespace mq
