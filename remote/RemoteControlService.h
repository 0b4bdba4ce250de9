#pragma once

// Remote control of one tracker, or of the objects of a tracker set, over UDP: commands and
// parameter changes in, parameter records out. The datagrams are described in
// docs/remote-control.md.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "facade/TrackerSet.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/ControlledObjects.h"
#include "remote/RemoteKeys.h"

namespace mq {
namespace remote {

/// Settings of a RemoteControlService. The defaults serve the loopback interface only.
struct RemoteControlConfig {
    /// Local address or host name to bind ("127.0.0.1", "::1", "localhost"; "0.0.0.0" for all).
    /// Any address but the loopback needs `keys` or `insecure`; an empty address is refused.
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
    /// Bound, within maxMessagesPerSecond, on the commands that rebuild the tracked pattern
    /// (captures and rectangle fits and resizes), each of which costs its frame milliseconds;
    /// the rest are dropped and counted as rate-limited.
    double maxCapturesPerSecond{10.0};
    /// Most subscribers at once; further subscriptions are dropped and counted.
    int maxSubscribers{8};
    /// A subscription, and the records to the sender of the last command, end this long after
    /// the datagram that made them unless renewed.
    std::chrono::milliseconds subscriptionLifetime{5000};
    /// Fields of the records to the command sender and to subscribers that ask for no mask.
    ostrel::OstrelParamsMask mask;
    /// With a key, every datagram in both directions is signed (docs/remote-control.md) and
    /// any other is dropped and counted; a watch key may subscribe, only a command key commands.
    RemoteKeys keys;
    /// Allows binding an address other than the loopback without keys: anyone who reaches the
    /// port may then steer the tracker. start() then leaves a warning in openWarning().
    bool insecure{false};
    /// Allows FRAME_BUFFER_SIZE, SEARCH_WINDOW_WIDTH and SEARCH_WINDOW_HEIGHT from the network:
    /// each change rebuilds buffers that grow with the frame, which a sender must not decide.
    bool allowResourceParams{false};
    /// For several objects: the id of the object that datagrams naming no object drive and watch,
    /// its records going back unframed, as to a single tracker's clients; 0 (the default): such
    /// datagrams are refused. Must be 0 for a single tracker.
    uint32_t defaultObject{0};
};

/// What the service has done since start(). Every datagram read lands in exactly one of the
/// counters from commands to stale, so that handled() equals `received`.
struct RemoteControlCounters {
    uint64_t received{0};         ///< datagrams read from the socket
    uint64_t commands{0};         ///< command messages the tracker accepted
    uint64_t paramChanges{0};     ///< parameter-change messages the tracker accepted
    uint64_t subscribes{0};       ///< subscriptions made or renewed
    uint64_t unsubscribes{0};     ///< unsubscribe datagrams (also for unknown senders)
    uint64_t proofs{0};           ///< challenges answered with the right cookie
    uint64_t challenged{0};       ///< subscriptions from an address yet to prove itself: answered by a challenge
    uint64_t oversize{0};         ///< dropped: longer than the longest valid datagram
    uint64_t malformed{0};        ///< dropped: no decoder accepts it (truncated, wrong version, foreign)
    uint64_t refused{0};          ///< dropped: well formed, but the tracker refused it (or threw)
    uint64_t notAllowed{0};       ///< dropped: a resource parameter, or a command signed with the watch key
    uint64_t badProofs{0};        ///< dropped: a proof with a wrong or expired cookie
    uint64_t rateLimited{0};      ///< dropped: over maxMessagesPerSecond, or over its source's share
    uint64_t subscribersFull{0};  ///< dropped: a new subscriber while maxSubscribers are active
    uint64_t unknownObjects{0};   ///< dropped: named an object the port does not serve (or none, to a set): answered by a refusal
    uint64_t unsignedDatagrams{0};  ///< dropped (with keys): not signed
    uint64_t badSignatures{0};    ///< dropped (with keys): signed with no key of the service, or forged
    uint64_t replayed{0};         ///< dropped (with keys): a time its stream has already passed
    uint64_t stale{0};            ///< dropped (with keys): a time too far from the service's clock
    uint64_t receiveErrors{0};    ///< failed socket reads (not datagrams)
    uint64_t recordsSent{0};      ///< parameter records sent
    uint64_t recordsSkipped{0};   ///< records not sent because of maxRecordsPerSecond
    uint64_t challengesSent{0};   ///< challenges sent, never larger than the datagram that drew them
    uint64_t refusalsSent{0};     ///< refusals of an object sent, never larger than the datagram that drew them
    uint64_t sendErrors{0};       ///< records and challenges the socket did not take

    /// Datagrams counted by what became of them: equals `received` once each is handled.
    uint64_t handled() const {
        return commands + paramChanges + subscribes + unsubscribes + proofs + challenged + oversize + malformed +
               refused + notAllowed + badProofs + rateLimited + subscribersFull + unknownObjects + unsignedDatagrams +
               badSignatures + replayed + stale;
    }
};

/// Serves one tracker, or several objects (a tracker set's, or an owner's ControlledObjects), on a
/// UDP socket from a thread of its own. Each datagram is decoded once, by Ostrel::decodeCommand (or
/// as a subscription), and performed by setParam or executeCommand (the object's, for several);
/// the published record goes back to the sender of the last command (served first) and to
/// subscribers, once each has proved that it receives at its address. Datagrams and records of several objects name their object in the
/// object frame (those naming none reach defaultObject, if any); a single tracker's are unframed.
/// What is served must outlive the service. All operations may be called from any thread.
class RemoteControlService {
public:
    explicit RemoteControlService(ostrel::Ostrel& tracker, RemoteControlConfig config = {});
    /// Serves every object of `set`, each addressed by its id; frameProcessed() follows each
    /// TrackerSet::process.
    explicit RemoteControlService(ostrel::TrackerSet& set, RemoteControlConfig config = {});
    /// Serves the owner's objects, each addressed by its id, as a set's are.
    explicit RemoteControlService(ControlledObjects& objects, RemoteControlConfig config = {});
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
    /// After a start() that bound an address other than the loopback without keys (allowed by
    /// `insecure`): what that exposes, to be shown to the user; otherwise empty.
    std::string openWarning() const;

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
