#pragma once

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"

namespace mq {
namespace benchmark {

/// The four answers of the benchmark dialogue, holding the values that stand before each prompt.
struct BenchmarkAnswers {
    int rectangleSize{128};
    int searchWindowSize{256};
    int numChannels{1};
    int multipleThreads{0};  ///< 0 no, anything else yes
};

/// Writes the answers as they are (the tracker applies its ranges) and a ring of two frames into
/// `params`.
void applyAnswers(const BenchmarkAnswers& answers, mq::ostrel::OstrelParams& params);

/// Configures `tracker` (an Ostrel, or the engine itself) as the benchmark does: the tracker's
/// own record with the answers applied. `params` receives the record sent; initOstrel's result
/// is not examined.
template <typename Tracker>
void setUpTracker(Tracker& tracker, const BenchmarkAnswers& answers, mq::ostrel::OstrelParams& params) {
    params = mq::ostrel::OstrelParams();
    tracker.getParams(params);
    applyAnswers(answers, params);
    tracker.initOstrel(params);
}

}  // namespace benchmark
}  // namespace mq
