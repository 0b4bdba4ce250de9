#include "guard/RunningStatistic.h"

#include <algorithm>
#include <cmath>

namespace mq {
namespace ostrel {

namespace {

// Forgetting of the running statistics: the last 20 or so values count.
constexpr double kForgetting = 0.05;

}  // namespace

void RunningStatistic::reset(double prior) {
    mean_ = prior;
    variance_ = 0.0;
    count_ = 0;
}

void RunningStatistic::add(double value) {
    ++count_;
    const double weight = std::max(1.0 / count_, kForgetting);
    const double delta = value - mean_;
    mean_ += weight * delta;
    variance_ = (1.0 - weight) * (variance_ + weight * delta * delta);
}

double RunningStatistic::spread() const { return std::sqrt(variance_); }

}  // namespace ostrel
}  // namespace mq
