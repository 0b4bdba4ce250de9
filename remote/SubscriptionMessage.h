#pragma once

// The remote-control service's own datagram: a watcher asks for the parameter records of a
// tracker, or stops them. It shares the 3-byte header shape of the tracker's messages but uses
// type bytes the tracker never sends (docs/remote-control.md).

#include <cstdint>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace remote {

/// Length of a subscription datagram.
constexpr int kSubscriptionBytes = 8;

/// What a datagram asks of the service.
enum class SubscriptionRequest { NONE, SUBSCRIBE, UNSUBSCRIBE };

/// Writes the 8-byte subscribe datagram asking for the fields `mask` selects, or for the
/// service's own choice when `mask` is null or selects nothing; the caller provides 8 bytes.
void encodeSubscribe(uint8_t* data, int& size, const ostrel::OstrelParamsMask* mask = nullptr);
/// Writes the 8-byte unsubscribe datagram; the caller provides 8 bytes.
void encodeUnsubscribe(uint8_t* data, int& size);
/// Reads a subscription datagram. NONE unless `size` is 8 and type and version match; for
/// SUBSCRIBE, `hasMask` tells whether `mask` now holds the fields the watcher asked for.
SubscriptionRequest decodeSubscription(const uint8_t* data, int size, ostrel::OstrelParamsMask& mask, bool& hasMask);

}  // namespace remote
}  // namespace mq
