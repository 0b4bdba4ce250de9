#include "benchmark/TrackerSetup.h"

namespace mq {
namespace benchmark {

void setUpTracker(mq::ostrel::Ostrel& tracker, const BenchmarkAnswers& answers, mq::ostrel::OstrelParams& params) {
    params = mq::ostrel::OstrelParams();
    tracker.getParams(params);
    params.rectWidth = answers.rectangleSize;
    params.rectHeight = answers.rectangleSize;
    params.searchWindowWidth = answers.searchWindowSize;
    params.searchWindowHeight = answers.searchWindowSize;
    params.numChannels = answers.numChannels;
    params.multipleThreads = answers.multipleThreads != 0;
    params.frameBufferSize = 2;
    tracker.initOstrel(params);
}

}  // namespace benchmark
}  // namespace mq
