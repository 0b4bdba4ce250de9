#include "remote/RemoteControlService.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "remote/ObjectFrame.h"
#include "remote/PreferredEndpoint.h"
#include "remote/Receivers.h"
#include "remote/ReplayGuard.h"
#include "remote/ReturnPath.h"
#include "remote/ServedObjects.h"
#include "remote/ServiceCounters.h"
#include "remote/SignedDatagram.h"
#include "remote/Sodium.h"
#include "remote/SubscriptionMessage.h"
#include "remote/TokenBucket.h"

namespace mq {
namespace remote {

namespace {

using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using ostrel::OstrelParams;
using ostrel::OstrelParamsMask;

// The longest datagram anything decodes: a command message, framed for an object of a set, and
// signed when the service has keys. One byte more is enough to tell an oversize datagram apart,
// whatever the kernel cuts off.
constexpr int kLongestPlainDatagram =
    ostrel::kCommandMessageSize > kSubscriptionBytes ? ostrel::kCommandMessageSize : kSubscriptionBytes;
constexpr int kLongestObjectDatagram = kLongestPlainDatagram + kObjectFrameBytes;
constexpr int kLongestSignedDatagram = kLongestObjectDatagram + kSignedOverhead;
constexpr std::size_t kReceiveBufferBytes = kLongestSignedDatagram + 1;
constexpr int kLongestReply = ostrel::kRecordMessageSize + kObjectFrameBytes;
constexpr uint8_t kObjectFrameType = 0x30;
// The buckets hold a tenth of a second of their rate, so that a burst cannot queue more than
// that for one frame.
constexpr double kBurstSeconds = 0.1;
// Three captures in a row (a user's quick corrections) pass; more queued for one frame would
// cost it about 1.5 ms each at 640 x 480.
constexpr double kCaptureBurstSeconds = 0.3;
// Subscriptions, unsubscriptions, proofs and the challenges they draw, per source address: a
// watcher needs about two a second, a script calling orvalis_remote in a loop a few more.
constexpr double kSourceDatagramsPerSecond = 50.0;
// A commander that has not answered is challenged again at most this often.
constexpr auto kChallengeRepeat = std::chrono::milliseconds(100);
// Signed datagrams may be this far from the service's clock; the clocks of the two sides must
// agree that well.
constexpr uint64_t kSignatureWindow = 30 * kSignatureTicksPerSecond;
constexpr std::size_t kReplayStreams = 64;

// Changes that rebuild buffers growing with the frame size: a network sender may not decide
// how much memory the host program uses.
bool isResourceParam(ostrel::OstrelParam id) {
    return id == ostrel::OstrelParam::FRAME_BUFFER_SIZE || id == ostrel::OstrelParam::SEARCH_WINDOW_WIDTH ||
           id == ostrel::OstrelParam::SEARCH_WINDOW_HEIGHT;
}

// Commands that rebuild the tracked pattern: several of them queued for one frame add up to a
// stall of that frame.
bool rebuildsPattern(ostrel::OstrelCommand id) {
    using C = ostrel::OstrelCommand;
    return id == C::CAPTURE || id == C::CAPTURE_PERCENTS || id == C::ADJUST_RECT_SIZE || id == C::ADJUST_RECT_POSITION ||
           id == C::CHANGE_RECT_SIZE;
}

std::string checkConfig(const RemoteControlConfig& c) {
    if (c.address.empty())
        return "the control address is empty: give 127.0.0.1 (this machine only) or the address of an interface";
    if (!(c.recordRateHz >= 0.0 && std::isfinite(c.recordRateHz)))
        return "recordRateHz must be 0 (a record per frame) or a finite rate above 0";
    if (!(c.maxRecordsPerSecond > 0.0 && std::isfinite(c.maxRecordsPerSecond)))
        return "maxRecordsPerSecond must be a finite number above 0";
    if (!(c.maxMessagesPerSecond > 0.0 && std::isfinite(c.maxMessagesPerSecond)))
        return "maxMessagesPerSecond must be a finite number above 0";
    if (!(c.maxCapturesPerSecond > 0.0 && std::isfinite(c.maxCapturesPerSecond)))
        return "maxCapturesPerSecond must be a finite number above 0";
    if (c.maxSubscribers < 0 || c.maxSubscribers > 1024) return "maxSubscribers must lie in 0 to 1024";
    if (c.subscriptionLifetime.count() <= 0) return "subscriptionLifetime must be above 0";
    return {};
}

// Everything the running service owns; built by start(), torn down by stop(). All its members
// are used by the service thread only, after construction.
// The longest datagram the service reads of the kind `data` starts as: an object frame (bare, or
// as the signed frame's first inner byte) may hold the longest message.
int longestDatagram(const uint8_t* data, int size, bool keyed) {
    if (!keyed) return size > 0 && data[0] == kObjectFrameType ? kLongestObjectDatagram : kLongestPlainDatagram;
    const bool object = size > kSignedHeaderBytes && data[kSignedHeaderBytes] == kObjectFrameType;
    return (object ? kLongestObjectDatagram : kLongestPlainDatagram) + kSignedOverhead;
}

// What a datagram holds once the signed frame and the object frame are off.
struct Inbound {
    const uint8_t* data{nullptr};
    int size{0};
    int received{0};  // bytes read from the socket, frames included
    KeyRole role{KeyRole::COMMAND};
    uint32_t link{0};
    bool named{false};
    uint32_t object{0};
};

// Everything the running service owns; built by start(), torn down by stop(). All its members
// are used by the service thread only, after construction.
class Session {
public:
    Session(const ServedObjects& served, const RemoteControlConfig& config, ServiceCounters& counters, int wakeFd,
            std::atomic<bool>& wakePending, std::atomic<uint64_t>& framesProcessed)
        : served(served),
          config(config),
          counters(counters),
          wakePending(wakePending),
          framesProcessed(framesProcessed),
          socket(io),
          wake(io),
          rateTimer(io),
          messageBucket(config.maxMessagesPerSecond, kBurstSeconds),
          captureBucket(config.maxCapturesPerSecond, kCaptureBurstSeconds),
          recordBucket(config.maxRecordsPerSecond, kBurstSeconds),
          receivers(config.maxSubscribers, config.subscriptionLifetime),
          returnPath(config.subscriptionLifetime, kSourceDatagramsPerSecond),
          replayGuard(kReplayStreams, kSignatureWindow),
          keyed(!config.keys.empty()),
          wakeFd(wakeFd) {
        ensureSodium();
        link = randombytes_random();
        records.reserve(static_cast<std::size_t>(config.maxSubscribers) + 1);
    }

