#pragma once

// Internal: the counters of a RemoteControlService as one array that the service thread bumps
// by index and any thread reads; one table ties each index to its field of
// RemoteControlCounters, so that a counter is added in two places, not four.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "remote/RemoteControlService.h"

namespace mq {
namespace remote {

enum class Counter : std::size_t {
    RECEIVED,
    COMMANDS,
    PARAM_CHANGES,
    SUBSCRIBES,
    UNSUBSCRIBES,
    PROOFS,
    CHALLENGED,
    OVERSIZE,
    MALFORMED,
    REFUSED,
    NOT_ALLOWED,
    BAD_PROOFS,
    RATE_LIMITED,
    SUBSCRIBERS_FULL,
    UNKNOWN_OBJECTS,
    UNSIGNED_DATAGRAMS,
    BAD_SIGNATURES,
    REPLAYED,
    STALE,
    RECEIVE_ERRORS,
    RECORDS_SENT,
    RECORDS_SKIPPED,
    CHALLENGES_SENT,
    REFUSALS_SENT,
    SEND_ERRORS,
    COUNT,
};

constexpr std::size_t kCounterCount = static_cast<std::size_t>(Counter::COUNT);

class ServiceCounters {
public:
    void bump(Counter counter) noexcept {
        values[static_cast<std::size_t>(counter)].fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t get(Counter counter) const noexcept {
        return values[static_cast<std::size_t>(counter)].load(std::memory_order_relaxed);
    }
    RemoteControlCounters snapshot() const noexcept {
        RemoteControlCounters c;
        for (std::size_t i = 0; i < kCounterCount; ++i) c.*kFields[i] = values[i].load(std::memory_order_relaxed);
        return c;
    }

private:
    using C = RemoteControlCounters;
    // In the order of Counter.
    static constexpr uint64_t C::*kFields[] = {
        &C::received,     &C::commands,          &C::paramChanges,   &C::subscribes,        &C::unsubscribes,
        &C::proofs,       &C::challenged,        &C::oversize,       &C::malformed,         &C::refused,
        &C::notAllowed,   &C::badProofs,         &C::rateLimited,    &C::subscribersFull,   &C::unknownObjects,
        &C::unsignedDatagrams, &C::badSignatures, &C::replayed,      &C::stale,             &C::receiveErrors,
        &C::recordsSent,  &C::recordsSkipped,    &C::challengesSent, &C::refusalsSent,      &C::sendErrors,
    };
    static_assert(sizeof kFields / sizeof kFields[0] == kCounterCount, "a field for every counter");

    std::array<std::atomic<uint64_t>, kCounterCount> values{};
};

}  // namespace remote
}  // namespace mq
