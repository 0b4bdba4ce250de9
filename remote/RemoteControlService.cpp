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
#include <vector>

#include <asio.hpp>

#include "remote/PreferredEndpoint.h"
#include "remote/ReplayGuard.h"
#include "remote/ReturnPath.h"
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

// The longest datagram anything decodes: a command message, signed when the service has keys.
// One byte more is enough to tell an oversize datagram apart, whatever the kernel cuts off.
constexpr int kLongestPlainDatagram =
    ostrel::kCommandMessageSize > kSubscriptionBytes ? ostrel::kCommandMessageSize : kSubscriptionBytes;
constexpr int kLongestSignedDatagram = kLongestPlainDatagram + kSignedOverhead;
constexpr std::size_t kReceiveBufferBytes = kLongestSignedDatagram + 1;
constexpr uint8_t kCommandType = 0x00;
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

struct Receiver {
    udp::endpoint endpoint;
    Clock::time_point expiry;
    OstrelParamsMask mask;
    KeyRole role{KeyRole::COMMAND};
    uint32_t link{0};
    bool active{false};
    // Bytes received from it not yet spent on challenges, and when the next may go: challenges
    // repeated until it proves itself never add up to more than it sent.
    uint64_t credit{0};
    Clock::time_point nextChallenge{};

    bool is(const udp::endpoint& e, uint32_t l) const { return endpoint == e && link == l; }
};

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