    // Released, not closed, because a later session watches the same descriptor. It is open only
    // in the record-per-frame mode. The thread must have been joined by stop() before this runs:
    // destroying a joinable std::thread ends the program.
    ~Session() {
        // The descriptor belongs to the service, which outlives every session.
        if (wake.is_open()) wake.release();
    }

    bool open(std::string& error) {
        asio::error_code ec;
        udp::resolver resolver(io);
        const auto results = resolver.resolve(config.address, std::to_string(config.port),
                                              udp::resolver::passive | udp::resolver::numeric_service, ec);
        if (ec || results.empty()) {
            error = "cannot resolve the control address '" + config.address + "': " + ec.message();
            return false;
        }
        const udp::endpoint local = preferredEndpoint(results);
        if (!local.address().is_loopback() && !keyed) {
            const std::string where = config.address + " (" + local.address().to_string() + ")";
            if (!config.insecure) {
                error = "refusing to bind the control port to " + where +
                        " without a key: it is not the loopback, so anyone who reaches the port could steer the "
                        "tracker and read its state. Give a key file (docs/remote-control.md, 'Security'), bind "
                        "127.0.0.1, or allow an open port explicitly (insecure)";
                return false;
            }
            warning = "the control port on " + where +
                      " takes commands from anyone who reaches it: no key, and not the loopback";
        }
        socket.open(local.protocol(), ec);
        if (!ec) socket.bind(local, ec);
        // Records go out with plain sends that fail rather than wait when the socket is full.
        if (!ec) socket.non_blocking(true, ec);
        if (ec) {
            error = "cannot bind the control port " + config.address + ":" + std::to_string(config.port) + ": " +
                    ec.message();
            return false;
        }
        boundPort = socket.local_endpoint(ec).port();
        if (config.recordRateHz == 0.0) {
            wake.assign(wakeFd, ec);
            if (ec) {
                error = "cannot watch for processed frames: " + ec.message();
                return false;
            }
        }
        return true;
    }

    uint16_t port() const { return boundPort; }
    const std::string& openWarning() const { return warning; }

