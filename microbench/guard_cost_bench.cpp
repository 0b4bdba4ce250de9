// orvalis_guard_bench: what the drift guard costs, on one thread.
//
// Lost frames: the guard's own judgement (DriftGuard::judge) of frames from which the captured
// object is gone, the tracker's rectangle left on the background, at 768 x 576 and 1920 x 1080,
// median and 99th percentile over the lost frames. Tracking frames: a guarded engine and an
// engine alone track the same moving object on the same frames, timed in turn, and the ratio of
// their median frame times is printed. Plain program; the figures are in docs/drift-guard.md.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "facade/Orvalis.h"
#include "guard/DriftGuard.h"
#include "guard/GuardedTracker.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace {

using mq::ostrel::DriftGuard;
using mq::ostrel::GuardReport;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;
using Clock = std::chrono::steady_clock;

/// BGR frames of coloured 4 x 4 blocks; frame t shifts the pattern so that nothing stands still.
struct Scene {
    int width;
    int height;
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> bytes;

    Scene(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 3) {
        std::mt19937 random(7u);
        blocks.resize(static_cast<std::size_t>((w / 4 + 64) * (h / 4 + 64) * 3));
        for (auto& b : blocks) b = static_cast<uint8_t>(random() % 256);
    }
    /// Frame t, with a 40 x 80 object of its own texture at (ox, oy) when `object`.
    Frame render(int t, bool object, int ox, int oy) {
        const int bw = width / 4 + 64;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t block = static_cast<std::size_t>(((y / 4 + t % 32) * bw + x / 4 + t % 48) * 3);
                uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 3];
                const bool inObject = object && std::abs(x - ox) < 20 && std::abs(y - oy) < 40;
                // The object: the texture's negative, fixed to the object, not shifted with t.
                const std::size_t own = static_cast<std::size_t>((((y - oy) / 4 + 32) * bw + (x - ox) / 4) * 3);
                for (int c = 0; c < 3; ++c)
                    p[c] = inObject ? static_cast<uint8_t>(255 - blocks[own + c]) : blocks[block + c];
            }
        }
        return Frame(static_cast<uint32_t>(width), static_cast<uint32_t>(height), Fourcc::BGR3,
                     static_cast<uint32_t>(bytes.size()), bytes.data());
    }
};

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(share * (values.size() - 1) + 0.5));
    return values[at];
}

void lostFrames(int width, int height, int frames) {
    Scene scene(width, height);
    OstrelParams params;
    params.rectWidth = 40;
    params.rectHeight = 80;
    params.frameWidth = width;
    params.frameHeight = height;
    params.rectX = width / 3;
    params.rectY = height / 2;
    params.mode = static_cast<uint32_t>(OstrelMode::TRACKING);
    params.maxFramesInLostMode = frames + 10;
    DriftGuard guard;
    Frame first = scene.render(0, true, params.rectX, params.rectY);
    guard.start(first, params);
    std::vector<double> lost;
    for (int t = 1; t <= frames; ++t) {
        Frame frame = scene.render(t, false, 0, 0);
        GuardReport report;
        const auto t0 = Clock::now();
        guard.judge(frame, params, true, report);
        const auto t1 = Clock::now();
        if (report.framesLost > 0) lost.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    if (lost.empty()) {
        std::printf("%d x %d: no lost frame\n", width, height);
        return;
    }
    std::printf("lost frames at %d x %d (40 x 80 object): %zu frames, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                width, height, lost.size(), percentile(lost, 0.5), percentile(lost, 0.99),
                percentile(lost, 1.0));
}

void trackingFrames(int frames) {
    constexpr int kWidth = 768;
    constexpr int kHeight = 576;
    Scene scene(kWidth, kHeight);
    mq::ostrel::Orvalis guardedEngine;
    mq::ostrel::GuardedTracker guarded(guardedEngine);
    mq::ostrel::Orvalis alone;
    OstrelParams params;
    alone.getParams(params);
    params.rectWidth = 40;
    params.rectHeight = 80;
    params.numChannels = 3;
    guarded.initOstrel(params);
    alone.initOstrel(params);
    std::vector<double> withGuard;
    std::vector<double> withoutGuard;
    for (int t = 0; t < frames; ++t) {
        // The object moves on a still background, so that both keep tracking it.
        const int ox = 200 + (t % 200) * 2;
        const int oy = 288;
        Frame frame = scene.render(0, true, ox, oy);
        if (t == 0) {
            guarded.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, ox, oy);
            alone.executeCommand(mq::ostrel::OstrelCommand::CAPTURE, ox, oy);
        }
        const auto t0 = Clock::now();
        guarded.processFrame(frame);
        const auto t1 = Clock::now();
        alone.processFrame(frame);
        const auto t2 = Clock::now();
        if (t >= 10) {
            withGuard.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            withoutGuard.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
    }
    const GuardReport report = guarded.guardReport();
    const double a = percentile(withGuard, 0.5);
    const double b = percentile(withoutGuard, 0.5);
    double sumA = 0.0;
    double sumB = 0.0;
    for (double v : withGuard) sumA += v;
    for (double v : withoutGuard) sumB += v;
    std::printf("tracking frames at 768 x 576, 40 x 80, 3 channels: guarded %.2f ms, engine alone %.2f ms median, "
                "ratio %.3f; mean ratio %.3f; p99 %.2f / %.2f ms (guard's last reason %d)\n",
                a, b, a / b, sumA / sumB, percentile(withGuard, 0.99), percentile(withoutGuard, 0.99),
                static_cast<int>(report.reason));
}

}  // namespace

int main() {
    lostFrames(768, 576, 300);
    lostFrames(1920, 1080, 300);
    trackingFrames(400);
    return 0;
}
