/*
 * Runs a UDP control port for one tracker on a single service thread. Impl guards start and stop
 * with a mutex and holds what outlives a run: the counters, the frame count and the eventfd. Each
 * start() builds a Session, whose socket, timer and receiver list belong to its thread once run()
 * has started it. Incoming datagrams either change the subscriber list or go to the tracker, and
 * the sender of the last accepted command becomes the commander. publish(), driven by frame
 * signals or by a timer, sends the tracker's current record to the receivers that have not
 * expired.
 */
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
#include "remote/SubscriptionMessage.h"
#include "remote/TokenBucket.h"

namespace mq {
namespace remote {

namespace {

using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using ostrel::OstrelParams;
using ostrel::OstrelParamsMask;

// The longest datagram anything decodes: a command message. One byte more is enough to tell
// an oversize datagram apart, whatever the kernel cuts off.
constexpr int kCommandMessageBytes = 19;
// Takes the longer of the two message kinds, so the receive buffer follows if the subscription
// message grows.
constexpr int kLongestValidDatagram = kCommandMessageBytes > kSubscriptionBytes ? kCommandMessageBytes : kSubscriptionBytes;
constexpr std::size_t kReceiveBufferBytes = kLongestValidDatagram + 1;
constexpr int kFullRecordBytes = 135;
constexpr uint8_t kCommandType = 0x00;
// The buckets hold a tenth of a second of their rate, so that a burst cannot queue more than
// that for one frame.
constexpr double kBurstSeconds = 0.1;

// One destination for records: a subscriber slot or the commander. It counts only while `active`
// is set and `expiry` lies ahead; an expired entry may stay active until sendTo() clears it or
// subscribe() reuses it, so both have to be tested.
struct Receiver {
    udp::endpoint endpoint;
    Clock::time_point expiry;
    OstrelParamsMask mask;
    bool active{false};
};

// Written by the service thread and read by counters() from any thread. Kept outside Session so
// that the totals survive a stop and a new start.
struct AtomicCounters {
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> commands{0};
    std::atomic<uint64_t> paramChanges{0};
    std::atomic<uint64_t> subscribes{0};
    std::atomic<uint64_t> unsubscribes{0};
    std::atomic<uint64_t> oversize{0};
    std::atomic<uint64_t> malformed{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<uint64_t> rateLimited{0};
    std::atomic<uint64_t> subscribersFull{0};
    std::atomic<uint64_t> receiveErrors{0};
    std::atomic<uint64_t> recordsSent{0};
    std::atomic<uint64_t> recordsSkipped{0};
    std::atomic<uint64_t> sendErrors{0};
};

// Relaxed order is enough: each counter stands alone and nothing else is published through it.
void bump(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// Returns an empty string when the settings are usable, otherwise the reason. The floating-point
// tests are written as negated conditions so that NaN, which fails each comparison, is refused
// too. The address and port are tested later, by Session::open().
std::string checkConfig(const RemoteControlConfig& c) {
    if (!(c.recordRateHz >= 0.0 && std::isfinite(c.recordRateHz)))
        return "recordRateHz must be 0 (a record per frame) or a finite rate above 0";
    if (!(c.maxRecordsPerSecond > 0.0 && std::isfinite(c.maxRecordsPerSecond)))
        return "maxRecordsPerSecond must be a finite number above 0";
    if (!(c.maxMessagesPerSecond > 0.0 && std::isfinite(c.maxMessagesPerSecond)))
        return "maxMessagesPerSecond must be a finite number above 0";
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
          recordBucket(config.maxRecordsPerSecond, kBurstSeconds),
          subscribers(static_cast<std::size_t>(config.maxSubscribers)),
          wakeFd(wakeFd) {}

    // Released, not closed, because a later session watches the same descriptor. It is open only
    // in the record-per-frame mode. The thread must have been joined by stop() before this runs:
    // destroying a joinable std::thread ends the program.
    ~Session() {
        // The descriptor belongs to the service, which outlives every session.
        if (wake.is_open()) wake.release();
    }

    // Does what can fail for outside reasons before any thread exists, so that start() can report
    // it and simply drop the session.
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
        socket.open(local.protocol(), ec);
        if (!ec) socket.bind(local, ec);
        // Records go out with plain sends that fail rather than wait when the socket is full.
        if (!ec) socket.non_blocking(true, ec);
        if (ec) {
            error = "cannot bind the control port " + config.address + ":" + std::to_string(config.port) + ": " +
                    ec.message();
            return false;
        }
        // Asked from the socket instead of taken from the settings, since port 0 lets the system
        // pick one.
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
    // Keeps one read outstanding: the handler deals with the datagram and then queues the next
    // read. `rx` and `sender` are thus overwritten only after handleDatagram() has finished with
    // them. An aborted read ends the chain, while other errors are counted and reading goes on.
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

    // Sorts a datagram in steps, each with its own counter: too long, subscription,
    // unsubscription, undecodable, over the rate, refused by the tracker, accepted. Subscriptions
    // return before the rate limit, so renewals do not use up the allowance for commands.
    void handleDatagram(int size) {
        if (size > kLongestValidDatagram) {
            bump(counters.oversize);
            return;
        }
        OstrelParamsMask mask;
        bool hasMask = false;
        const SubscriptionRequest request = decodeSubscription(rx.data(), size, mask, hasMask);
        if (request == SubscriptionRequest::SUBSCRIBE) {
            subscribe(hasMask ? mask : config.mask);
            return;
        }
        if (request == SubscriptionRequest::UNSUBSCRIBE) {
            unsubscribe();
            return;
        }
        ostrel::OstrelParam param{};
        ostrel::OstrelCommand command{};
        float v1 = 0.0f;
        float v2 = 0.0f;
        float v3 = 0.0f;
        // A trial decode whose results are not used further. It tells malformed datagrams from
        // those the tracker refuses, and keeps malformed ones from taking a token from the bucket.
        if (ostrel::Ostrel::decodeCommand(rx.data(), size, param, command, v1, v2, v3) < 0) {
            bump(counters.malformed);
            return;
        }
        const Clock::time_point now = Clock::now();
        if (!messageBucket.take(now)) {
            bump(counters.rateLimited);
            return;
        }
        if (!tracker.decodeAndExecuteCommand(rx.data(), size)) {
            bump(counters.refused);
            return;
        }
        bump(rx[0] == kCommandType ? counters.commands : counters.paramChanges);
        // Only an accepted message makes its sender the commander, and it replaces the previous
        // one. Each further accepted message renews the expiry.
        commander.endpoint = sender;
        commander.expiry = now + config.subscriptionLifetime;
        commander.mask = config.mask;
        commander.active = true;
    }

    // Makes or renews the subscription of `sender`. A renewal also replaces the mask, so a client
    // can change its fields without unsubscribing first.
    void subscribe(const OstrelParamsMask& mask) {
        const Clock::time_point now = Clock::now();
        Receiver* slot = nullptr;
        // The sender's own slot is looked for first. If slot 0 were free and the sender already
        // held slot 3, a single pass would take slot 0 as well and the sender would get each
        // record twice.
        for (Receiver& s : subscribers) {
            if (s.active && s.endpoint == sender) {
                slot = &s;
                break;
            }
        }
        // A new sender gets the first slot that is free or expired. With maxSubscribers at 0 there
        // is none, and every subscription is counted as subscribersFull.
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
        slot->active = true;
        bump(counters.subscribes);
    }

    // Ends both ways of getting records, as a subscriber and as the commander, so a client that
    // only sent commands can use it too.
    void unsubscribe() {
        for (Receiver& s : subscribers) {
            if (s.active && s.endpoint == sender) s.active = false;
        }
        if (commander.active && commander.endpoint == sender) commander.active = false;
        bump(counters.unsubscribes);
    }

    void awaitFrame() {
        // Reading an eventfd returns its count and resets it to zero, so one read takes in all
        // signals so far. `wakeValue` is a member because the buffer must live until the read
        // completes.
        wake.async_read_some(asio::buffer(&wakeValue, sizeof wakeValue),
                             [this](const asio::error_code& ec, std::size_t) {
                                 if (ec == asio::error::operation_aborted) return;
                                 // Cleared before the record is read: a frame finishing from
                                 // here on signals again, so none is missed.
                                 wakePending.store(false, std::memory_order_release);
                                 const uint64_t frames = framesProcessed.load(std::memory_order_acquire);
                                 // Several frames since the last wake lead to one record, the
                                 // tracker's current one; a wake without a new frame sends
                                 // nothing.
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

    void publish() {
        const Clock::time_point now = Clock::now();
        // The tracker is not asked for its record while nobody is there to receive it.
        bool anyone = commander.active && commander.expiry > now;
        for (const Receiver& s : subscribers) anyone = anyone || (s.active && s.expiry > now);
        if (!anyone) return;
        try {
            // Read once per round, so all receivers get the same state, each through its own mask.
            tracker.getParams(record);
        } catch (const std::exception&) {
            bump(counters.sendErrors);
            return;
        }
        // A subscribed commander gets one record a frame, with the fields it subscribed for.
        bool commanderSubscribed = false;
        for (Receiver& s : subscribers) {
            commanderSubscribed = commanderSubscribed || (s.active && s.expiry > now && s.endpoint == commander.endpoint);
            sendTo(s, now);
        }
        if (!commanderSubscribed) sendTo(commander, now);
    }

    // Sends the current `record` to one receiver if it is still entitled to it. An expired
    // receiver is switched off here. One that is over the record rate only misses this record and
    // stays active.
    void sendTo(Receiver& receiver, Clock::time_point now) {
        if (!receiver.active) return;
        if (receiver.expiry <= now) {
            receiver.active = false;
            return;
        }
        if (!recordBucket.take(now)) {
            bump(counters.recordsSkipped);
            return;
        }
        int size = 0;
        record.encode(tx.data(), static_cast<int>(tx.size()), size, &receiver.mask);
        asio::error_code ec;
        socket.send_to(asio::buffer(tx.data(), static_cast<std::size_t>(size)), receiver.endpoint, 0, ec);
        // A full socket buffer counts as a send error here, because the non-blocking send returns
        // at once instead of waiting.
        bump(ec ? counters.sendErrors : counters.recordsSent);
    }

    ostrel::Ostrel& tracker;
    const RemoteControlConfig& config;
    AtomicCounters& counters;
    std::atomic<bool>& wakePending;
    std::atomic<uint64_t>& framesProcessed;

    // Declared before the socket, descriptor and timer that are built on it, and therefore
    // destroyed after them.
    asio::io_context io;
    udp::socket socket;
    asio::posix::stream_descriptor wake;
    asio::steady_timer rateTimer;
    // With the default 200 messages per second, a tenth of a second allows bursts of 20; the
    // record bucket's default of 1000 allows 100.
    TokenBucket messageBucket;
    TokenBucket recordBucket;
    std::vector<Receiver> subscribers;
    Receiver commander;
    udp::endpoint sender;
    std::array<uint8_t, kReceiveBufferBytes> rx{};
    std::array<uint8_t, kFullRecordBytes> tx{};
    OstrelParams record;
    uint64_t wakeValue{0};
    uint64_t lastFrames{0};
    Clock::time_point nextTick;
    uint16_t boundPort{0};
    int wakeFd;
    std::thread thread;
};

}  // namespace

// Separates the lifetime of the service from that of a run: `session` exists only between start()
// and stop(), everything else for as long as the service. `lifecycle` serialises start() and
// stop(), while running(), port(), counters() and frameProcessed() use atomics and never wait for
// it.
class RemoteControlService::Impl {
public:
    Impl(ostrel::Ostrel& tracker, RemoteControlConfig config)
        : tracker(tracker), config(std::move(config)), wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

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
        if (!error.empty()) return false;
        if (wakeFd < 0) {
            error = std::string("cannot create the frame signal: ") + std::strerror(errno);
            return false;
        }
        auto created = std::make_unique<Session>(tracker, config, counters_, wakeFd, wakePending, framesProcessed);
        if (!created->open(error)) return false;
        // A frame signalled just before the last stop() may have left this flag set, and
        // frameProcessed() would then never write again. The leftover eventfd count is drained for
        // the same reason: it belongs to the earlier run.
        wakePending.store(false, std::memory_order_relaxed);
        eventfd_t stale = 0;
        eventfd_read(wakeFd, &stale);
        created->run();
        boundPort.store(created->port(), std::memory_order_relaxed);
        session = std::move(created);
        // Set last, once the session is in place, because frameProcessed() starts signalling when
        // it sees this.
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

    // The values are read one after another, not as one atomic set. While datagrams come in,
    // `received` and the sum of the outcome counters can therefore differ for a moment.
    RemoteControlCounters counters() const {
        RemoteControlCounters c;
        const auto get = [](const std::atomic<uint64_t>& v) { return v.load(std::memory_order_relaxed); };
        const AtomicCounters& a = counters_;
        c.received = get(a.received);
        c.commands = get(a.commands);
        c.paramChanges = get(a.paramChanges);
        c.subscribes = get(a.subscribes);
        c.unsubscribes = get(a.unsubscribes);
        c.oversize = get(a.oversize);
        c.malformed = get(a.malformed);
        c.refused = get(a.refused);
        c.rateLimited = get(a.rateLimited);
        c.subscribersFull = get(a.subscribersFull);
        c.receiveErrors = get(a.receiveErrors);
        c.recordsSent = get(a.recordsSent);
        c.recordsSkipped = get(a.recordsSkipped);
        c.sendErrors = get(a.sendErrors);
        return c;
    }

private:
    ostrel::Ostrel& tracker;
    // Constant after construction, which is why frameProcessed() and the service thread may read
    // it without a lock.
    const RemoteControlConfig config;
    AtomicCounters counters_;
    std::mutex lifecycle;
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
void RemoteControlService::frameProcessed() noexcept { impl->frameProcessed(); }
RemoteControlCounters RemoteControlService::counters() const { return impl->counters(); }

}  // namespace remote
}  // namespace mq