    // Queues the first read and the first tick or frame wait before the thread starts. The
    // io_context then has work from the beginning, and the members pass from the starting thread
    // to the service thread without a lock.
    void run() {
        // Frames finished before the start are not news; only a count that moves past this one
        // leads to a record.
        lastFrames = framesProcessed.load(std::memory_order_acquire);
        receive();
        if (config.recordRateHz > 0.0) {
            nextTick = Clock::now();
            scheduleTick();
        } else {
            awaitFrame();
        }
        thread = std::thread([this] { io.run(); });
    }

    // io.stop() makes run() return without waiting for the pending reads and timers. After the
    // join nothing touches the members any more, so the session can be destroyed.
    void stop() {
        io.stop();
        if (thread.joinable()) thread.join();
    }

private:
    void receive() {
        socket.async_receive_from(asio::buffer(rx), sender, [this](const asio::error_code& ec, std::size_t bytes) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                counters.bump(Counter::RECEIVE_ERRORS);
            } else {
                counters.bump(Counter::RECEIVED);
                // The tracker may throw on a failed allocation or lock; the datagram is then not
                // performed, and the service must go on reading.
                try {
                    handleDatagram(static_cast<int>(bytes));
                } catch (const std::exception&) {
                    counters.bump(Counter::REFUSED);
                }
            }
            receive();
        });
    }

    void handleDatagram(int size) {
        if (size > longestDatagram(rx.data(), size, keyed)) {
            counters.bump(Counter::OVERSIZE);
            return;
        }
        Inbound in;
        in.data = rx.data();
        in.size = size;
        in.received = size;
        // Without keys anyone may do anything; the return-path check still applies.
        if (keyed && !authenticate(in)) return;
        in.named = openObjectFrame(in.data, in.size, in.object, in.data, in.size);
        // One frame of each kind: an object frame within an object frame names nothing served.
        if (in.named && in.size > kLongestPlainDatagram) {
            counters.bump(Counter::MALFORMED);
            return;
        }

        const Clock::time_point now = Clock::now();
        OstrelParamsMask mask;
        bool hasMask = false;
        Cookie cookie{};
        const SubscriptionRequest request = decodeSubscription(in.data, in.size, mask, hasMask, &cookie);
        if (request != SubscriptionRequest::NONE) {
            handleSubscription(request, hasMask ? mask : config.mask, cookie, in, now);
            return;
        }
        ostrel::OstrelParam param{};
        ostrel::OstrelCommand command{};
        float v1 = 0.0f;
        float v2 = 0.0f;
        float v3 = 0.0f;
        const int kind = ostrel::Ostrel::decodeCommand(in.data, in.size, param, command, v1, v2, v3);
        if (kind < 0) {
            counters.bump(Counter::MALFORMED);
            return;
        }
        // A watcher may not steer, nor take the commander's place and its records.
        if (in.role != KeyRole::COMMAND) {
            counters.bump(Counter::NOT_ALLOWED);
            return;
        }
        if (refuseObject(in, now)) return;
        if (kind == 1 && isResourceParam(param) && !config.allowResourceParams) {
            counters.bump(Counter::NOT_ALLOWED);
        } else if ((kind == 0 && rebuildsPattern(command) && !captureBucket.take(now)) || !messageBucket.take(now)) {
            counters.bump(Counter::RATE_LIMITED);
            return;
        } else if (!(kind == 0 ? served.executeCommand(in.object, command, v1, v2, v3)
                               : served.setParam(in.object, param, v1))) {
            counters.bump(Counter::REFUSED);
        } else {
            counters.bump(kind == 0 ? Counter::COMMANDS : Counter::PARAM_CHANGES);
        }
        // Refused or not, the sender gets the records that show what the tracker holds.
        receivers.commanded(sender, in.link, in.object, config.mask, in.role, static_cast<uint64_t>(in.received), now);
        challengeCommander(now);
    }

    // A datagram for an object the port does not serve is answered by a refusal, from the same
    // source budget as challenges and no longer than the datagram: 8 bytes against at least 8.
    bool refuseObject(const Inbound& in, Clock::time_point now) {
        const ObjectRefusal reason = served.check(in.named, in.object);
        if (reason == ObjectRefusal::NONE) return false;
        if (!returnPath.takeSourceToken(sender, now)) {
            counters.bump(Counter::RATE_LIMITED);
            return true;
        }
        counters.bump(Counter::UNKNOWN_OBJECTS);
        uint8_t refusal[kObjectRefusalBytes];
        int size = 0;
        encodeObjectRefusal(refusal, size, in.object, reason);
        sendDatagram(refusal, size, in.role, sender, Counter::REFUSALS_SENT);
        return true;
    }

