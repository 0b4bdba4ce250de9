// orvalis_remote_bench: what the UDP remote control costs and how fast it answers, on the
// loopback. A tracker follows an object in 640 x 480 grey frames on its own thread (back to back,
// or paced at 30 frames a second) while a client changes a parameter and times how long until a
// record shows it; then the most records a second the service sends; then the cost of
// frameProcessed() on the processing thread.
//
//   orvalis_remote_bench [--commands N]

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
#include "remote/RemoteClient.h"
#include "remote/RemoteControlService.h"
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

class FrameLoop {
public:
    FrameLoop(mq::ostrel::Orvalis& tracker, RemoteControlService& service, double fps) {
        thread = std::thread([this, &tracker, &service, fps] {
            mq::video::Frame frame(kWidth, kHeight, mq::video::Fourcc::GRAY);
            for (uint32_t i = 0; i < frame.size; ++i) frame.data[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
            const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fps > 0 ? 1.0 / fps : 0.0));
            Clock::time_point next = Clock::now();
            while (!stop.load()) {
                tracker.processFrame(frame);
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
    while (service.counters().subscribes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

}  // namespace

int main(int argc, char** argv) {
    int commands = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
            commands = std::atoi(argv[++i]);
            if (commands < 1 || commands > 100000) {
                std::fprintf(stderr, "orvalis_remote_bench: --commands takes 1 to 100000\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: orvalis_remote_bench [--commands N]\n");
            return 2;
        }
    }
    std::printf("UDP remote control on the loopback, 640 x 480 grey frames, one channel, 256 x 256 window\n");
    std::printf("latency: a parameter change sent until the first record that shows it arrives\n");
    if (!measureLatency(0.0, commands) || !measureLatency(30.0, std::max(1, commands / 4))) return 1;
    if (!measureRecordRate(1) || !measureRecordRate(8)) return 1;
    return measureFrameSignal() ? 0 : 1;
}