struct AtomicCounters {
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> commands{0};
    std::atomic<uint64_t> paramChanges{0};
    std::atomic<uint64_t> subscribes{0};
    std::atomic<uint64_t> unsubscribes{0};
    std::atomic<uint64_t> proofs{0};
    std::atomic<uint64_t> challenged{0};
    std::atomic<uint64_t> oversize{0};
    std::atomic<uint64_t> malformed{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<uint64_t> notAllowed{0};
    std::atomic<uint64_t> badProofs{0};
    std::atomic<uint64_t> rateLimited{0};
    std::atomic<uint64_t> subscribersFull{0};
    std::atomic<uint64_t> unsignedDatagrams{0};
    std::atomic<uint64_t> badSignatures{0};
    std::atomic<uint64_t> replayed{0};
    std::atomic<uint64_t> stale{0};
    std::atomic<uint64_t> receiveErrors{0};
    std::atomic<uint64_t> recordsSent{0};
    std::atomic<uint64_t> recordsSkipped{0};
    std::atomic<uint64_t> challengesSent{0};
    std::atomic<uint64_t> sendErrors{0};
};

void bump(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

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
class Session {
public:
    Session(ostrel::Ostrel& tracker, const RemoteControlConfig& config, AtomicCounters& counters, int wakeFd,
            std::atomic<bool>& wakePending, std::atomic<uint64_t>& framesProcessed)
        : tracker(tracker),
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
          subscribers(static_cast<std::size_t>(config.maxSubscribers)),
          returnPath(config.subscriptionLifetime, kSourceDatagramsPerSecond),
          replayGuard(kReplayStreams, kSignatureWindow),
          keyed(!config.keys.empty()),
          wakeFd(wakeFd) {
        ensureSodium();
        link = randombytes_random();
    }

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

    void run() {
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

    void stop() {
        io.stop();
        if (thread.joinable()) thread.join();
    }

private:
    void receive() {
        socket.async_receive_from(asio::buffer(rx), sender, [this](const asio::error_code& ec, std::size_t bytes) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                bump(counters.receiveErrors);
            } else {
                bump(counters.received);
                // The tracker may throw on a failed allocation or lock; the datagram is then not
                // performed, and the service must go on reading.
                try {
                    handleDatagram(static_cast<int>(bytes));
                } catch (const std::exception&) {
                    bump(counters.refused);
                }
            }
            receive();
        });
    }

    void handleDatagram(int size) {
        if (size > (keyed ? kLongestSignedDatagram : kLongestPlainDatagram)) {
            bump(counters.oversize);
            return;
        }
        const uint8_t* data = rx.data();
        const int received = size;
        // Without keys anyone may do anything; the return-path check still applies.
        KeyRole role = KeyRole::COMMAND;
        uint32_t peerLink = 0;
        if (keyed && !authenticate(data, size, role, peerLink)) return;

        const Clock::time_point now = Clock::now();
        OstrelParamsMask mask;
        bool hasMask = false;
        Cookie cookie{};
        const SubscriptionRequest request = decodeSubscription(data, size, mask, hasMask, &cookie);
        if (request != SubscriptionRequest::NONE) {
            handleSubscription(request, hasMask ? mask : config.mask, cookie, role, peerLink, now);
            return;
        }
        ostrel::OstrelParam param{};
        ostrel::OstrelCommand command{};
        float v1 = 0.0f;
        float v2 = 0.0f;
        float v3 = 0.0f;
        const int kind = ostrel::Ostrel::decodeCommand(data, size, param, command, v1, v2, v3);
        if (kind < 0) {
            bump(counters.malformed);
            return;
        }
        if (role != KeyRole::COMMAND || (kind == 1 && isResourceParam(param) && !config.allowResourceParams)) {
            bump(counters.notAllowed);
        } else if ((kind == 0 && rebuildsPattern(command) && !captureBucket.take(now)) || !messageBucket.take(now)) {
            bump(counters.rateLimited);
            return;
        } else if (!tracker.decodeAndExecuteCommand(data, size)) {
            bump(counters.refused);
        } else {
            bump(data[0] == kCommandType ? counters.commands : counters.paramChanges);
        }
        // Refused or not, the sender gets the records that show what the tracker holds.
        if (!commander.is(sender, peerLink)) {
            commander.credit = 0;
            commander.nextChallenge = now;
        }
        commander.endpoint = sender;
        commander.expiry = now + config.subscriptionLifetime;
        commander.mask = config.mask;
        commander.role = role;
        commander.link = peerLink;
        commander.active = true;
        commander.credit += static_cast<uint64_t>(received);
        challengeCommander(now);
    }

    // Until the commander proves itself (and again once its proof has aged), it is challenged
    // on its datagrams and, should a challenge be lost, on the records it cannot yet have.
    void challengeCommander(Clock::time_point now) {
        const uint64_t bytes = static_cast<uint64_t>(kSubscriptionBytes + (keyed ? kSignedOverhead : 0));
        if (!returnPath.wantsChallenge(commander.endpoint, now) || commander.credit < bytes || now < commander.nextChallenge)
            return;
        if (!returnPath.takeSourceToken(commander.endpoint, now)) return;
        commander.credit -= bytes;
        commander.nextChallenge = now + kChallengeRepeat;
        sendChallenge(commander.role, commander.endpoint, now);
    }

    // Checks the signature and the time of the datagram in `rx`; on success `data` and `size`
    // are the datagram within, and `role` and `peerLink` say who signed it.
    bool authenticate(const uint8_t*& data, int& size, KeyRole& role, uint32_t& peerLink) {
        SignedHeader header;
        switch (openSigned(config.keys, false, rx.data(), size, header, data, size)) {
            case SignedCheck::SIGNED: break;
            case SignedCheck::UNSIGNED: bump(counters.unsignedDatagrams); return false;
            case SignedCheck::MALFORMED: bump(counters.malformed); return false;
            case SignedCheck::UNKNOWN_KEY:
            case SignedCheck::BAD_SIGNATURE: bump(counters.badSignatures); return false;
        }
        switch (replayGuard.check(header.role, header.link, header.time, signatureClockNow())) {
            case ReplayGuard::Verdict::FRESH: break;
            case ReplayGuard::Verdict::STALE: bump(counters.stale); return false;
            case ReplayGuard::Verdict::REPLAYED: bump(counters.replayed); return false;
        }
        role = header.role;
        peerLink = header.link;
        return true;
    }

    void handleSubscription(SubscriptionRequest request, const OstrelParamsMask& mask, const Cookie& cookie, KeyRole role,
                            uint32_t peerLink, Clock::time_point now) {
        if (request == SubscriptionRequest::CHALLENGE) {
            bump(counters.malformed);
            return;
        }
        if (!returnPath.takeSourceToken(sender, now)) {
            bump(counters.rateLimited);
            return;
        }
        if (request == SubscriptionRequest::PROOF) {
            bump(returnPath.acceptProof(sender, cookie, now) ? counters.proofs : counters.badProofs);
            return;
        }
        if (request == SubscriptionRequest::UNSUBSCRIBE) {
            unsubscribe(peerLink);
            return;
        }
        if (!returnPath.proven(sender, now)) {
            bump(counters.challenged);
            sendChallenge(role, sender, now);
            return;
        }
        subscribe(mask, role, peerLink, now);
        if (returnPath.wantsChallenge(sender, now)) sendChallenge(role, sender, now);
    }

    void subscribe(const OstrelParamsMask& mask, KeyRole role, uint32_t peerLink, Clock::time_point now) {
        Receiver* slot = nullptr;
        for (Receiver& s : subscribers) {
            if (s.active && s.is(sender, peerLink)) {
                slot = &s;
                break;
            }
        }
        for (Receiver& s : subscribers) {
            if (slot != nullptr) break;
            if (!s.active || s.expiry <= now) slot = &s;
        }
        if (slot == nullptr) {
            bump(counters.subscribersFull);
            return;
        }
        slot->endpoint = sender;
        slot->expiry = now + config.subscriptionLifetime;
        slot->mask = mask;
        slot->role = role;
        slot->link = peerLink;
        slot->active = true;
        bump(counters.subscribes);
    }

    void unsubscribe(uint32_t peerLink) {
        for (Receiver& s : subscribers) {
            if (s.active && s.is(sender, peerLink)) s.active = false;
        }
        if (commander.active && commander.is(sender, peerLink)) commander.active = false;
        bump(counters.unsubscribes);
    }

    // A challenge is 8 bytes, signed or not as the datagram that drew it, which is never shorter.
    void sendChallenge(KeyRole role, const udp::endpoint& to, Clock::time_point now) {
        uint8_t challenge[kSubscriptionBytes];
        int size = 0;
        encodeChallenge(challenge, size, returnPath.cookieFor(to, now));
        sendDatagram(challenge, size, role, to, counters.challengesSent);
    }

    void sendDatagram(const uint8_t* data, int size, KeyRole role, const udp::endpoint& to, std::atomic<uint64_t>& sent) {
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
        bump(ec ? counters.sendErrors : sent);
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
                                     bump(counters.receiveErrors);
                                     return;
                                 }
                                 awaitFrame();
                             });
    }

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

    void publish() {
        const Clock::time_point now = Clock::now();
        bool anyone = commander.active && commander.expiry > now;
        for (const Receiver& s : subscribers) anyone = anyone || (s.active && s.expiry > now);
        if (!anyone) return;
        if (commander.active && commander.expiry > now) challengeCommander(now);
        try {
            tracker.getParams(record);
        } catch (const std::exception&) {
            bump(counters.sendErrors);
            return;
        }
        // The commander first, so that subscribers cannot use up the record budget before it; a
        // subscribed commander gets one record a frame, with the fields it subscribed for.
        Receiver* first = &commander;
        for (Receiver& s : subscribers) {
            if (commander.active && s.active && s.expiry > now && s.is(commander.endpoint, commander.link)) first = &s;
        }
        sendTo(*first, now);
        for (Receiver& s : subscribers) {
            if (&s != first) sendTo(s, now);
        }
    }

    void sendTo(Receiver& receiver, Clock::time_point now) {
        if (!receiver.active) return;
        if (receiver.expiry <= now) {
            receiver.active = false;
            return;
        }
        // Nothing but challenges to an address that has not shown that it asked.
        if (!returnPath.proven(receiver.endpoint, now)) return;
        if (!recordBucket.take(now)) {
            bump(counters.recordsSkipped);
            return;
        }
        int size = 0;
        record.encode(tx.data(), static_cast<int>(tx.size()), size, &receiver.mask);
        sendDatagram(tx.data(), size, receiver.role, receiver.endpoint, counters.recordsSent);
    }

    ostrel::Ostrel& tracker;
    const RemoteControlConfig& config;
    AtomicCounters& counters;
    std::atomic<bool>& wakePending;
    std::atomic<uint64_t>& framesProcessed;

    asio::io_context io;
    udp::socket socket;
    asio::posix::stream_descriptor wake;
    asio::steady_timer rateTimer;
    TokenBucket messageBucket;
    TokenBucket captureBucket;
    TokenBucket recordBucket;
    std::vector<Receiver> subscribers;
    Receiver commander;
    udp::endpoint sender;
    std::array<uint8_t, kReceiveBufferBytes> rx{};
    std::array<uint8_t, ostrel::kRecordMessageSize> tx{};
    std::array<uint8_t, ostrel::kRecordMessageSize + kSignedOverhead> signedTx{};
    ReturnPath returnPath;
    ReplayGuard replayGuard;
    const bool keyed;
    uint32_t link{0};
    uint64_t lastTime{0};
    std::string warning;
    OstrelParams record;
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
    Impl(ostrel::Ostrel& tracker, RemoteControlConfig config)
        : tracker(tracker), config(std::move(config)), wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    ~Impl() {
        stop();
        if (wakeFd >= 0) ::close(wakeFd);
    }

    bool start(std::string& error) {
        std::lock_guard<std::mutex> lock(lifecycle);
        if (session) return true;
        error = checkConfig(config);
        if (!error.empty()) return false;
        if (wakeFd < 0) {
            error = std::string("cannot create the frame signal: ") + std::strerror(errno);
            return false;
        }
        auto created = std::make_unique<Session>(tracker, config, counters_, wakeFd, wakePending, framesProcessed);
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
        framesProcessed.fetch_add(1, std::memory_order_release);
        if (config.recordRateHz != 0.0 || !active.load(std::memory_order_acquire)) return;
        // One signal until the service thread has taken it: at most one system call a frame,
        // none while the service is still busy with the last one.
        if (!wakePending.exchange(true, std::memory_order_acq_rel)) eventfd_write(wakeFd, 1);
    }

    RemoteControlCounters counters() const {
        RemoteControlCounters c;
        const auto get = [](const std::atomic<uint64_t>& v) { return v.load(std::memory_order_relaxed); };
        const AtomicCounters& a = counters_;
        c.received = get(a.received);
        c.commands = get(a.commands);
        c.paramChanges = get(a.paramChanges);
        c.subscribes = get(a.subscribes);
        c.unsubscribes = get(a.unsubscribes);
        c.proofs = get(a.proofs);
        c.challenged = get(a.challenged);
        c.oversize = get(a.oversize);
        c.malformed = get(a.malformed);
        c.refused = get(a.refused);
        c.notAllowed = get(a.notAllowed);
        c.badProofs = get(a.badProofs);
        c.rateLimited = get(a.rateLimited);
        c.subscribersFull = get(a.subscribersFull);
        c.unsignedDatagrams = get(a.unsignedDatagrams);
        c.badSignatures = get(a.badSignatures);
        c.replayed = get(a.replayed);
        c.stale = get(a.stale);
        c.receiveErrors = get(a.receiveErrors);
        c.recordsSent = get(a.recordsSent);
        c.recordsSkipped = get(a.recordsSkipped);
        c.challengesSent = get(a.challengesSent);
        c.sendErrors = get(a.sendErrors);
        return c;
    }

private:
    ostrel::Ostrel& tracker;
    const RemoteControlConfig config;
    AtomicCounters counters_;
    mutable std::mutex lifecycle;
    std::unique_ptr<Session> session;
    std::atomic<bool> active{false};
    std::atomic<bool> wakePending{false};
    std::atomic<uint64_t> framesProcessed{0};
    std::atomic<uint16_t> boundPort{0};
    int wakeFd;
};

RemoteControlService::RemoteControlService(ostrel::Ostrel& tracker, RemoteControlConfig config)
    : impl(std::make_unique<Impl>(tracker, std::move(config))) {}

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
