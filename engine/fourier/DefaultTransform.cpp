#include "engine/fourier/FourierTransform.h"

namespace mq {
namespace ostrel {

// ORVALIS_FFT_FFTW is defined for the library when it is configured with ORVALIS_FFT=fftw.
#ifdef ORVALIS_FFT_FFTW
std::unique_ptr<FourierTransform> makeDefaultTransform() { return makeFftwTransform(); }
#else
std::unique_ptr<FourierTransform> makeDefaultTransform() { return makeOpenCvTransform(); }
#endif

}  // namespace ostrel
}  // namespace mq
