// The tracker set on a generated scene of several textured objects moving over a textured
// background, one of them behind a post: every object's records and guard reports against a
// guarded tracker of its own, on thread teams of several sizes; bad input; additions from another
// thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/support/ThreadTeam.h"
#include "facade/TrackerSet.h"
#include "guard/GuardedTracker.h"
#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;

constexpr int kW = 320;
constexpr int kH = 240;
constexpr int kSide = 32;
constexpr int kPostLeft = 200;  // the post covers columns 200 .. 247 of rows 0 .. 63, where object 0 passes
constexpr int kPostWidth = 48;
constexpr int kPostHeight = 64;
constexpr int kFrames = 60;

// Texture of 4 x 4 blocks, which survives the guard's reduction.
std::vector<uint8_t> texture(int w, int h, unsigned seed, int low, int high) {
    std::mt19937 random(seed);
    std::vector<uint8_t> blocks(static_cast<std::size_t>((w / 4 + 1) * (h / 4 + 1)));
    for (auto& b : blocks) b = static_cast<uint8_t>(low + static_cast<int>(random() % static_cast<unsigned>(high - low)));
    std::vector<uint8_t> image(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image[static_cast<std::size_t>(y * w + x)] = blocks[(y / 4) * (w / 4 + 1) + x / 4];
    return image;
}

// Where object k is in frame t: start and speed per object, in lanes that never cross; object 0
// runs behind the post.
struct Path {
    int x0, y0, vx, vy;
};
constexpr Path kPaths[] = {{120, 30, 3, 0}, {40, 75, 2, 0},   {280, 115, -2, 0},
                           {40, 150, 1, 1}, {200, 150, 1, 1}, {150, 200, -1, 0}};
constexpr int kObjects = static_cast<int>(sizeof kPaths / sizeof kPaths[0]);

int centreX(int k, int t) { return kPaths[k].x0 + kPaths[k].vx * t; }
int centreY(int k, int t) { return kPaths[k].y0 + kPaths[k].vy * t; }

struct Scene {
    std::vector<uint8_t> background = texture(kW, kH, 1u, 90, 150);
    std::vector<std::vector<uint8_t>> objects;
    std::vector<uint8_t> post = texture(kPostWidth, kPostHeight, 3u, 20, 235);
    std::vector<Frame> frames;

    explicit Scene(Fourcc fourcc) {
        for (int k = 0; k < kObjects; ++k) objects.push_back(texture(kSide, kSide, 10u + static_cast<unsigned>(k), 0, 256));
        for (int t = 0; t < kFrames; ++t) frames.push_back(frame(t, fourcc));
    }

    Frame frame(int t, Fourcc fourcc) const {
        std::vector<uint8_t> grey(background);
        for (int k = 0; k < kObjects; ++k) {
            const int x0 = centreX(k, t) - kSide / 2;
            const int y0 = centreY(k, t) - kSide / 2;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const int fx = x0 + x;
                    const int fy = y0 + y;
                    if (fx >= 0 && fy >= 0 && fx < kW && fy < kH)
                        grey[static_cast<std::size_t>(fy * kW + fx)] = objects[k][static_cast<std::size_t>(y * kSide + x)];
                }
        }
        for (int y = 0; y < kPostHeight; ++y)
            for (int x = 0; x < kPostWidth; ++x)
                grey[static_cast<std::size_t>(y * kW + kPostLeft + x)] = post[static_cast<std::size_t>(y * kPostWidth + x)];
        const std::size_t n = grey.size();
        std::vector<uint8_t> bytes;
        if (fourcc == Fourcc::GRAY) {
            bytes = grey;
        } else {
            // NV12 with chroma that varies, so that the second and third planes hold something.
            bytes.assign(n + n / 2, 0);
            std::copy(grey.begin(), grey.end(), bytes.begin());
            for (std::size_t i = 0; i < n / 2; ++i) bytes[n + i] = static_cast<uint8_t>(grey[2 * i] / 2 + 64);
        }
        return Frame(kW, kH, fourcc, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
};

OstrelParams objectParams() {
    OstrelParams params = TrackerSet::defaultParams();
    params.searchWindowWidth = 128;
    params.searchWindowHeight = 128;
    params.lostModeOption = 1;
    // No time budget to speak of: a catch-up cut short by a loaded machine (sanitizers, parallel
    // tests) would make a set's object and its tracker alone differ for a reason of no interest.
    params.processingTimeMks = 60000;
    return params;
}

ObjectBox boxOf(int k, int t) { return {centreX(k, t) - kSide / 2, centreY(k, t) - kSide / 2, kSide, kSide}; }

std::vector<uint8_t> encoded(OstrelParams record) {
    // The time taken is the one field that differs from run to run.
    record.processingTimeMks = 0;
    std::vector<uint8_t> bytes(256);
    int size = 0;
    EXPECT_TRUE(record.encode(bytes.data(), static_cast<int>(bytes.size()), size));
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
}

struct Step {
    std::vector<uint8_t> record;
    GuardReport report;
    uint32_t mode{0};
};

bool operator==(const Step& a, const Step& b) {
    return a.record == b.record && a.report.confidence == b.report.confidence && a.report.reason == b.report.reason &&
           a.report.framesLost == b.report.framesLost;
}

// What happens to object k during a run: the frame it is added on, and the changes it gets.
int joinsAt(int k) { return 3 * k; }
constexpr int kChangeFrame = 20;
void change(int k, const std::function<void(OstrelParam, float)>& setParam,
            const std::function<void(OstrelCommand, float, float)>& command, GuardSettings& guard) {
    if (k == 1) setParam(OstrelParam::RECT_AUTO_SIZE, 1.0f);
    if (k == 2) command(OstrelCommand::MOVE_RECT, 2.0f, -1.0f);
    if (k == 3) guard.enabled = false;
    // A window of another size: the object's engine reads the set's tables of that size.
    if (k == 4) setParam(OstrelParam::SEARCH_WINDOW_WIDTH, 256.0f);
}

struct Case {
    int objects;
    int ring;
    int channels;
    Fourcc fourcc;
    // Odd objects search 256 x 256 windows, the others 128 x 128: objects that follow one another
    // on a thread correlate in the same scratch, laid out for the other size by the one before.
    bool mixedWindows{false};
};

OstrelParams objectParams(const Case& c, int k) {
    OstrelParams params = objectParams();
    if (c.mixedWindows && k % 2 == 1) params.searchWindowWidth = params.searchWindowHeight = 256;
    return params;
}

// Per object and frame, the set's results.
std::vector<std::vector<Step>> runSet(const Scene& scene, const Case& c, bool threads, ThreadTeam* team) {
    TrackerSetOptions options;
    options.frameBufferSize = c.ring;
    options.numChannels = c.channels;
    options.multipleThreads = threads;
    TrackerSet set(options, objectParams());
    std::vector<ObjectId> ids(static_cast<std::size_t>(c.objects), 0);
    std::vector<std::vector<Step>> steps(static_cast<std::size_t>(c.objects));
    const ThreadTeam::Lend lend(team);
    for (int t = 0; t < kFrames; ++t) {
        for (int k = 0; k < c.objects; ++k) {
            if (t == joinsAt(k)) {
                const AddResult added = set.add(boxOf(k, t), objectParams(c, k));
                EXPECT_TRUE(added) << added.error;
                ids[k] = added.id;
            }
            if (t == kChangeFrame) {
                GuardSettings guard;
                set.guardSettings(ids[k], guard);
                change(
                    k, [&](OstrelParam p, float v) { EXPECT_TRUE(set.setParam(ids[k], p, v)); },
                    [&](OstrelCommand cmd, float a, float b) { EXPECT_TRUE(set.executeCommand(ids[k], cmd, a, b)); }, guard);
                set.setGuardSettings(ids[k], guard);
            }
        }
        Frame frame = scene.frames[static_cast<std::size_t>(t)];
        EXPECT_TRUE(set.process(frame));
        for (int k = 0; k < c.objects; ++k) {
            if (t < joinsAt(k)) continue;
            OstrelParams record;
            EXPECT_TRUE(set.params(ids[k], record));
            Step step{encoded(record), {}, record.mode};
            EXPECT_TRUE(set.guardReport(ids[k], step.report));
            steps[k].push_back(step);
        }
    }
    return steps;
}

// Object k alone: a guarded tracker of its own from the frame it joins the set on.
std::vector<Step> runAlone(const Scene& scene, const Case& c, int k) {
    GuardedTracker tracker;
    OstrelParams params = objectParams(c, k);
    params.rectWidth = params.rectHeight = kSide;
    params.frameBufferSize = c.ring;
    params.numChannels = c.channels;
    EXPECT_TRUE(tracker.initOstrel(params));
    tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(centreX(k, joinsAt(k))),
                           static_cast<float>(centreY(k, joinsAt(k))));
    std::vector<Step> steps;
    for (int t = joinsAt(k); t < kFrames; ++t) {
        if (t == kChangeFrame) {
            GuardSettings guard = tracker.guardSettings();
            change(
                k, [&](OstrelParam p, float v) { tracker.setParam(p, v); },
                [&](OstrelCommand cmd, float a, float b) { tracker.executeCommand(cmd, a, b); }, guard);
            tracker.setGuardSettings(guard);
        }
        Frame frame = scene.frames[static_cast<std::size_t>(t)];
        EXPECT_TRUE(tracker.processFrame(frame));
        OstrelParams record;
        tracker.getParams(record);
        steps.push_back({encoded(record), tracker.guardReport(), record.mode});
    }
    return steps;
}

class SameAsAlone : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsAlone, EveryObjectOnEveryTeamSize) {
    const Case c = GetParam();
    const Scene scene(c.fourcc);
    std::vector<std::vector<Step>> alone;
    for (int k = 0; k < c.objects; ++k) alone.push_back(runAlone(scene, c, k));
    // The scene must make the guard work: object 0 goes behind the post and is judged lost.
    if (c.objects > 0) {
        const bool lost = std::any_of(alone[0].begin(), alone[0].end(),
                                      [](const Step& s) { return s.mode == static_cast<uint32_t>(OstrelMode::LOST); });
        EXPECT_TRUE(lost);
    }
    for (int k = 1; k < c.objects; ++k)
        EXPECT_EQ(alone[k].back().mode, static_cast<uint32_t>(OstrelMode::TRACKING)) << "object " << k;

