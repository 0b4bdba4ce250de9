#include "engine/FourierTransform.h"

namespace mq {
namespace ostrel {

std::unique_ptr<FourierTransform> makeDefaultTransform() { return makeOpenCvTransform(); }

}  // namespace ostrel
}  // namespace mq