    // Until the commander proves itself (and again once its proof has aged), it is challenged
    // on its datagrams and, should a challenge be lost, on the records it cannot yet have.
    void challengeCommander(Clock::time_point now) {
        const uint64_t bytes = static_cast<uint64_t>(kSubscriptionBytes + (keyed ? kSignedOverhead : 0));
        const Receiver& commander = receivers.commander();
        if (!returnPath.wantsChallenge(commander.endpoint, now) || !receivers.commanderMayBeChallenged(bytes, now))
            return;
        if (!returnPath.takeSourceToken(commander.endpoint, now)) return;
        receivers.challengedCommander(bytes, now, kChallengeRepeat);
        sendChallenge(commander.role, commander.endpoint, now);
    }

    // Checks the signature and the time of the datagram in `rx`; on success `in` holds the
    // datagram within and who signed it.
    bool authenticate(Inbound& in) {
        SignedHeader header;
        switch (openSigned(config.keys, false, rx.data(), in.size, header, in.data, in.size)) {
            case SignedCheck::SIGNED: break;
            case SignedCheck::UNSIGNED: counters.bump(Counter::UNSIGNED_DATAGRAMS); return false;
            case SignedCheck::MALFORMED: counters.bump(Counter::MALFORMED); return false;
            case SignedCheck::UNKNOWN_KEY:
            case SignedCheck::BAD_SIGNATURE: counters.bump(Counter::BAD_SIGNATURES); return false;
        }
        switch (replayGuard.check(header.role, header.link, header.time, signatureClockNow())) {
            case ReplayGuard::Verdict::FRESH: break;
            case ReplayGuard::Verdict::STALE: counters.bump(Counter::STALE); return false;
            case ReplayGuard::Verdict::REPLAYED: counters.bump(Counter::REPLAYED); return false;
        }
        in.role = header.role;
        in.link = header.link;
        return true;
    }

    void handleSubscription(SubscriptionRequest request, const OstrelParamsMask& mask, const Cookie& cookie,
                            const Inbound& in, Clock::time_point now) {
        if (request == SubscriptionRequest::CHALLENGE) {
            counters.bump(Counter::MALFORMED);
            return;
        }
        // Proofs and unsubscriptions concern the address and the stream, whatever object they name.
        if (request == SubscriptionRequest::SUBSCRIBE && refuseObject(in, now)) return;
        if (!returnPath.takeSourceToken(sender, now)) {
            counters.bump(Counter::RATE_LIMITED);
            return;
        }
        if (request == SubscriptionRequest::PROOF) {
            counters.bump(returnPath.acceptProof(sender, cookie, now) ? Counter::PROOFS : Counter::BAD_PROOFS);
            return;
        }
        if (request == SubscriptionRequest::UNSUBSCRIBE) {
            receivers.unsubscribe(sender, in.link, in.object, !in.named);
            counters.bump(Counter::UNSUBSCRIBES);
            return;
        }
        if (!returnPath.proven(sender, now)) {
            counters.bump(Counter::CHALLENGED);
            sendChallenge(in.role, sender, now);
            return;
        }
        counters.bump(receivers.subscribe(sender, in.link, in.object, mask, in.role, now) ? Counter::SUBSCRIBES
                                                                                           : Counter::SUBSCRIBERS_FULL);
        if (returnPath.wantsChallenge(sender, now)) sendChallenge(in.role, sender, now);
    }

    // A challenge is 8 bytes, signed or not as the datagram that drew it, which is never shorter.
    void sendChallenge(KeyRole role, const udp::endpoint& to, Clock::time_point now) {
        uint8_t challenge[kSubscriptionBytes];
        int size = 0;
        encodeChallenge(challenge, size, returnPath.cookieFor(to, now));
        sendDatagram(challenge, size, role, to, Counter::CHALLENGES_SENT);
    }

    void sendDatagram(const uint8_t* data, int size, KeyRole role, const udp::endpoint& to, Counter sent) {
        if (keyed) {
            SignedHeader header;
            header.role = role;
            header.fromService = true;
            header.link = link;
            // Rising from datagram to datagram, as the receivers' replay guards require.
            lastTime = std::max(signatureClockNow(), lastTime + 1);
            header.time = lastTime;
            const std::optional<Key>& key = role == KeyRole::COMMAND ? config.keys.command : config.keys.watch;
            size = signDatagram(*key, header, data, size, signedTx.data());
            data = signedTx.data();
        }
        asio::error_code ec;
        socket.send_to(asio::buffer(data, static_cast<std::size_t>(size)), to, 0, ec);
        counters.bump(ec ? Counter::SEND_ERRORS : sent);
    }

