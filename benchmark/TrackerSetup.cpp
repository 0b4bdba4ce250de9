/*
 * Overlays the benchmark answers on a record the caller has already filled, leaving its other
 * fields untouched.
 */
#include "benchmark/TrackerSetup.h"

namespace mq {
namespace benchmark {

void applyAnswers(const BenchmarkAnswers& answers, mq::ostrel::OstrelParams& params) {
    params.rectWidth = answers.rectangleSize;
    params.rectHeight = answers.rectangleSize;
    params.searchWindowWidth = answers.searchWindowSize;
    params.searchWindowHeight = answers.searchWindowSize;
    params.numChannels = answers.numChannels;
    params.multipleThreads = answers.multipleThreads != 0;
    // Overwrites any earlier ring length, so a caller wanting another sets it after this call.
    params.frameBufferSize = mq::ostrel::kDefaultFrameBufferSize;
}

}  // namespace benchmark
}  // namespace mq
