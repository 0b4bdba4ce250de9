#pragma once

// Internal: the running statistics the guard keeps of the object's similarity and motion.

namespace mq {
namespace ostrel {

/// Running mean and spread with exponential forgetting after a short start.
class RunningStatistic {
public:
    void reset(double prior);
    void add(double value);
    double mean() const { return mean_; }
    double spread() const;

private:
    double mean_{0.0};
    double variance_{0.0};
    int count_{0};
};

}  // namespace ostrel
}  // namespace mq