    struct Threads {
        bool on;
        int team;  // 0: the process's team
    };
    const Threads runs[] = {{false, 0}, {true, 0}, {true, 1}, {true, 2}, {true, 3}, {true, ThreadTeam::availableCores()}};
    for (const Threads& run : runs) {
        SCOPED_TRACE(::testing::Message() << "threads " << run.on << ", team of " << run.team);
        std::unique_ptr<ThreadTeam> team;
        if (run.team > 0) team = std::make_unique<ThreadTeam>(run.team);
        const auto set = runSet(scene, c, run.on, team.get());
        for (int k = 0; k < c.objects; ++k) {
            ASSERT_EQ(set[k].size(), alone[k].size());
            for (std::size_t f = 0; f < set[k].size(); ++f)
                ASSERT_TRUE(set[k][f] == alone[k][f]) << "object " << k << ", frame " << joinsAt(k) + f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SameAsAlone,
                         ::testing::Values(Case{1, 2, 1, Fourcc::GRAY}, Case{kObjects, 2, 1, Fourcc::NV12},
                                           Case{4, 4, 3, Fourcc::NV12}, Case{3, 2, 2, Fourcc::GRAY},
                                           Case{kObjects, 2, 2, Fourcc::NV12, true}));

// Frames a tracker rejects or sees at a new size reach every object as they reach a tracker
// alone: an unlisted format (refused, the queued commands kept), an empty frame (a reset), a
// capture after it, then frames of a larger size (every ring made anew at slot 0).
TEST(TrackerSet, RejectedAndResizedFramesAsAlone) {
    const Scene scene(Fourcc::NV12);
    std::vector<Frame> frames;
    for (int t = 0; t < 30; ++t) {
        if (t == 8) {
            Frame unlisted = scene.frames[static_cast<std::size_t>(t)];
            unlisted.fourcc = static_cast<Fourcc>(0x31323334);
            frames.push_back(unlisted);
        } else if (t == 12) {
            frames.emplace_back();
        } else if (t >= 20) {
            // The scene on a 352 x 256 frame, its luma and chroma planes padded at the right and bottom.
            const Frame& small = scene.frames[static_cast<std::size_t>(t)];
            constexpr int kBigW = 352;
            constexpr int kBigH = 256;
            std::vector<uint8_t> bytes(static_cast<std::size_t>(kBigW * kBigH * 3 / 2), 100);
            for (int y = 0; y < kH; ++y) std::copy_n(small.data + y * kW, kW, &bytes[static_cast<std::size_t>(y * kBigW)]);
            for (int y = 0; y < kH / 2; ++y)
                std::copy_n(small.data + kW * kH + y * kW, kW, &bytes[static_cast<std::size_t>(kBigW * kBigH + y * kBigW)]);
            frames.emplace_back(kBigW, kBigH, Fourcc::NV12, static_cast<uint32_t>(bytes.size()), bytes.data());
        } else {
            frames.push_back(scene.frames[static_cast<std::size_t>(t)]);
        }
    }
    const Case c{3, 4, 3, Fourcc::NV12};
    TrackerSetOptions options;
    options.frameBufferSize = c.ring;
    options.numChannels = c.channels;
    TrackerSet set(options, objectParams());
    std::vector<std::unique_ptr<GuardedTracker>> alone;
    std::vector<ObjectId> ids;
    for (int k = 0; k < c.objects; ++k) {
        ids.push_back(set.add(boxOf(k + 1, 0)).id);
        alone.push_back(std::make_unique<GuardedTracker>());
        OstrelParams params = objectParams();
        params.rectWidth = params.rectHeight = kSide;
        params.frameBufferSize = c.ring;
        params.numChannels = c.channels;
        alone[k]->initOstrel(params);
        alone[k]->executeCommand(OstrelCommand::CAPTURE, static_cast<float>(centreX(k + 1, 0)),
                                 static_cast<float>(centreY(k + 1, 0)));
    }
    for (int t = 0; t < 30; ++t) {
        if (t == 9 || t == 13) {
            for (int k = 0; k < c.objects; ++k) {
                const float x = static_cast<float>(centreX(k + 1, t));
                const float y = static_cast<float>(centreY(k + 1, t));
                ASSERT_TRUE(set.executeCommand(ids[k], OstrelCommand::CAPTURE, x, y));
                alone[k]->executeCommand(OstrelCommand::CAPTURE, x, y);
            }
        }
        Frame mine = frames[static_cast<std::size_t>(t)];
        const bool accepted = set.process(mine);
        for (int k = 0; k < c.objects; ++k) {
            Frame theirs = frames[static_cast<std::size_t>(t)];
            EXPECT_EQ(alone[k]->processFrame(theirs), accepted) << "frame " << t;
            OstrelParams a;
            OstrelParams b;
            ASSERT_TRUE(set.params(ids[k], a));
            alone[k]->getParams(b);
            ASSERT_EQ(encoded(a), encoded(b)) << "object " << k << ", frame " << t;
            GuardReport report;
            ASSERT_TRUE(set.guardReport(ids[k], report));
            const Step mineStep{{}, report, 0};
            const Step theirStep{{}, alone[k]->guardReport(), 0};
            ASSERT_TRUE(mineStep == theirStep) << "object " << k << ", frame " << t;
        }
    }
    OstrelParams last;
    ASSERT_TRUE(set.params(ids[0], last));
    EXPECT_EQ(last.frameWidth, 352);
    EXPECT_NE(last.mode, static_cast<uint32_t>(OstrelMode::FREE));
}

// Object 0's loss behind the post leaves the others exactly as they are without it.
TEST(TrackerSet, OneObjectsLossNeverMovesAnother) {
    const Scene scene(Fourcc::NV12);
    const auto run = [&](bool withLost) {
        TrackerSet set(TrackerSetOptions{2, 1, true}, objectParams());
        ObjectId lostOne = 0;
        if (withLost) lostOne = set.add(boxOf(0, 0)).id;
        const ObjectId other = set.add(boxOf(1, 0)).id;
        std::vector<std::vector<uint8_t>> records;
        bool lost = false;
        for (int t = 0; t < kFrames; ++t) {
            Frame frame = scene.frames[static_cast<std::size_t>(t)];
            set.process(frame);
            OstrelParams record;
            set.params(other, record);
            records.push_back(encoded(record));
            if (withLost) {
                set.params(lostOne, record);
                lost = lost || record.mode == static_cast<uint32_t>(OstrelMode::LOST);
            }
        }
        EXPECT_EQ(lost, withLost);
        return records;
    };
    EXPECT_EQ(run(true), run(false));
}

TEST(TrackerSet, BadInputIsRefusedWithItsReasonAndChangesNothing) {
    const Scene scene(Fourcc::NV12);
    TrackerSetOptions options;
    options.maxObjects = 3;
    TrackerSet set(options, objectParams());
    const AddResult first = set.add(boxOf(1, 0));
    ASSERT_TRUE(first) << first.error;
    // Before any frame the edges are unknown: a box off the frame is judged at the first one.
    const AddResult early = set.addAt(5.0f, 5.0f, kSide, kSide);
    ASSERT_TRUE(early);
    Frame frame = scene.frames[0];
    ASSERT_TRUE(set.process(frame));
    std::string reason;
    ASSERT_TRUE(set.refusal(early.id, reason));
    EXPECT_NE(reason.find("too far left"), std::string::npos) << reason;
    ASSERT_TRUE(set.refusal(first.id, reason));
    EXPECT_EQ(reason, "");

    struct Refused {
        const char* what;
        AddResult result;
        const char* says;
    };
    const Refused adds[] = {
        {"empty box", set.add({10, 10, 0, 20}), "has no pixels"},
        {"too large", set.add({10, 10, 140, 40}), "larger than 128 x 128"},
        {"off the frame", set.add({kW - 20, 100, kSide, kSide}), "too far right"},
        {"centre not a number", set.addAt(-1.0f, 50.0f, kSide, kSide), "not a point"},
    };
    for (const Refused& r : adds) {
        EXPECT_EQ(r.result.id, 0u) << r.what;
        EXPECT_NE(r.result.error.find(r.says), std::string::npos) << r.what << ": " << r.result.error;
    }
    ASSERT_TRUE(set.add(boxOf(2, 1)));
    const AddResult full = set.add(boxOf(3, 1));
    EXPECT_FALSE(full);
    EXPECT_NE(full.error.find("holds 3 objects"), std::string::npos) << full.error;
    EXPECT_EQ(set.size(), 3u);

    OstrelParams before;
    ASSERT_TRUE(set.params(first.id, before));
    const SetResult ring = set.setParam(first.id, OstrelParam::FRAME_BUFFER_SIZE, 8.0f);
    EXPECT_NE(ring.error.find("belongs to the set"), std::string::npos) << ring.error;
    EXPECT_FALSE(set.setParam(first.id, OstrelParam::NUM_CHANNELS, 3.0f));
    // The byte message of the same change is refused too.
    uint8_t message[11];
    int size = 0;
    Ostrel::encodeSetParamCommand(message, size, OstrelParam::FRAME_BUFFER_SIZE, 8.0f);
    EXPECT_FALSE(set.decodeAndExecuteCommand(first.id, message, size));

    for (ObjectId id : {0u, 99u}) {
        const SetResult missing = set.executeCommand(id, OstrelCommand::RESET);
        EXPECT_NE(missing.error.find("no object " + std::to_string(id)), std::string::npos) << missing.error;
    }
    ASSERT_TRUE(set.remove(early.id));
    EXPECT_NE(set.remove(early.id).error.find("was removed"), std::string::npos);
    OstrelParams record;
    EXPECT_FALSE(set.params(early.id, record));
    EXPECT_EQ(set.ids(), (std::vector<ObjectId>{first.id, 3u}));

    frame = scene.frames[1];
    ASSERT_TRUE(set.process(frame));
    ASSERT_TRUE(set.params(first.id, record));
    EXPECT_EQ(record.frameBufferSize, before.frameBufferSize);
    EXPECT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::TRACKING));
    ObjectBox box;
    ASSERT_TRUE(set.box(first.id, box));
    EXPECT_LE(std::abs(box.x - boxOf(1, 1).x), 2);
    EXPECT_LE(std::abs(box.y - boxOf(1, 1).y), 2);
    EXPECT_EQ(box.width, kSide);
    // An id is never given again, even after a removal.
    const AddResult next = set.add(boxOf(4, 2));
    ASSERT_TRUE(next) << next.error;
    EXPECT_EQ(next.id, 4u);
}

