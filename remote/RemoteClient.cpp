/*
 * Sends commands, parameter changes and subscriptions to one tracker service over a connected UDP
 * socket and waits for the records that come back. All of it goes through the socket in Impl:
 * open() resolves the address and connects, the typed senders encode into a stack buffer and hand
 * it to send(), and receiveRecord() runs the io_context on the caller's thread until a record
 * arrives or the deadline passes. open() has to succeed before sending or receiving; without it
 * both report an error.
 */
#include "remote/RemoteClient.h"

#include <array>

#include <asio.hpp>

#include "remote/PreferredEndpoint.h"
#include "remote/RecordFields.h"
#include "remote/SubscriptionMessage.h"

namespace mq {
namespace remote {

namespace {

using asio::ip::udp;

constexpr int kCommandBytes = 19;
constexpr int kParamChangeBytes = 11;
// Records from this length up to kFullRecordBytes are considered; receiveRecord() skips datagrams
// outside that range.
constexpr int kRecordHeaderBytes = 8;
constexpr int kFullRecordBytes = 135;
constexpr uint8_t kRecordType = 0x02;

}  // namespace

class RemoteClient::Impl {
public:
    // Declared before the socket that is built on it: members are destroyed in reverse order, so
    // the socket goes before its context.
    asio::io_context io;
    udp::socket socket{io};
    std::string serviceName;
    // Room for any datagram, so that a longer one is seen as such and skipped.
    std::array<uint8_t, 2048> rx{};

    // UDP has no handshake, so a refusal shows only after a datagram has gone out and the host has
    // answered that the port is closed. It can therefore surface in a later send or in a receive.
    std::string describe(const asio::error_code& ec) const {
        if (ec == asio::error::connection_refused)
            return "nothing listens at " + serviceName + " (connection refused): is a tracker serving that port?";
        return ec.message();
    }
};

RemoteClient::RemoteClient() : impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
RemoteClient::~RemoteClient() = default;
RemoteClient::RemoteClient(RemoteClient&&) noexcept = default;
RemoteClient& RemoteClient::operator=(RemoteClient&&) noexcept = default;

bool RemoteClient::open(const Endpoint& service, std::string& error) {
    asio::error_code ec;
    // Opening again drops the earlier connection, so one client can be pointed at another service.
    if (impl->socket.is_open()) impl->socket.close(ec);
    impl->serviceName = service.host + ":" + std::to_string(service.port);
    udp::resolver resolver(impl->io);
    const auto results =
        resolver.resolve(service.host, std::to_string(service.port), udp::resolver::numeric_service, ec);
    if (ec || results.empty()) {
        error = "cannot resolve '" + service.host + "': " + ec.message();
        return false;
    }
    const udp::endpoint remote = preferredEndpoint(results);
    impl->socket.open(remote.protocol(), ec);
    // Connected, so that only the service's datagrams are read and a refused port is reported.
    if (!ec) impl->socket.connect(remote, ec);
    if (ec) {
        error = "cannot open a socket to " + impl->serviceName + ": " + ec.message();
        // Leaves isOpen() false after a failed connect, so send() and receiveRecord() refuse to
        // use the socket.
        impl->socket.close(ec);
        return false;
    }
    return true;
}

bool RemoteClient::isOpen() const { return impl->socket.is_open(); }

bool RemoteClient::send(const uint8_t* data, int size, std::string& error) {
    if (!impl->socket.is_open()) {
        error = "the client is not open";
        return false;
    }
    asio::error_code ec;
    impl->socket.send(asio::buffer(data, static_cast<std::size_t>(size)), 0, ec);
    if (ec) {
        error = "cannot send to " + impl->serviceName + ": " + impl->describe(ec);
        return false;
    }
    return true;
}

bool RemoteClient::sendCommand(ostrel::OstrelCommand id, float arg1, float arg2, float arg3, std::string& error) {
    uint8_t message[kCommandBytes];
    int size = 0;
    ostrel::Ostrel::encodeCommand(message, size, id, arg1, arg2, arg3);
    return send(message, size, error);
}

bool RemoteClient::sendParam(ostrel::OstrelParam id, float value, std::string& error) {
    uint8_t message[kParamChangeBytes];
    int size = 0;
    ostrel::Ostrel::encodeSetParamCommand(message, size, id, value);
    return send(message, size, error);
}

bool RemoteClient::subscribe(const ostrel::OstrelParamsMask* mask, std::string& error) {
    uint8_t message[kSubscriptionBytes];
    int size = 0;
    encodeSubscribe(message, size, mask);
    return send(message, size, error);
}

bool RemoteClient::unsubscribe(std::string& error) {
    uint8_t message[kSubscriptionBytes];
    int size = 0;
    encodeUnsubscribe(message, size);
    return send(message, size, error);
}

ReceiveStatus RemoteClient::receiveRecord(ostrel::OstrelParams& record, std::chrono::milliseconds timeout, std::string& error,
                                 ostrel::OstrelParamsMask* present) {
    if (!impl->socket.is_open()) {
        error = "the client is not open";
        return ReceiveStatus::FAILED;
    }
    // Fixed once, before the loop, so that a stream of skipped datagrams cannot stretch the wait
    // beyond `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool done = false;
        asio::error_code result;
        std::size_t bytes = 0;
        impl->socket.async_receive(asio::buffer(impl->rx), [&](const asio::error_code& ec, std::size_t n) {
            done = true;
            result = ec;
            bytes = n;
        });
        // A context that ran out of work stays stopped and would return at once, so it is
        // restarted before each run.
        impl->io.restart();
        impl->io.run_until(deadline);
        if (!done) {
            // Let the cancelled read finish before its locals go away.
            impl->socket.cancel();
            impl->io.restart();
            impl->io.run();
            error = "no parameter record from " + impl->serviceName + " within " + std::to_string(timeout.count()) +
                    " ms";
            return ReceiveStatus::TIMEOUT;
        }
        if (result) {
            error = "cannot receive from " + impl->serviceName + ": " + impl->describe(result);
            return ReceiveStatus::FAILED;
        }
        const int size = static_cast<int>(bytes);
        if (size < kRecordHeaderBytes || size > kFullRecordBytes || impl->rx[0] != kRecordType) continue;
        ostrel::OstrelParams decoded;
        if (!decoded.decode(impl->rx.data(), size)) continue;
        // Copied only after a successful decode; on TIMEOUT and FAILED the caller's record keeps
        // its old value.
        record = decoded;
        if (present != nullptr) {
            // The mask starts at byte 3, highest bit first. Field 0 is bit 0x80 of byte 3; field
            // 33 is bit 0x40 of byte 7 (33 / 8 = 4, 33 % 8 = 1), still inside the 8 header bytes
            // checked above.
            for (int i = 0; i < kRecordFieldCount; ++i)
                maskFlag(*present, i) = (impl->rx[3 + i / 8] & (0x80u >> (i % 8))) != 0;
        }
        return ReceiveStatus::RECORD;
    }
}

}  // namespace remote
}  // namespace mq
