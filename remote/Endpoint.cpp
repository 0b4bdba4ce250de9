/*
 * Splits a typed address into host and port, rejecting malformed text with a message that quotes
 * it and lists the accepted forms. The host is not resolved or checked beyond being non-empty.
 */
#include "remote/Endpoint.h"

#include <cctype>

namespace mq {
namespace remote {

namespace {

// The limit of five digits keeps the value at 99999 or less, so it cannot overflow before the
// range test. Signs and spaces fail, leading zeros pass ("00080" is 80), and port is written on
// success alone.
bool parsePort(const std::string& digits, unsigned long lowest, uint16_t& port) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned long value = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value < lowest || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool parseEndpoint(const std::string& text, Endpoint& endpoint, std::string& error, bool freePort) {
    const std::string allowed = std::string("expected HOST:PORT, [IPV6]:PORT or PORT, with a port from ") +
                                (freePort ? "0 to 65535 (0 takes a free one)" : "1 to 65535");
    std::string host;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // For "[::1]:5700" close is 4, so the host is "::1" and the port text starts at index 6.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "'" + text + "': " + allowed;
            return false;
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        // If the first and last colon differ, as in "::1:5700", the split would be ambiguous,
        // hence the demand for brackets.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            host = "127.0.0.1";
            portText = text;
        } else if (text.find(':') != colon) {
            error = "'" + text + "': an IPv6 address goes in brackets; " + allowed;
            return false;
        } else {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
        }
    }
    if (host.empty()) {
        error = "'" + text + "': the host is empty; " + allowed;
        return false;
    }
    uint16_t port = 0;
    if (!parsePort(portText, freePort ? 0 : 1, port)) {
        error = "'" + text + "': '" + portText + "' is not a port; " + allowed;
        return false;
    }
    // Assigned after the last check, so a failed call leaves endpoint unchanged.
    endpoint.host = host;
    endpoint.port = port;
    return true;
}

}  // namespace remote
}  // namespace mq
