/*
 * Talks to one control port over a connected UDP socket. Whatever is sent, a challenge's proof
 * included, passes through one send path that adds the object frame and then the signed frame;
 * receiving takes them off in the reverse order. The receive loop also does the protocol's upkeep,
 * so challenges are answered only while a caller waits for a record. Keys, object and subscription
 * live beside the socket and outlast a reopening.
 */
#include "remote/RemoteClient.h"

#include <algorithm>
#include <array>
#include <optional>

#include <asio.hpp>

#include "remote/ObjectFrame.h"
#include "remote/PreferredEndpoint.h"
#include "remote/RecordFields.h"
#include "remote/ReplayGuard.h"
#include "remote/SignedDatagram.h"
#include "remote/Sodium.h"
#include "remote/SubscriptionMessage.h"

namespace mq {
namespace remote {

namespace {

using asio::ip::udp;

// Three leading bytes and five of field mask (34 fields, one bit each). A record at least this
// long can have its mask read without a further size check.
constexpr int kRecordHeaderBytes = 8;
constexpr uint8_t kRecordType = 0x02;
constexpr uint64_t kSignatureWindow = 30 * kSignatureTicksPerSecond;

}  // namespace

class RemoteClient::Impl {
public:
    asio::io_context io;
    // Built from `io`, so it is declared after it and destroyed before it.
    udp::socket socket{io};
    std::string serviceName;
    // Room for any datagram, so that a longer one is seen as such and skipped.
    std::array<uint8_t, 2048> rx{};
    std::array<uint8_t, 64> tx{};
    // Holds the object frame while signing reads it and writes to `tx`; the two steps need
    // separate buffers.
    std::array<uint8_t, 64> framed{};
    uint32_t object{0};

    RemoteKeys keys;
    std::optional<Key> signingKey;
    KeyRole role{KeyRole::COMMAND};
    uint32_t link{0};
    uint64_t lastTime{0};
    ReplayGuard serviceTimes{4, kSignatureWindow};

    // Sent again after answering a challenge: the service drops a subscription from an address
    // that has not proved itself yet.
    bool subscribed{false};
    std::array<uint8_t, kSubscriptionBytes> subscription{};