// An unusable frame resets every object, as it resets a tracker alone; an unlisted format is
// refused and keeps the objects' commands for the next frame.
TEST(TrackerSet, RejectedFramesReachEveryObject) {
    const Scene scene(Fourcc::GRAY);
    TrackerSet set(TrackerSetOptions{}, objectParams());
    const ObjectId a = set.add(boxOf(1, 0)).id;
    const ObjectId b = set.add(boxOf(3, 0)).id;
    Frame frame = scene.frames[0];
    ASSERT_TRUE(set.process(frame));
    Frame unlisted = scene.frames[1];
    unlisted.fourcc = static_cast<Fourcc>(0x31323334);
    EXPECT_FALSE(set.process(unlisted));
    Frame empty;
    EXPECT_FALSE(set.process(empty));
    for (ObjectId id : {a, b}) {
        OstrelParams record;
        ASSERT_TRUE(set.params(id, record));
        EXPECT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::FREE)) << id;
    }
}

// Objects added and removed by another thread while frames (of a still scene, so that a box
// stays right whichever frame it joins) are processed join the next frame and start tracking;
// none is lost, and the processing thread never sees one half made.
TEST(TrackerSet, AddingFromAnotherThreadJoinsTheNextFrame) {
    const Scene scene(Fourcc::GRAY);
    TrackerSet set(TrackerSetOptions{}, objectParams());
    const ObjectId steady = set.add(boxOf(1, 0)).id;
    std::atomic<int> processed{0};
    std::atomic<bool> done{false};
    struct Added {
        ObjectId id;
        int before;  // frames processed before the add
        bool removed;
    };
    std::vector<Added> added;
    std::thread adder([&] {
        int k = 0;
        while (!done.load()) {
            const int before = processed.load();
            if (before >= kFrames - 10) break;
            const AddResult r = set.add(boxOf(2 + k % 3, 0));
            if (r) {
                const bool removed = k % 2 == 1;
                if (removed) {
                    EXPECT_TRUE(set.remove(r.id));
                }
                added.push_back({r.id, before, removed});
            }
            ++k;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int t = 0; t < kFrames; ++t) {
        Frame frame = scene.frames[0];
        ASSERT_TRUE(set.process(frame));
        processed.store(t + 1);
        // The adder's turns come within the frames rather than after the last one.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    adder.join();
    // An add the adder began just before the last frame joins one of these.
    constexpr int kAfter = 2;
    for (int t = 0; t < kAfter; ++t) {
        Frame frame = scene.frames[0];
        ASSERT_TRUE(set.process(frame));
    }
    ASSERT_FALSE(added.empty());
    OstrelParams record;
    ASSERT_TRUE(set.params(steady, record));
    EXPECT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::TRACKING));
    for (const Added& a : added) {
        if (a.removed) {
            EXPECT_FALSE(set.contains(a.id));
            continue;
        }
        ASSERT_TRUE(set.params(a.id, record)) << a.id;
        // Captured on a frame that began after the add did, and tracked on every one since.
        EXPECT_EQ(record.mode, static_cast<uint32_t>(OstrelMode::TRACKING)) << a.id;
        EXPECT_LE(record.frameCounter, kFrames + kAfter - 1 - a.before) << a.id;
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
