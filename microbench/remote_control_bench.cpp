// orvalis_remote_bench: what the UDP remote control costs and how fast it answers, on the
// loopback. A tracker follows an object in 640 x 480 grey frames on its own thread (back to back,
// or paced at 30 frames a second) while a client changes a parameter and times how long until a
// record shows it; then the most records a second the service sends; then the cost of
// frameProcessed() on the processing thread.
//
// --hostile N: a keyed port takes N hostile datagrams (unsigned, forged, changed, truncated,
// stale, replayed, oversize) from 16 sockets while frames run at 30 fps and a keyed watcher
// receives; every one must be counted and none taken.
// --burst: the default port takes each kind of command and parameter change at the allowed
// rate for a second; the worst frame and the growth of the process's memory show what any
// datagram can cost.
//
//   orvalis_remote_bench [--commands N] [--hostile N] [--burst]

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"
#include <asio.hpp>

#include "remote/RemoteClient.h"
#include "remote/RemoteControlService.h"
#include "remote/RemoteKeys.h"
#include "remote/SignedDatagram.h"
#include "remote/SubscriptionMessage.h"
#include "video/Frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::remote::ReceiveStatus;
using mq::remote::RemoteClient;
using mq::remote::RemoteControlConfig;
using mq::remote::RemoteControlService;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

long long threadMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

class FrameLoop {
public:
    FrameLoop(mq::ostrel::Orvalis& tracker, RemoteControlService& service, double fps) {
        thread = std::thread([this, &tracker, &service, fps] {
            mq::video::Frame frame(kWidth, kHeight, mq::video::Fourcc::GRAY);
            for (uint32_t i = 0; i < frame.size; ++i) frame.data[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
            const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fps > 0 ? 1.0 / fps : 0.0));
            Clock::time_point next = Clock::now();
            while (!stop.load()) {
                // The processing thread's own CPU time: what a datagram makes the frame do, without
                // the preemptions of a shared machine.
                const long long start = threadMicros();
                tracker.processFrame(frame);
                const long long micros = threadMicros() - start;
                if (micros > worstMicros.load()) worstMicros.store(micros);
                service.frameProcessed();
                frames.fetch_add(1);
                if (fps > 0) {
                    next += period;
                    std::this_thread::sleep_until(next);
                }
            }
        });
    }
    ~FrameLoop() {
        stop.store(true);
        thread.join();
    }
    std::atomic<long long> frames{0};
    std::atomic<long long> worstMicros{0};

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

void configure(mq::ostrel::Orvalis& tracker) {
    OstrelParams params;
    tracker.getParams(params);
    params.numChannels = 1;
    tracker.initOstrel(params);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[i];
}

bool measureLatency(double fps, int commands) {
    mq::ostrel::Orvalis tracker;
    configure(tracker);
    RemoteControlConfig config;
    // The commands here come one at a time, each after the last one's effect; the bound is
    // lifted only so that a fast frame rate can send more than its default 200 a second.
    config.maxMessagesPerSecond = 1.0e6;
    RemoteControlService service(tracker, config);
    std::string error;
    if (!service.start(error)) {
        std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
        return false;
    }
    FrameLoop loop(tracker, service, fps);
    RemoteClient client;
    if (!client.open({"127.0.0.1", service.port()}, error)) {
        std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
        return false;
    }
    // Frames cost what they cost while tracking.
    tracker.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, kWidth / 2.0f, kHeight / 2.0f, -1.0f);
    std::vector<double> latencies;
    const long long framesBefore = loop.frames.load();
    const Clock::time_point begin = Clock::now();
    std::mt19937 random(30);
    for (int i = 0; i < commands; ++i) {
        // Sent at a random moment of the frame interval, not right after the last record, as an
        // operator's command would be.
        if (fps > 0) {
            std::uniform_real_distribution<double> phase(0.0, 1.0 / fps);
            std::this_thread::sleep_for(std::chrono::duration<double>(phase(random)));
        }
        // Each value differs from the last, so the first record that holds it shows the effect.
        const int value = 100 + (i % 2 == 0 ? i % 1000 : 1500 + i % 500);
        const Clock::time_point sent = Clock::now();
        if (!client.sendParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE, static_cast<float>(value), error)) {
            std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
            return false;
        }
        OstrelParams record;
        for (;;) {
            if (client.receiveRecord(record, std::chrono::seconds(5), error) != ReceiveStatus::RECORD) {
                std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
                return false;
            }
            if (record.maxFramesInLostMode == value) break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const double frameMs = 1000.0 * seconds / static_cast<double>(std::max(1LL, loop.frames.load() - framesBefore));
    std::printf("%-22s %7.2f ms/frame   latency ms: min %.2f  median %.2f  p90 %.2f  max %.2f  (%d commands)\n",
                fps > 0 ? "frames at 30 fps" : "frames back to back", frameMs, percentile(latencies, 0.0),
                percentile(latencies, 0.5), percentile(latencies, 0.9), percentile(latencies, 1.0), commands);
    return true;
}

