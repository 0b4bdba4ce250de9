#pragma once

#include <cstdint>
#include <string>

namespace mq {
namespace remote {

/// The control port orvalis_remote talks to when given none.
constexpr uint16_t kDefaultControlPort = 5700;

/// A UDP host and port as a user writes them.
struct Endpoint {
    std::string host;
    uint16_t port{0};
};

/// Reads "HOST:PORT", "[IPV6]:PORT" or a bare "PORT" (the loopback, 127.0.0.1); the port lies in
/// 1 to 65535, or 0 to 65535 with `freePort` (a service's own address, 0 taking a free port).
/// False with a message saying what was wrong and what is allowed.
bool parseEndpoint(const std::string& text, Endpoint& endpoint, std::string& error, bool freePort = false);

}  // namespace remote
}  // namespace mq
