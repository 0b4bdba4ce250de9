#pragma once

// The controlling side of RemoteControlService: sends commands, parameter changes and
// subscriptions to a tracker's control port and reads the parameter records it sends back.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/Endpoint.h"
#include "remote/RemoteKeys.h"

namespace mq {
namespace remote {

/// What RemoteClient::receiveRecord got: REFUSED when the service serves no such object.
enum class ReceiveStatus { RECORD, TIMEOUT, FAILED, REFUSED };

/// One UDP socket connected to one service: datagrams from any other address are not read.
/// While it waits for a record it answers the service's challenges, so that the service learns
/// that it receives. Not thread-safe; one thread uses a client at a time.
class RemoteClient {
public:
    RemoteClient();
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;
    /// A moved-from client may only be destroyed or assigned to.
    RemoteClient(RemoteClient&&) noexcept;
    RemoteClient& operator=(RemoteClient&&) noexcept;

    /// Resolves the service's address and opens the socket; false with the reason in `error`.
    bool open(const Endpoint& service, std::string& error);
    bool isOpen() const;
    /// Signs every datagram from now on with the command key of `keys`, or its watch key when it
    /// holds no command key, and reads only records signed by the service. Empty keys: plain.
    void setKeys(const RemoteKeys& keys);
    /// Addresses object `id` of a tracker set from now on: every datagram sent names it, and only
    /// its records are read. 0 (the default): a single tracker, datagrams unframed.
    void setObject(uint32_t id);
    uint32_t object() const;

    /// Sends `size` raw bytes as one datagram (framed for the object, if any, and signed, with
    /// keys); false with the reason in `error`.
    bool send(const uint8_t* data, int size, std::string& error);
    /// Sends the command message of Ostrel::encodeCommand.
    bool sendCommand(ostrel::OstrelCommand id, float arg1, float arg2, float arg3, std::string& error);
    /// Sends the parameter-change message of Ostrel::encodeSetParamCommand.
    bool sendParam(ostrel::OstrelParam id, float value, std::string& error);
    /// Subscribes (or renews) for the fields `mask` selects, or the service's choice when null.
    bool subscribe(const ostrel::OstrelParamsMask* mask, std::string& error);
    bool unsubscribe(std::string& error);

    /// Waits up to `timeout` for a parameter record and decodes it; `present` (when given)
    /// receives the fields it carried. Other datagrams are skipped; a challenge is answered (and
    /// the subscription, if any, sent again). On TIMEOUT, FAILED and REFUSED (the service serves
    /// no such object, or needs one named) the reason is in `error`.
    ReceiveStatus receiveRecord(ostrel::OstrelParams& record, std::chrono::milliseconds timeout, std::string& error,
                       ostrel::OstrelParamsMask* present = nullptr);

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace remote
}  // namespace mq