    // On a connected UDP socket a refusal is the answer to an earlier datagram, so it can surface
    // on a later send or receive.
    std::string describe(const asio::error_code& ec) const {
        if (ec == asio::error::connection_refused)
            return "nothing listens at " + serviceName + " (connection refused): is a tracker serving that port?";
        return ec.message();
    }
};

RemoteClient::RemoteClient() : impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as the unique_ptr needs for deleting it.
RemoteClient::~RemoteClient() = default;
RemoteClient::RemoteClient(RemoteClient&&) noexcept = default;
RemoteClient& RemoteClient::operator=(RemoteClient&&) noexcept = default;

bool RemoteClient::open(const Endpoint& service, std::string& error) {
    asio::error_code ec;
    // The old socket goes first, so a failed open leaves the client closed even if it was open
    // before.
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
        // Closing overwrites `ec`, so the message is built first.
        impl->socket.close(ec);
        return false;
    }
    return true;
}

bool RemoteClient::isOpen() const { return impl->socket.is_open(); }

void RemoteClient::setKeys(const RemoteKeys& keys) {
    impl->keys = keys;
    // With neither key this stays empty, and datagrams then go out and are read unsigned.
    impl->signingKey = keys.command ? keys.command : keys.watch;
    impl->role = keys.command ? KeyRole::COMMAND : KeyRole::WATCH;
    ensureSodium();
    // Each call starts a new stream under a random number, drawn only after ensureSodium().
    // `lastTime` is kept, so signed times go on rising.
    impl->link = randombytes_random();
}

void RemoteClient::setObject(uint32_t id) { impl->object = id; }

uint32_t RemoteClient::object() const { return impl->object; }

bool RemoteClient::send(const uint8_t* data, int size, std::string& error) {
    if (!impl->socket.is_open()) {
        error = "the client is not open";
        return false;
    }
    const int framing = (impl->object != 0 ? kObjectFrameBytes : 0) + (impl->signingKey ? kSignedOverhead : 0);
    // Checked before any copy, since frameForObject() has no bound of its own. With an object and
    // no key the limit is 64 - 7 = 57 bytes. A datagram without framing goes out from the caller's
    // buffer and is not limited here.
    if (framing > 0 && (size < 0 || size + framing > static_cast<int>(impl->tx.size()))) {
        error = "cannot frame a datagram of " + std::to_string(size) + " bytes: the control port takes at most " +
                std::to_string(impl->tx.size() - static_cast<std::size_t>(framing));
        return false;
    }
    if (impl->object != 0) {
        size = frameForObject(impl->object, data, size, impl->framed.data());
        data = impl->framed.data();
    }
    if (impl->signingKey) {
        SignedHeader header;
        header.role = impl->role;
        header.link = impl->link;
        // Each time is above the last, even when the clock stands still or steps back: two sends
        // at clock 1000 carry 1000 and 1001. An equal time could be taken for a replay.
        impl->lastTime = std::max(signatureClockNow(), impl->lastTime + 1);
        header.time = impl->lastTime;
        size = signDatagram(*impl->signingKey, header, data, size, impl->tx.data());
        data = impl->tx.data();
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
    uint8_t message[ostrel::kCommandMessageSize];
    int size = 0;
    ostrel::Ostrel::encodeCommand(message, size, id, arg1, arg2, arg3);
    return send(message, size, error);
}

bool RemoteClient::sendParam(ostrel::OstrelParam id, float value, std::string& error) {
    uint8_t message[ostrel::kSetParamMessageSize];
    int size = 0;
    ostrel::Ostrel::encodeSetParamCommand(message, size, id, value);
    return send(message, size, error);
}

bool RemoteClient::subscribe(const ostrel::OstrelParamsMask* mask, std::string& error) {
    int size = 0;
    encodeSubscribe(impl->subscription.data(), size, mask);
    // Set before sending, so that receiveRecord() repeats the stored message after a challenge
    // even if this send fails.
    impl->subscribed = true;
    return send(impl->subscription.data(), size, error);
}

bool RemoteClient::unsubscribe(std::string& error) {
    // Cleared first, or the next challenge answered would subscribe again.
    impl->subscribed = false;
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
    // One deadline for the whole call: skipped datagrams and answered challenges do not extend the
    // wait.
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
        // An io_context that ran out of work stays stopped, and without the restart the next run
        // would return at once.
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
        int size = static_cast<int>(bytes);
        const uint8_t* data = impl->rx.data();
        // With a key, anything unsigned, badly signed, stale or repeated is dropped here, refusals
        // and challenges included.
        if (impl->signingKey) {
            SignedHeader header;
            if (openSigned(impl->keys, true, impl->rx.data(), size, header, data, size) != SignedCheck::SIGNED ||
                impl->serviceTimes.check(header.role, header.link, header.time, signatureClockNow()) !=
                    ReplayGuard::Verdict::FRESH)
                continue;
        }
        uint32_t refused = 0;
        const ObjectRefusal refusal = decodeObjectRefusal(data, size, refused);
        // A refusal that names another object, such as a late one from before setObject(), is not
        // reported; it matches none of the later checks and is skipped.
        if (refusal != ObjectRefusal::NONE && refused == impl->object) {
            error = describeObjectRefusal(refusal, refused);
            return ReceiveStatus::REFUSED;
        }
        ostrel::OstrelParamsMask ignored;
        bool hasMask = false;
        Cookie cookie{};
        if (decodeSubscription(data, size, ignored, hasMask, &cookie) == SubscriptionRequest::CHALLENGE) {
            uint8_t proof[kSubscriptionBytes];
            int proofSize = 0;
            encodeProof(proof, proofSize, cookie);
            // The proof goes before the subscription: in the other order the subscription would
            // arrive from an unproven address and only draw another challenge.
            if (!send(proof, proofSize, error)) return ReceiveStatus::FAILED;
            if (impl->subscribed && !send(impl->subscription.data(), kSubscriptionBytes, error))
                return ReceiveStatus::FAILED;
            continue;
        }
        // A set's records name their object: only this client's object's are read.
        uint32_t named = 0;
        // An unframed datagram leaves `data`, `size` and `named` untouched, so the checks below
        // serve both forms. A client without an object skips framed records, and one with an
        // object skips unframed ones.
        const bool framed = openObjectFrame(data, size, named, data, size);
        if (framed != (impl->object != 0) || named != impl->object) continue;
        if (size < kRecordHeaderBytes || size > ostrel::kRecordMessageSize || data[0] != kRecordType) continue;
        // Decoded into a local, so that `record` changes only on success.
        ostrel::OstrelParams decoded;
        if (!decoded.decode(data, size)) continue;
        record = decoded;
        if (present != nullptr) {
            // Field 0 is the top bit of byte 3. Field 10 is in byte 3 + 10 / 8 = 4, under the bit
            // 0x80 >> 2 = 0x20.
            for (int i = 0; i < kRecordFieldCount; ++i)
                maskFlag(*present, i) = (data[3 + i / 8] & (0x80u >> (i % 8))) != 0;
        }
        return ReceiveStatus::RECORD;
    }
}

}  // namespace remote
}  // namespace mq
