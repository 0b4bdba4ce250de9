#pragma once

// Internal: which of a name's addresses the service binds and the client sends to. A name such
// as "localhost" resolves to 127.0.0.1 and ::1, in an order that depends on the system's
// settings; both sides take the IPv4 address when there is one, so that they meet.

#include <asio/ip/udp.hpp>

namespace mq {
namespace remote {

inline asio::ip::udp::endpoint preferredEndpoint(const asio::ip::udp::resolver::results_type& results) {
    for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) return entry.endpoint();
    }
    return results.begin()->endpoint();
}

}  // namespace remote
}  // namespace mq