bool measureRecordRate(int receivers) {
    mq::ostrel::Orvalis tracker;
    configure(tracker);
    RemoteControlConfig config;
    // A timer far faster than any socket: the service sends as fast as it can.
    config.recordRateHz = 1.0e6;
    config.maxRecordsPerSecond = 1.0e9;
    config.maxSubscribers = receivers;
    RemoteControlService service(tracker, config);
    std::string error;
    if (!service.start(error)) {
        std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
        return false;
    }
    std::vector<RemoteClient> clients(static_cast<std::size_t>(receivers));
    for (RemoteClient& c : clients) {
        if (!c.open({"127.0.0.1", service.port()}, error) || !c.subscribe(nullptr, error)) {
            std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
            return false;
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<long long> received{0};
    std::vector<std::thread> readers;
    for (RemoteClient& c : clients) {
        readers.emplace_back([&c, &stop, &received] {
            OstrelParams record;
            std::string e;
            while (!stop.load()) {
                if (c.receiveRecord(record, std::chrono::milliseconds(100), e) == ReceiveStatus::RECORD) received.fetch_add(1);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sentBefore = service.counters().recordsSent;
    const long long receivedBefore = received.load();
    const Clock::time_point begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const auto counters = service.counters();
    const long long got = received.load() - receivedBefore;
    stop.store(true);
    for (std::thread& t : readers) t.join();
    std::printf("records per second, %d receiver%s: sent %.0f, received %.0f (send errors %llu)\n", receivers,
                receivers == 1 ? "" : "s", static_cast<double>(counters.recordsSent - sentBefore) / seconds,
                static_cast<double>(got) / seconds, static_cast<unsigned long long>(counters.sendErrors));
    return true;
}

bool measureFrameSignal() {
    mq::ostrel::Orvalis tracker;
    RemoteControlService service(tracker);
    std::string error;
    RemoteClient watcher;
    if (!service.start(error) || !watcher.open({"127.0.0.1", service.port()}, error) || !watcher.subscribe(nullptr, error)) {
        std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
        return false;
    }
    OstrelParams ignored;
    while (service.counters().subscribes == 0) watcher.receiveRecord(ignored, std::chrono::milliseconds(1), error);
    constexpr int kCalls = 1000000;
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < kCalls; ++i) service.frameProcessed();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count() / kCalls;
    // One call at a time, each after the service has taken the previous signal: the system call.
    constexpr int kSignals = 2000;
    double signalNs = 0.0;
    for (int i = 0; i < kSignals; ++i) {
        const auto handled = [&service] {
            const auto c = service.counters();
            return c.recordsSent + c.recordsSkipped;
        };
        const auto before = handled();
        const Clock::time_point t0 = Clock::now();
        service.frameProcessed();
        signalNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
        while (handled() == before && Clock::now() < deadline) std::this_thread::yield();
    }
    std::printf("frameProcessed(): %.0f ns a call back to back, %.0f ns when it signals the service thread\n", ns,
                signalNs / kSignals);
    return true;
}

using Bytes = std::vector<uint8_t>;

Bytes commandBytes(mq::ostrel::OstrelCommand id, float a1, float a2, float a3) {
    Bytes bytes(19);
    int size = 0;
    mq::ostrel::Ostrel::encodeCommand(bytes.data(), size, id, a1, a2, a3);
    return bytes;
}

Bytes paramBytes(OstrelParam id, float value) {
    Bytes bytes(11);
    int size = 0;
    mq::ostrel::Ostrel::encodeSetParamCommand(bytes.data(), size, id, value);
    return bytes;
}

Bytes signedBytes(const mq::remote::Key& key, uint32_t link, uint64_t time, const Bytes& inner) {
    Bytes out(inner.size() + mq::remote::kSignedOverhead);
    mq::remote::SignedHeader header;
    header.role = mq::remote::KeyRole::COMMAND;
    header.link = link;
    header.time = time;
    mq::remote::signDatagram(key, header, inner.data(), static_cast<int>(inner.size()), out.data());
    return out;
}

long long residentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// A watcher on its own thread, renewing its subscription every second.
class Watcher {
public:
    Watcher(const mq::remote::Endpoint& service, const mq::remote::RemoteKeys& keys) {
        std::string error;
        client.open(service, error);
        client.setKeys(keys);
        thread = std::thread([this] {
            OstrelParams record;
            std::string e;
            Clock::time_point renew{};
            while (!stop.load()) {
                if (Clock::now() >= renew) {
                    client.subscribe(nullptr, e);
                    renew = Clock::now() + std::chrono::seconds(1);
                }
                if (client.receiveRecord(record, std::chrono::milliseconds(100), e) == ReceiveStatus::RECORD)
                    records.fetch_add(1);
            }
        });
    }
    ~Watcher() {
        stop.store(true);
        thread.join();
    }
    std::atomic<long long> records{0};

private:
    RemoteClient client;
    std::atomic<bool> stop{false};
    std::thread thread;
};

bool measureHostile(long long datagrams) {
    mq::ostrel::Orvalis tracker;
    configure(tracker);
    RemoteControlConfig config;
    config.keys = mq::remote::generateKeys();
    RemoteControlService service(tracker, config);
    std::string error;
    if (!service.start(error)) {
        std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
        return false;
    }
    FrameLoop loop(tracker, service, 30.0);
    mq::remote::RemoteKeys watchOnly;
    watchOnly.watch = config.keys.watch;
    Watcher watcher({"127.0.0.1", service.port()}, watchOnly);
    while (service.counters().subscribes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const mq::remote::Key& key = *config.keys.command;
    const mq::remote::RemoteKeys other = mq::remote::generateKeys();
    const uint64_t now = mq::remote::signatureClockNow();
    const uint64_t minute = 60 * mq::remote::kSignatureTicksPerSecond;
    const Bytes reset = commandBytes(mq::ostrel::OstrelCommand::RESET, -1, -1, -1);
    Bytes subscribe(8);
    int size = 0;
    mq::remote::encodeSubscribe(subscribe.data(), size);
    std::vector<Bytes> kinds = {reset, subscribe, signedBytes(*other.command, 1, now, reset),
                                signedBytes(key, 1, now - 60 * minute, reset), signedBytes(key, 1, now + minute, reset),
                                Bytes(300, 0x20)};
    Bytes changed = signedBytes(key, 1, now, reset);
    changed[20] ^= 1;
    kinds.push_back(changed);
    Bytes truncated = signedBytes(key, 1, now, reset);
    truncated.resize(truncated.size() - 5);
    kinds.push_back(truncated);
    // A genuine datagram, taken once, then replayed among the rest.
    asio::io_context io;
    const asio::ip::udp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), service.port());
    std::vector<asio::ip::udp::socket> sockets;
    for (int i = 0; i < 16; ++i) sockets.emplace_back(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const Bytes genuine = signedBytes(key, 2, now, paramBytes(OstrelParam::LOST_MODE_OPTION, 1.0f));
    sockets[0].send_to(asio::buffer(genuine), to);
    while (service.counters().paramChanges == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kinds.push_back(genuine);

    const auto start = service.counters();
    const long long framesBefore = loop.frames.load();
    const long long recordsBefore = watcher.records.load();
    const Clock::time_point begin = Clock::now();
    std::mt19937 random(1000000);
    // A bounded number in flight, so that the kernel drops none before the service reads it.
    constexpr long long kInFlight = 64;
    for (long long i = 0; i < datagrams; ++i) {
        sockets[static_cast<std::size_t>(i % 16)].send_to(asio::buffer(kinds[random() % kinds.size()]), to);
        if (i >= kInFlight) {
            while (service.counters().received < start.received + static_cast<uint64_t>(i - kInFlight)) std::this_thread::yield();
        }
    }
    using C = mq::remote::RemoteControlCounters;
    mq::remote::RemoteControlCounters c;
    const auto delta = [&](uint64_t C::*field) { return static_cast<unsigned long long>(c.*field - start.*field); };
    const auto droppedNow = [&] {
        return delta(&C::unsignedDatagrams) + delta(&C::badSignatures) + delta(&C::malformed) + delta(&C::stale) +
               delta(&C::replayed) + delta(&C::oversize);
    };
    // The last ones in flight; a second without progress means the kernel dropped them.
    uint64_t seen = 0;
    Clock::time_point progress = Clock::now();
    for (;;) {
        c = service.counters();
        if (droppedNow() + delta(&C::commands) + delta(&C::paramChanges) >= static_cast<unsigned long long>(datagrams)) break;
        if (c.received != seen) {
            seen = c.received;
            progress = Clock::now();
        } else if (Clock::now() - progress > std::chrono::seconds(1)) {
            break;
        }
        std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    c = service.counters();
    std::printf("hostile datagrams: %lld from 16 sockets in %.1f s (%.0f a second)\n", datagrams, seconds,
                static_cast<double>(datagrams) / seconds);
    const unsigned long long dropped = droppedNow();
    std::printf("  commands and changes taken %llu; dropped and counted %llu: unsigned %llu, bad signature %llu, "
                "malformed %llu, stale %llu, replayed %llu, oversize %llu\n",
                delta(&C::commands) + delta(&C::paramChanges), dropped, delta(&C::unsignedDatagrams), delta(&C::badSignatures),
                delta(&C::malformed), delta(&C::stale), delta(&C::replayed), delta(&C::oversize));
    std::printf("  the watcher's own: %llu subscriptions, %llu proofs\n", delta(&C::subscribes), delta(&C::proofs));
    std::printf("  frames meanwhile %lld (%.1f fps), worst frame %.2f ms; watcher records %lld\n",
                loop.frames.load() - framesBefore, static_cast<double>(loop.frames.load() - framesBefore) / seconds,
                static_cast<double>(loop.worstMicros.load()) / 1000.0, watcher.records.load() - recordsBefore);
    return true;
}

// A socket that never answers stands for a forged source address: what the port sends to it is
// what a victim of reflection would receive.
bool measureReflection() {
    mq::ostrel::Orvalis tracker;
    configure(tracker);
    RemoteControlService service(tracker);
    std::string error;
    if (!service.start(error)) {
        std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
        return false;
    }
    FrameLoop loop(tracker, service, 0.0);
    asio::io_context io;
    asio::ip::udp::socket victim(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    victim.non_blocking(true);
    const asio::ip::udp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), service.port());
    Bytes subscribe(8);
    int size = 0;
    mq::remote::encodeSubscribe(subscribe.data(), size);
    const std::vector<Bytes> kinds = {subscribe, commandBytes(mq::ostrel::OstrelCommand::RESET, -1, -1, -1),
                                      paramBytes(OstrelParam::LOST_MODE_OPTION, 1.0f)};
    unsigned long long in = 0, out = 0, records = 0, datagrams = 0;
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < 3000; ++i) {
        const Bytes& b = kinds[static_cast<std::size_t>(i) % kinds.size()];
        victim.send_to(asio::buffer(b), to);
        in += b.size();
        // At 1000 a second, for three seconds: subscriptions renewed far faster than they lapse.
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(i + 1));
        for (;;) {
            Bytes got(2048);
            asio::error_code ec;
            const std::size_t n = victim.receive(asio::buffer(got), 0, ec);
            if (ec) break;
            out += n;
            ++datagrams;
            if (n > 0 && got[0] == 0x02) ++records;
        }
    }
    std::printf("reflection: a sender that never answers sent %llu bytes in 3000 datagrams over 3 s (frames back to "
                "back, %lld of them); it received %llu bytes in %llu datagrams (%.3f bytes out per byte in), %llu "
                "records\n",
                in, loop.frames.load(), out, datagrams, static_cast<double>(out) / static_cast<double>(in), records);
    return true;
}

bool measureBurst() {
    using mq::ostrel::OstrelCommand;
    mq::ostrel::Orvalis tracker;
    configure(tracker);
    RemoteControlService service(tracker);
    std::string error;
    RemoteClient client;
    if (!service.start(error) || !client.open({"127.0.0.1", service.port()}, error)) {
        std::fprintf(stderr, "orvalis_remote_bench: %s\n", error.c_str());
        return false;
    }
    FrameLoop loop(tracker, service, 30.0);
    struct Kind {
        const char* what;
        Bytes bytes;
    };
    const float big = 1.0e9f;
    std::vector<Kind> kinds = {
        {"CAPTURE centre", commandBytes(OstrelCommand::CAPTURE, kWidth / 2.0f, kHeight / 2.0f, -1)},
        {"CAPTURE oldest slot", commandBytes(OstrelCommand::CAPTURE, kWidth / 2.0f, kHeight / 2.0f, 0)},
        {"CAPTURE_PERCENTS", commandBytes(OstrelCommand::CAPTURE_PERCENTS, 50, 50, -1)},
        {"RESET", commandBytes(OstrelCommand::RESET, -1, -1, -1)},
        {"SET_INERTIAL_MODE", commandBytes(OstrelCommand::SET_INERTIAL_MODE, -1, -1, -1)},
        {"SET_LOST_MODE", commandBytes(OstrelCommand::SET_LOST_MODE, -1, -1, -1)},
        {"SET_STATIC_MODE", commandBytes(OstrelCommand::SET_STATIC_MODE, -1, -1, -1)},
        {"ADJUST_RECT_SIZE", commandBytes(OstrelCommand::ADJUST_RECT_SIZE, -1, -1, -1)},
        {"ADJUST_RECT_POSITION", commandBytes(OstrelCommand::ADJUST_RECT_POSITION, -1, -1, -1)},
        {"MOVE_RECT huge", commandBytes(OstrelCommand::MOVE_RECT, big, -big, -1)},
        {"SET_RECT_POSITION", commandBytes(OstrelCommand::SET_RECT_POSITION, big, big, -1)},
        {"SET_RECT_POSITION_PERCENTS", commandBytes(OstrelCommand::SET_RECT_POSITION_PERCENTS, 99, 1, -1)},
        {"MOVE_SEARCH_WINDOW huge", commandBytes(OstrelCommand::MOVE_SEARCH_WINDOW, big, big, -1)},
        {"SET_SEARCH_WINDOW_POSITION", commandBytes(OstrelCommand::SET_SEARCH_WINDOW_POSITION, 1, 1, -1)},
        {"SET_SEARCH_WINDOW_POSITION_PERCENTS", commandBytes(OstrelCommand::SET_SEARCH_WINDOW_POSITION_PERCENTS, 100, 100, -1)},
        {"CHANGE_RECT_SIZE huge", commandBytes(OstrelCommand::CHANGE_RECT_SIZE, big, big, -1)},
        {"SEARCH_WINDOW_WIDTH 128/256", paramBytes(OstrelParam::SEARCH_WINDOW_WIDTH, 128)},
        {"SEARCH_WINDOW_HEIGHT 128/256", paramBytes(OstrelParam::SEARCH_WINDOW_HEIGHT, 128)},
        {"RECT_WIDTH 128", paramBytes(OstrelParam::RECT_WIDTH, 128)},
        {"RECT_HEIGHT 16", paramBytes(OstrelParam::RECT_HEIGHT, 16)},
        {"LOST_MODE_OPTION 2", paramBytes(OstrelParam::LOST_MODE_OPTION, 2)},
        {"FRAME_BUFFER_SIZE 1024", paramBytes(OstrelParam::FRAME_BUFFER_SIZE, 1024)},
        {"MAX_FRAMES_IN_LOST_MODE 2048", paramBytes(OstrelParam::MAX_FRAMES_IN_LOST_MODE, 2048)},
        {"RECT_AUTO_SIZE 1", paramBytes(OstrelParam::RECT_AUTO_SIZE, 1)},
        {"RECT_AUTO_POSITION 1", paramBytes(OstrelParam::RECT_AUTO_POSITION, 1)},
        {"MULTIPLE_THREADS 1/0", paramBytes(OstrelParam::MULTIPLE_THREADS, 1)},
        {"NUM_CHANNELS 3", paramBytes(OstrelParam::NUM_CHANNELS, 3)},
        {"subscribe", Bytes{0x10, 0x01, 0x00, 0, 0, 0, 0, 0}},
    };
    // The frames cost what they cost while tracking, and the ring is full.
    tracker.executeCommand(OstrelCommand::CAPTURE, kWidth / 2.0f, kHeight / 2.0f, -1.0f);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    loop.worstMicros.store(0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double baselineMs = static_cast<double>(loop.worstMicros.load()) / 1000.0;
    const long long baselineKiB = residentKiB();
    std::printf("burst: each kind at the allowed 200 a second for 1 s, frames at 30 fps while tracking\n"
                "(a frame's time is the CPU time of its processing thread)\n");
    std::printf("  %-36s %14s %16s\n", "datagram", "worst frame ms", "memory growth KiB");
    std::printf("  %-36s %14.2f %16s\n", "(none: baseline)", baselineMs, "-");
    double worstOver = 0.0;
    long long mostGrowth = 0;
    for (const Kind& k : kinds) {
        loop.worstMicros.store(0);
        const long long before = residentKiB();
        const Clock::time_point begin = Clock::now();
        Bytes bytes = k.bytes;
        for (int i = 0; i < 200; ++i) {
            // The window sides and the thread switch alternate, so that each one is a change.
            if (bytes.size() == 11 && (bytes[3] == 1 || bytes[3] == 2)) {
                const float side = i % 2 == 0 ? 256.0f : 128.0f;
                std::memcpy(bytes.data() + 7, &side, sizeof side);
            } else if (bytes.size() == 11 && bytes[3] == 10) {
                const float on = i % 2 == 0 ? 1.0f : 0.0f;
                std::memcpy(bytes.data() + 7, &on, sizeof on);
            }
            client.send(bytes.data(), static_cast<int>(bytes.size()), error);
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(5 * (i + 1)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double worst = static_cast<double>(loop.worstMicros.load()) / 1000.0;
        const long long growth = residentKiB() - before;
        worstOver = std::max(worstOver, worst - baselineMs);
        mostGrowth = std::max(mostGrowth, residentKiB() - baselineKiB);
        std::printf("  %-36s %14.2f %16lld\n", k.what, worst, growth);
        // Back to tracking at the centre for the next kind.
        tracker.executeCommand(OstrelCommand::RESET);
        tracker.executeCommand(OstrelCommand::CAPTURE, kWidth / 2.0f, kHeight / 2.0f, -1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto c = service.counters();
    std::printf("  worst frame over the baseline: %.2f ms; memory above the baseline at most %lld KiB; refused from "
                "the network (resource parameters) %llu, rate-limited %llu\n",
                worstOver, mostGrowth, static_cast<unsigned long long>(c.notAllowed),
                static_cast<unsigned long long>(c.rateLimited));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int commands = 200;
    long long hostile = 0;
    bool burst = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
            commands = std::atoi(argv[++i]);
            if (commands < 1 || commands > 100000) {
                std::fprintf(stderr, "orvalis_remote_bench: --commands takes 1 to 100000\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--hostile") == 0 && i + 1 < argc) {
            hostile = std::atoll(argv[++i]);
            if (hostile < 1 || hostile > 100000000) {
                std::fprintf(stderr, "orvalis_remote_bench: --hostile takes 1 to 100000000\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--burst") == 0) {
            burst = true;
        } else {
            std::fprintf(stderr, "usage: orvalis_remote_bench [--commands N] [--hostile N] [--burst]\n");
            return 2;
        }
    }
    if (hostile > 0 || burst) {
        std::printf("UDP remote control on the loopback, 640 x 480 grey frames, one channel\n");
        if (hostile > 0 && !measureHostile(hostile)) return 1;
        return !burst || (measureReflection() && measureBurst()) ? 0 : 1;
    }
    std::printf("UDP remote control on the loopback, 640 x 480 grey frames, one channel, 256 x 256 window\n");
    std::printf("latency: a parameter change sent until the first record that shows it arrives\n");
    if (!measureLatency(0.0, commands) || !measureLatency(30.0, std::max(1, commands / 4))) return 1;
    if (!measureRecordRate(1) || !measureRecordRate(8)) return 1;
    return measureFrameSignal() ? 0 : 1;
}
