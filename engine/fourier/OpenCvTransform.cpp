#include <opencv2/core.hpp>

#include "engine/fourier/FourierTransform.h"

namespace mq {
namespace ostrel {
namespace {

// cv::dft over headers that wrap the caller's buffers: the result is written in place of the
// destination's memory, never into a copy.
class OpenCvTransform final : public FourierTransform {
public:
    void prepare(int, int) override {}

    int spectrumColumns(int width) const override { return width; }

    void forward(const float* image, float* spectrum, int width, int height) const override {
        const cv::Mat src(height, width, CV_32FC1, const_cast<float*>(image));
        cv::Mat dst(height, width, CV_32FC2, spectrum);
        cv::dft(src, dst, cv::DFT_COMPLEX_OUTPUT, height);
    }

    void inverse(const float* spectrum, float* image, int width, int height) const override {
        const cv::Mat src(height, width, CV_32FC2, const_cast<float*>(spectrum));
        cv::Mat dst(height, width, CV_32FC1, image);
        cv::idft(src, dst, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, height);
    }
};

}  // namespace

std::unique_ptr<FourierTransform> makeOpenCvTransform() { return std::make_unique<OpenCvTransform>(); }

}  // namespace ostrel
}  // namespace mq
