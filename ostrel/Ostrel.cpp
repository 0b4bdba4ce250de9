#include "ostrel/Ostrel.h"

namespace mq {
namespace ostrel {

std::string Ostrel::getVersion() { return "1.4.1"; }

}  // namespace ostrel
}  // namespace mq
