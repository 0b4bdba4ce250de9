#pragma once

// Internal: the rate bound of the remote-control service, a token bucket that refills at a fixed
// rate up to a burst of a few tokens.

#include <algorithm>
#include <chrono>

namespace mq {
namespace remote {

class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    /// `ratePerSecond` tokens a second, at most `burstSeconds` of them (and at least one) held.
    TokenBucket(double ratePerSecond, double burstSeconds)
        : rate(ratePerSecond), capacity(std::max(1.0, ratePerSecond * burstSeconds)), tokens(capacity) {}

    /// Takes one token if there is one.
    bool take(Clock::time_point now) {
        if (started) {
            const double elapsed = std::chrono::duration<double>(now - last).count();
            if (elapsed > 0.0) tokens = std::min(capacity, tokens + elapsed * rate);
        }
        started = true;
        last = now;
        // The refill is summed call by call; the slack keeps its rounding from costing a token.
        if (tokens < 1.0 - 1e-9) return false;
        tokens = std::max(0.0, tokens - 1.0);
        return true;
    }

private:
    double rate;
    double capacity;
    double tokens;
    Clock::time_point last{};
    bool started{false};
};

}  // namespace remote
}  // namespace mq