    void awaitFrame() {
        wake.async_read_some(asio::buffer(&wakeValue, sizeof wakeValue),
                             [this](const asio::error_code& ec, std::size_t) {
                                 if (ec == asio::error::operation_aborted) return;
                                 // Cleared before the record is read: a frame finishing from
                                 // here on signals again, so none is missed.
                                 wakePending.store(false, std::memory_order_release);
                                 const uint64_t frames = framesProcessed.load(std::memory_order_acquire);
                                 if (frames != lastFrames) {
                                     lastFrames = frames;
                                     publish();
                                 }
                                 if (ec) {
                                     counters.bump(Counter::RECEIVE_ERRORS);
                                     return;
                                 }
                                 awaitFrame();
                             });
    }

    // Ticks are counted from the previous tick and not from the current time, so handling delays
    // do not add up. At 50 Hz the period is 20 ms: after a tick at 100 ms the next is due at 120
    // ms, but if it is already 150 ms the timer is set to 170 ms.
    void scheduleTick() {
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / config.recordRateHz));
        nextTick += period;
        const Clock::time_point now = Clock::now();
        // After a stall the rate restarts from now instead of sending the missed ticks at once.
        if (nextTick < now) nextTick = now + period;
        rateTimer.expires_at(nextTick);
        rateTimer.async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            publish();
            scheduleTick();
        });
    }

    struct CachedRecord {
        uint32_t object;
        bool found;
        OstrelParams record;
    };

    void publish() {
        const Clock::time_point now = Clock::now();
        if (!receivers.anyone(now)) return;
        if (receivers.commanderLive(now)) challengeCommander(now);
        records.clear();
        receivers.forEachDue(now, [&](const Receiver& receiver) { sendTo(receiver, now); });
    }

    // Each object's record is read once a publish, however many receive it.
    const OstrelParams* recordOf(uint32_t object) {
        for (const auto& r : records) {
            if (r.object == object) return r.found ? &r.record : nullptr;
        }
        records.push_back({object, false, OstrelParams()});
        CachedRecord& entry = records.back();
        try {
            entry.found = served.record(object, entry.record);
        } catch (const std::exception&) {
            counters.bump(Counter::SEND_ERRORS);
        }
        return entry.found ? &entry.record : nullptr;
    }

    void sendTo(const Receiver& receiver, Clock::time_point now) {
        // Nothing but challenges to an address that has not shown that it asked.
        if (!returnPath.proven(receiver.endpoint, now)) return;
        const OstrelParams* record = recordOf(receiver.object);
        // An object removed from the set: the receiver's next subscription draws the refusal.
        if (record == nullptr) return;
        if (!recordBucket.take(now)) {
            counters.bump(Counter::RECORDS_SKIPPED);
            return;
        }
        int size = 0;
        record->encode(tx.data(), ostrel::kRecordMessageSize, size, &receiver.mask);
        const uint8_t* data = tx.data();
        if (served.named(receiver.object)) {
            size = frameForObject(receiver.object, tx.data(), size, framedTx.data());
            data = framedTx.data();
        }
        sendDatagram(data, size, receiver.role, receiver.endpoint, Counter::RECORDS_SENT);
    }

    const ServedObjects& served;
    const RemoteControlConfig& config;
    ServiceCounters& counters;
    std::atomic<bool>& wakePending;
    std::atomic<uint64_t>& framesProcessed;

    asio::io_context io;
    udp::socket socket;
    asio::posix::stream_descriptor wake;
    asio::steady_timer rateTimer;
    TokenBucket messageBucket;
    TokenBucket captureBucket;
    TokenBucket recordBucket;
    Receivers receivers;
    udp::endpoint sender;
    std::array<uint8_t, kReceiveBufferBytes> rx{};
    std::array<uint8_t, ostrel::kRecordMessageSize> tx{};
    std::array<uint8_t, kLongestReply> framedTx{};
    std::array<uint8_t, kLongestReply + kSignedOverhead> signedTx{};
    std::vector<CachedRecord> records;
    ReturnPath returnPath;
    ReplayGuard replayGuard;
    const bool keyed;
    uint32_t link{0};
    uint64_t lastTime{0};
    std::string warning;
    uint64_t wakeValue{0};
    uint64_t lastFrames{0};
    Clock::time_point nextTick;
    uint16_t boundPort{0};
    int wakeFd;
    std::thread thread;
};

}  // namespace

