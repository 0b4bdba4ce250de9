#pragma once

// Remote control of one tracker over UDP: commands and parameter changes in, parameter records
// out. The datagrams are described in docs/remote-control.md.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"

namespace mq {
namespace remote {

/// Settings of a RemoteControlService. The defaults serve the loopback interface only.
struct RemoteControlConfig {
    /// Local address or host name to bind ("127.0.0.1", "::1", "localhost"; "0.0.0.0" for all).
    std::string address{"127.0.0.1"};
    /// UDP port; 0 takes a free one, which RemoteControlService::port() then reports.
    uint16_t port{0};
    /// 0: one record after every frameProcessed() call; above 0: records at this rate (Hz),
    /// read by the service's own thread, and frameProcessed() may be left uncalled.
    double recordRateHz{0.0};
    /// Bound on the records sent per second, over all receivers; records beyond it are skipped.
    double maxRecordsPerSecond{1000.0};
    /// Bound on the commands and parameter changes handed to the tracker per second (the
    /// tracker queues every one until its next frame); the rest are dropped and counted.
    double maxMessagesPerSecond{200.0};
    /// Most subscribers at once; further subscriptions are dropped and counted.
    int maxSubscribers{8};
    /// A subscription, and the records to the sender of the last command, end this long after
    /// the datagram that made them unless renewed.
    std::chrono::milliseconds subscriptionLifetime{5000};
    /// Fields of the records to the command sender and to subscribers that ask for no mask.
    ostrel::OstrelParamsMask mask;
};

/// What the service has done since start(). Every datagram read lands in exactly one of the
/// nine counters from commands to subscribersFull, so those sum to `received`.
struct RemoteControlCounters {
    uint64_t received{0};         ///< datagrams read from the socket
    uint64_t commands{0};         ///< command messages the tracker accepted
    uint64_t paramChanges{0};     ///< parameter-change messages the tracker accepted
    uint64_t subscribes{0};       ///< subscriptions made or renewed
    uint64_t unsubscribes{0};     ///< unsubscribe datagrams (also for unknown senders)
    uint64_t oversize{0};         ///< dropped: longer than the longest valid datagram
    uint64_t malformed{0};        ///< dropped: no decoder accepts it (truncated, wrong version, foreign)
    uint64_t refused{0};          ///< dropped: well formed, but the tracker refused it (or threw)
    uint64_t rateLimited{0};      ///< dropped: over maxMessagesPerSecond
    uint64_t subscribersFull{0};  ///< dropped: a new subscriber while maxSubscribers are active
    uint64_t receiveErrors{0};    ///< failed socket reads (not datagrams)
    uint64_t recordsSent{0};      ///< parameter records sent
    uint64_t recordsSkipped{0};   ///< records not sent because of maxRecordsPerSecond
    uint64_t sendErrors{0};       ///< records the socket did not take
};

/// Serves one tracker on a UDP socket from a thread of its own. Each datagram is decoded by
/// Ostrel::decodeCommand (or as a subscription) and performed by decodeAndExecuteCommand; the
/// tracker's published record goes back to the sender of the last command and to subscribers.
/// The tracker must outlive the service. All operations may be called from any thread.
class RemoteControlService {
public:
    explicit RemoteControlService(ostrel::Ostrel& tracker, RemoteControlConfig config = {});
    /// Stops the service.
    ~RemoteControlService();
    RemoteControlService(const RemoteControlService&) = delete;
    RemoteControlService& operator=(const RemoteControlService&) = delete;

    /// Binds the socket and starts the thread; false, with the reason in `error`, when the
    /// settings are out of range or the address cannot be bound. True when already running.
    bool start(std::string& error);
    /// Stops the thread and closes the socket; start() may follow. Subscriptions end.
    void stop();
    bool running() const;
    /// The bound UDP port while running, otherwise 0.
    uint16_t port() const;

    /// Tells the service that the tracker has published the record of another frame. Never
    /// blocks and never allocates: the processing thread calls it after each processFrame.
    void frameProcessed() noexcept;

    /// A snapshot of the counters (kept across stop() and start()).
    RemoteControlCounters counters() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace remote
}  // namespace mq