class RemoteControlService::Impl {
public:
    Impl(ServedObjects served, RemoteControlConfig config)
        : served(served), config(std::move(config)), wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    // The session still watches the descriptor, so it has to be stopped before the descriptor is
    // closed.
    ~Impl() {
        stop();
        if (wakeFd >= 0) ::close(wakeFd);
    }

    bool start(std::string& error) {
        std::lock_guard<std::mutex> lock(lifecycle);
        if (session) return true;
        error = checkConfig(config);
        if (error.empty()) error = served.configError();
        if (!error.empty()) return false;
        if (wakeFd < 0) {
            error = std::string("cannot create the frame signal: ") + std::strerror(errno);
            return false;
        }
        auto created = std::make_unique<Session>(served, config, counters_, wakeFd, wakePending, framesProcessed);
        if (!created->open(error)) return false;
        wakePending.store(false, std::memory_order_relaxed);
        eventfd_t stale = 0;
        eventfd_read(wakeFd, &stale);
        created->run();
        boundPort.store(created->port(), std::memory_order_relaxed);
        session = std::move(created);
        active.store(true, std::memory_order_release);
        return true;
    }

    void stop() {
        std::lock_guard<std::mutex> lock(lifecycle);
        if (!session) return;
        // Cleared first, so that new frames stop signalling while the thread is being shut down.
        active.store(false, std::memory_order_release);
        session->stop();
        session.reset();
        boundPort.store(0, std::memory_order_relaxed);
    }

    bool running() const { return active.load(std::memory_order_acquire); }
    uint16_t port() const { return boundPort.load(std::memory_order_relaxed); }
    std::string openWarning() const {
        std::lock_guard<std::mutex> lock(lifecycle);
        return session ? session->openWarning() : std::string();
    }

    void frameProcessed() noexcept {
        // Counted even while stopped or in timed mode; run() takes the count at that moment as its
        // starting point. It goes up before the signal, so that the woken thread finds a changed
        // number.
        framesProcessed.fetch_add(1, std::memory_order_release);
        if (config.recordRateHz != 0.0 || !active.load(std::memory_order_acquire)) return;
        // One signal until the service thread has taken it: at most one system call a frame,
        // none while the service is still busy with the last one.
        if (!wakePending.exchange(true, std::memory_order_acq_rel)) eventfd_write(wakeFd, 1);
    }

    RemoteControlCounters counters() const { return counters_.snapshot(); }

private:
    const ServedObjects served;
    const RemoteControlConfig config;
    ServiceCounters counters_;
    mutable std::mutex lifecycle;
    std::unique_ptr<Session> session;
    std::atomic<bool> active{false};
    std::atomic<bool> wakePending{false};
    std::atomic<uint64_t> framesProcessed{0};
    std::atomic<uint16_t> boundPort{0};
    int wakeFd;
};

RemoteControlService::RemoteControlService(ostrel::Ostrel& tracker, RemoteControlConfig config)
    : impl(std::make_unique<Impl>(ServedObjects(tracker, config.defaultObject), std::move(config))) {}

RemoteControlService::RemoteControlService(ostrel::TrackerSet& set, RemoteControlConfig config)
    : impl(std::make_unique<Impl>(ServedObjects(set, config.defaultObject), std::move(config))) {}

RemoteControlService::RemoteControlService(ControlledObjects& objects, RemoteControlConfig config)
    : impl(std::make_unique<Impl>(ServedObjects(objects, config.defaultObject), std::move(config))) {}

RemoteControlService::~RemoteControlService() = default;

bool RemoteControlService::start(std::string& error) { return impl->start(error); }
void RemoteControlService::stop() { impl->stop(); }
bool RemoteControlService::running() const { return impl->running(); }
uint16_t RemoteControlService::port() const { return impl->port(); }
std::string RemoteControlService::openWarning() const { return impl->openWarning(); }
void RemoteControlService::frameProcessed() noexcept { impl->frameProcessed(); }
RemoteControlCounters RemoteControlService::counters() const { return impl->counters(); }

}  // namespace remote
}  // namespace mq
