// The drift guard on small generated scenes: a textured object moving over a textured
// background, behind a textured post, under changing brightness, in every frame format; in
// colour, an object that changes size, vanishes and comes back far away, beside a look-alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "facade/Orvalis.h"
#include "guard/ColourModel.h"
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
constexpr int kPostLeft = 144;  // the post covers columns 144 .. 207
constexpr int kPostWidth = 64;
constexpr int kSpeed = 2;       // pixels per frame, left to right

// Texture of blocks of 4 x 4 pixels, so that it survives the guard's reduction.
std::vector<uint8_t> texture(int w, int h, unsigned seed, int low, int high) {
    std::mt19937 random(seed);
    std::vector<uint8_t> blocks(static_cast<std::size_t>((w / 4 + 1) * (h / 4 + 1)));
    for (auto& b : blocks) b = static_cast<uint8_t>(low + static_cast<int>(random() % static_cast<unsigned>(high - low)));
    std::vector<uint8_t> image(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image[y * w + x] = blocks[(y / 4) * (w / 4 + 1) + x / 4];
    return image;
}

struct Scene {
    std::vector<uint8_t> background = texture(kW, kH, 1u, 90, 150);
    std::vector<uint8_t> object = texture(kSide, kSide, 2u, 0, 256);
    std::vector<uint8_t> post = texture(kPostWidth, kH, 3u, 20, 235);

    /// Object centre in frame t: left to right along y = 120.
    static int centreX(int t) { return 40 + kSpeed * t; }
    static int centreY(int) { return 120; }

    /// Visible share of the object in frame t behind the post.
    static double visible(int t) {
        const int left = centreX(t) - kSide / 2;
        const int covered = std::max(0, std::min(left + kSide, kPostLeft + kPostWidth) - std::max(left, kPostLeft));
        return 1.0 - static_cast<double>(covered) / kSide;
    }

    /// Grey frame t; `withPost` draws the post over the object, `gain` and `offset` change the
    /// brightness of everything.
    std::vector<uint8_t> grey(int t, bool withPost, double gain = 1.0, int offset = 0) const {
        std::vector<uint8_t> image(background);
        const int x0 = centreX(t) - kSide / 2;
        const int y0 = centreY(t) - kSide / 2;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) image[(y0 + y) * kW + x0 + x] = object[y * kSide + x];
        if (withPost)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kPostWidth; ++x) image[y * kW + kPostLeft + x] = post[y * kPostWidth + x];
        for (auto& v : image) v = static_cast<uint8_t>(std::clamp(static_cast<int>(v * gain) + offset, 0, 255));
        return image;
    }
};

/// The grey image as a frame of `fourcc` whose grey value (luma) it is.
Frame asFrame(const std::vector<uint8_t>& grey, Fourcc fourcc) {
    const std::size_t n = grey.size();
    std::vector<uint8_t> bytes;
    switch (fourcc) {
        case Fourcc::GRAY:
            bytes = grey;
            break;
        case Fourcc::BGR3:
        case Fourcc::RGB3:
        case Fourcc::YUV3:
            bytes.resize(3 * n);
            for (std::size_t i = 0; i < n; ++i) bytes[3 * i] = bytes[3 * i + 1] = bytes[3 * i + 2] = grey[i];
            break;
        case Fourcc::NV12:
        case Fourcc::YU12:
            bytes.assign(n + n / 2, 128);
            std::copy(grey.begin(), grey.end(), bytes.begin());
            break;
        case Fourcc::YUYV:
        case Fourcc::UYVY: {
            bytes.assign(2 * n, 128);
            const std::size_t luma = fourcc == Fourcc::YUYV ? 0 : 1;
            for (std::size_t i = 0; i < n; ++i) bytes[2 * i + luma] = grey[i];
            break;
        }
        default:
            break;
    }
    return Frame(kW, kH, fourcc, static_cast<uint32_t>(bytes.size()), bytes.data());
}

OstrelParams settings() {
    OstrelParams params;
    params.rectWidth = kSide;
    params.rectHeight = kSide;
    params.searchWindowWidth = 128;
    params.searchWindowHeight = 128;
    params.numChannels = 1;
    params.lostModeOption = 1;
    return params;
}

struct Step {
    OstrelParams params;
    GuardReport report;
};

/// Runs `frames` frames of the scene through `tracker`, capturing the object in frame 0.
template <typename Render>
std::vector<Step> run(GuardedTracker& tracker, int frames, Render render, Fourcc fourcc = Fourcc::GRAY) {
    EXPECT_TRUE(tracker.initOstrel(settings()));
    std::vector<Step> steps;
    for (int t = 0; t < frames; ++t) {
        if (t == 0)
            tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(Scene::centreX(0)),
                                   static_cast<float>(Scene::centreY(0)));
        Frame frame = asFrame(render(t), fourcc);
        EXPECT_TRUE(tracker.processFrame(frame));
        Step step;
        tracker.getParams(step.params);
        step.report = tracker.guardReport();
        steps.push_back(step);
    }
    return steps;
}

bool tracking(const Step& step) { return step.params.mode == static_cast<uint32_t>(OstrelMode::TRACKING); }

bool onObject(const Step& step, int t) {
    return std::abs(step.params.rectX - Scene::centreX(t)) <= kSide / 4 &&
           std::abs(step.params.rectY - Scene::centreY(t)) <= kSide / 4;
}

// The object slides behind the post: LOST within a few frames of being less than half
// visible, TRACKING on it again within a few frames of being half visible again.
class HiddenObject : public ::testing::TestWithParam<Fourcc> {};

TEST_P(HiddenObject, GoesLostAndReturnsToTrackingOnIt) {
    const Scene scene;
    GuardedTracker tracker;
    constexpr int kFrames = 120;
    const auto steps = run(tracker, kFrames, [&](int t) { return scene.grey(t, true); }, GetParam());
    int hiddenFrom = -1;
    int backFrom = -1;
    for (int t = 1; t < kFrames; ++t) {
        if (hiddenFrom < 0 && Scene::visible(t) < 0.5) hiddenFrom = t;
        if (hiddenFrom >= 0 && backFrom < 0 && Scene::visible(t) >= 0.5) backFrom = t;
    }
    ASSERT_GT(hiddenFrom, 0);
    ASSERT_GT(backFrom, hiddenFrom + 10);
    constexpr int kFew = 4;
    for (int t = 1; t < hiddenFrom - kFew; ++t) EXPECT_TRUE(tracking(steps[t]) && onObject(steps[t], t)) << "frame " << t;
    for (int t = hiddenFrom + kFew; t < backFrom; ++t) {
        EXPECT_EQ(steps[t].params.mode, static_cast<uint32_t>(OstrelMode::LOST)) << "frame " << t;
        EXPECT_TRUE(steps[t].report.reason == GuardReason::ObjectHidden ||
                    steps[t].report.reason == GuardReason::AppearanceMismatch)
            << "frame " << t;
        EXPECT_LT(steps[t].report.confidence, 0.5f) << "frame " << t;
        EXPECT_GT(steps[t].report.framesLost, 0);
    }
    int refound = -1;
    for (int t = backFrom; t < kFrames && refound < 0; ++t)
        if (steps[t].report.reason == GuardReason::Refound) refound = t;
    ASSERT_GE(refound, 0) << "never found again";
    EXPECT_LE(refound, backFrom + kFew);
    for (int t = refound; t < kFrames; ++t) EXPECT_TRUE(tracking(steps[t]) && onObject(steps[t], t)) << "frame " << t;
    EXPECT_GE(steps.back().report.confidence, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Formats, HiddenObject,
                         ::testing::Values(Fourcc::GRAY, Fourcc::BGR3, Fourcc::YUV3, Fourcc::NV12, Fourcc::YU12,
                                           Fourcc::YUYV, Fourcc::UYVY));

// Without the post, and under brightness that halves and then jumps, the object never leaves
// TRACKING.
TEST(Guard, AVisibleObjectStaysTrackingThroughBrightnessChanges) {
    const Scene scene;
    struct Case {
        const char* name;
        double (*gain)(int);
        int (*offset)(int);
    };
    const Case cases[] = {
        {"steady", [](int) { return 1.0; }, [](int) { return 0; }},
        {"fading to half", [](int t) { return 1.0 - 0.5 * t / 119.0; }, [](int) { return 0; }},
        {"step up by 50 at frame 40", [](int) { return 1.0; }, [](int t) { return t >= 40 ? 50 : 0; }},
        {"dimmed to 0.6 at frame 60", [](int t) { return t >= 60 ? 0.6 : 1.0; }, [](int) { return 0; }},
    };
    for (const Case& c : cases) {
        GuardedTracker tracker;
        const auto steps = run(tracker, 120, [&](int t) { return scene.grey(t, false, c.gain(t), c.offset(t)); });
        for (int t = 1; t < 120; ++t) {
            ASSERT_TRUE(tracking(steps[t]) && onObject(steps[t], t)) << c.name << ", frame " << t;
            ASSERT_EQ(steps[t].report.reason, GuardReason::Tracking) << c.name << ", frame " << t;
            ASSERT_GE(steps[t].report.confidence, 0.5f) << c.name << ", frame " << t;
        }
    }
}

// With the guard off every record is the engine's own, bit for bit, even where the guard would
// have changed it.
TEST(Guard, OffGivesTheEngineAloneBitForBit) {
    const Scene scene;
    GuardedTracker guarded;
    GuardSettings off;
    off.enabled = false;
    guarded.setGuardSettings(off);
    const auto steps = run(guarded, 120, [&](int t) { return scene.grey(t, true); });
    Orvalis alone;
    ASSERT_TRUE(alone.initOstrel(settings()));
    for (int t = 0; t < 120; ++t) {
        if (t == 0) alone.executeCommand(OstrelCommand::CAPTURE, Scene::centreX(0), Scene::centreY(0));
        Frame frame = asFrame(scene.grey(t, true), Fourcc::GRAY);
        alone.processFrame(frame);
        OstrelParams expected;
        alone.getParams(expected);
        OstrelParams got = steps[t].params;
        // The time taken is the one field that differs from run to run.
        expected.processingTimeMks = got.processingTimeMks = 0;
        uint8_t a[256];
        uint8_t b[256];
        int sizeA = 0;
        int sizeB = 0;
        ASSERT_TRUE(expected.encode(a, sizeof a, sizeA));
        ASSERT_TRUE(got.encode(b, sizeof b, sizeB));
        ASSERT_EQ(sizeA, sizeB);
        ASSERT_TRUE(std::equal(a, a + sizeA, b)) << "frame " << t;
        EXPECT_EQ(steps[t].report.reason, GuardReason::Off);
    }
    OstrelParams last;
    alone.getParams(last);
    EXPECT_EQ(last.rectX, steps.back().params.rectX);
    // The engine alone stays on the post and reports TRACKING: what the guard is for.
    EXPECT_EQ(last.mode, static_cast<uint32_t>(OstrelMode::TRACKING));
    EXPECT_FALSE(onObject(steps.back(), 119));
}

// The interface around the judgement: commands and messages reach the tracker, RESET and a
// new CAPTURE restart the guard, a wrapped tracker is guarded like an owned one.
TEST(Guard, CommandsMessagesAndAWrappedTracker) {
    const Scene scene;
    Orvalis engine;
    GuardedTracker tracker(engine);
    EXPECT_EQ(tracker.guardReport().reason, GuardReason::NoTrack);
    EXPECT_TRUE(tracker.guardSettings().enabled);
    auto steps = run(tracker, 10, [&](int t) { return scene.grey(t, false); });
    EXPECT_TRUE(tracking(steps.back()));
    OstrelParams direct;
    engine.getParams(direct);
    EXPECT_EQ(direct.rectX, steps.back().params.rectX);

    uint8_t message[19];
    int size = 0;
    Ostrel::encodeCommand(message, size, OstrelCommand::RESET);
    ASSERT_TRUE(tracker.decodeAndExecuteCommand(message, size));
    Frame frame = asFrame(scene.grey(10, false), Fourcc::GRAY);
    ASSERT_TRUE(tracker.processFrame(frame));
    OstrelParams params;
    tracker.getParams(params);
    EXPECT_EQ(params.mode, static_cast<uint32_t>(OstrelMode::FREE));
    EXPECT_EQ(tracker.guardReport().reason, GuardReason::NoTrack);

    ASSERT_TRUE(tracker.executeCommand(OstrelCommand::CAPTURE, Scene::centreX(11), Scene::centreY(11)));
    frame = asFrame(scene.grey(11, false), Fourcc::GRAY);
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_EQ(tracker.guardReport().reason, GuardReason::Tracking);
    EXPECT_FLOAT_EQ(tracker.guardReport().confidence, 1.0f);

    Ostrel::encodeSetParamCommand(message, size, OstrelParam::MAX_FRAMES_IN_LOST_MODE, 20.0f);
    EXPECT_TRUE(tracker.decodeAndExecuteCommand(message, size));
    EXPECT_FALSE(tracker.decodeAndExecuteCommand(message, 3));
    EXPECT_FALSE(tracker.executeCommand(static_cast<OstrelCommand>(99)));
    frame = asFrame(scene.grey(12, false), Fourcc::GRAY);
    ASSERT_TRUE(tracker.processFrame(frame));
    EXPECT_FLOAT_EQ(tracker.getParam(OstrelParam::MAX_FRAMES_IN_LOST_MODE), 20.0f);

    Frame compressed(kW, kH, Fourcc::JPEG, 4, message);
    EXPECT_EQ(tracker.processFrame(compressed), engine.processFrame(compressed));
}

// An object that never comes back: the guard gives up after MAX_FRAMES_IN_LOST_MODE frames and
// the track ends (FREE).
TEST(Guard, GivesUpAfterTheLostLimit) {
    const Scene scene;
    GuardedTracker tracker;
    OstrelParams params = settings();
    params.maxFramesInLostMode = 10;
    ASSERT_TRUE(tracker.initOstrel(params));
    tracker.executeCommand(OstrelCommand::CAPTURE, Scene::centreX(0), Scene::centreY(0));
    int lostFrames = 0;
    bool freed = false;
    for (int t = 0; t < 60 && !freed; ++t) {
        // From frame 5 on the object is gone.
        std::vector<uint8_t> grey = t < 5 ? scene.grey(t, false) : scene.background;
        Frame frame = asFrame(grey, Fourcc::GRAY);
        ASSERT_TRUE(tracker.processFrame(frame));
        tracker.getParams(params);
        if (params.mode == static_cast<uint32_t>(OstrelMode::LOST)) ++lostFrames;
        freed = params.mode == static_cast<uint32_t>(OstrelMode::FREE);
    }
    EXPECT_TRUE(freed);
    EXPECT_EQ(lostFrames, 10);
    EXPECT_EQ(tracker.guardReport().reason, GuardReason::NoTrack);
}

// Colour scenes of 640 x 480 "BGR3" frames: blocks of random colour as the background, the
// object a texture of coloured 4 x 4 blocks drawn at any place and size.
constexpr int kCW = 640;
constexpr int kCH = 480;

struct ColourScene {
    using Texture = std::vector<std::array<uint8_t, 3>>;  // kSide x kSide, B G R
    Texture background = colours(kCW, kCH, 11u, 60, 170);
    Texture object = colours(kSide, kSide, 12u, 0, 256);

    static Texture colours(int w, int h, unsigned seed, int low, int high) {
        std::mt19937 random(seed);
        const int bw = w / 4 + 1;
        Texture blocks(static_cast<std::size_t>(bw * (h / 4 + 1)));
        for (auto& b : blocks)
            for (auto& c : b)
                c = static_cast<uint8_t>(low + static_cast<int>(random() % static_cast<unsigned>(high - low)));
        Texture image(static_cast<std::size_t>(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image[y * w + x] = blocks[(y / 4) * bw + x / 4];
        return image;
    }
    /// The object with red and blue exchanged: the same grey values, other colours.
    Texture swapped() const {
        Texture t = object;
        for (auto& c : t) std::swap(c[0], c[2]);
        return t;
    }
    struct Drawn {
        const Texture* texture;
        double cx;
        double cy;
        int side;  // drawn at this side, nearest-neighbour scaled
    };
    std::vector<uint8_t> render(const std::vector<Drawn>& drawn) const {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(kCW * kCH * 3));
        for (int i = 0; i < kCW * kCH; ++i)
            for (int c = 0; c < 3; ++c) bytes[3 * i + c] = background[i][c];
        for (const Drawn& d : drawn) {
            const int x0 = static_cast<int>(std::lround(d.cx - d.side / 2.0));
            const int y0 = static_cast<int>(std::lround(d.cy - d.side / 2.0));
            for (int y = 0; y < d.side; ++y) {
                for (int x = 0; x < d.side; ++x) {
                    const int px = x0 + x;
                    const int py = y0 + y;
                    if (px < 0 || py < 0 || px >= kCW || py >= kCH) continue;
                    const auto& c = (*d.texture)[(y * kSide / d.side) * kSide + x * kSide / d.side];
                    for (int k = 0; k < 3; ++k) bytes[3 * (py * kCW + px) + k] = c[k];
                }
            }
        }
        return bytes;
    }
};

OstrelParams colourSettings(int side) {
    OstrelParams params = settings();
    params.rectWidth = params.rectHeight = side;
    params.numChannels = 3;
    return params;
}

/// Runs a colour scene: `drawn(t)` lists what frame t shows, the object captured at `start`.
template <typename Drawn>
std::vector<Step> runColour(GuardedTracker& tracker, const ColourScene& scene, int frames, int side, double startX,
                            double startY, Drawn drawn) {
    EXPECT_TRUE(tracker.initOstrel(colourSettings(side)));
    std::vector<Step> steps;
    for (int t = 0; t < frames; ++t) {
        if (t == 0)
            tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(startX), static_cast<float>(startY));
        std::vector<uint8_t> bytes = scene.render(drawn(t));
        Frame frame(kCW, kCH, Fourcc::BGR3, static_cast<uint32_t>(bytes.size()), bytes.data());
        EXPECT_TRUE(tracker.processFrame(frame));
        Step step;
        tracker.getParams(step.params);
        step.report = tracker.guardReport();
        steps.push_back(step);
    }
    return steps;
}

bool near(const Step& step, double x, double y, int side) {
    return std::abs(step.params.rectX - x) <= side / 4.0 && std::abs(step.params.rectY - y) <= side / 4.0;
}

// The object grows or shrinks by half while it moves: the published rectangle follows its
// size, the engine's own rectangle keeps the captured one, and the mode stays TRACKING.
TEST(Guard, TheRectangleFollowsTheObjectsSize) {
    const ColourScene scene;
    struct Case {
        const char* name;
        int from;
        int to;
    };
    const Case cases[] = {{"growing from 32 to 48", 32, 48}, {"shrinking from 48 to 32", 48, 32}};
    constexpr int kFrames = 150;
    for (const Case& c : cases) {
        const auto side = [&](int t) { return c.from + (c.to - c.from) * std::min(t, 100) / 100; };
        const auto x = [](int t) { return 200.0 + 1.5 * t; };
        const auto y = [](int t) { return 240.0 + 0.5 * t; };
        Orvalis engine;
        GuardedTracker tracker(engine);
        const auto steps = runColour(tracker, scene, kFrames, c.from, x(0), y(0), [&](int t) {
            return std::vector<ColourScene::Drawn>{{&scene.object, x(t), y(t), side(t)}};
        });
        for (int t = 1; t < kFrames; ++t) {
            ASSERT_TRUE(tracking(steps[t]) && near(steps[t], x(t), y(t), side(t))) << c.name << ", frame " << t;
        }
        for (int t = 110; t < kFrames; ++t) {
            EXPECT_NEAR(steps[t].params.rectWidth, c.to, 0.12 * c.to) << c.name << ", frame " << t;
            EXPECT_NEAR(steps[t].params.rectHeight, c.to, 0.12 * c.to) << c.name << ", frame " << t;
        }
        OstrelParams own;
        engine.getParams(own);
        EXPECT_EQ(own.rectWidth, c.from) << c.name;
    }
}

// Without size estimation the published rectangle keeps the captured size.
TEST(Guard, SizeEstimationCanBeSwitchedOff) {
    const ColourScene scene;
    GuardedTracker tracker;
    GuardSettings settings = tracker.guardSettings();
    EXPECT_TRUE(settings.estimateSize);
    settings.estimateSize = false;
    tracker.setGuardSettings(settings);
    const auto steps = runColour(tracker, scene, 80, 32, 200.0, 240.0, [&](int t) {
        return std::vector<ColourScene::Drawn>{{&scene.object, 200.0 + t, 240.0, 32 + t / 5}};
    });
    for (const Step& step : steps) EXPECT_EQ(step.params.rectWidth, 32);
}

/// A tracker whose rectangle is where the test says: TRACKING at (x, y) of every frame.
class ScriptedTracker : public Ostrel {
public:
    double x{0.0};
    double y{0.0};
    bool initOstrel(const OstrelParams& params) override {
        params_ = params;
        return true;
    }
    bool setParam(OstrelParam, float) override { return true; }
    float getParam(OstrelParam) override { return 0.0f; }
    void getParams(OstrelParams& params) override {
        params = params_;
        params.rectX = params.objectX = static_cast<int32_t>(std::lround(x));
        params.rectY = params.objectY = static_cast<int32_t>(std::lround(y));
    }
    bool executeCommand(OstrelCommand, float, float, float) override { return true; }
    bool processFrame(Frame& frame) override {
        params_.frameWidth = static_cast<int32_t>(frame.width);
        params_.frameHeight = static_cast<int32_t>(frame.height);
        params_.mode = static_cast<uint32_t>(OstrelMode::TRACKING);
        return true;
    }
    void getImage(int, Frame&) override {}
    bool decodeAndExecuteCommand(const uint8_t*, int) override { return true; }

private:
    OstrelParams params_;
};

// The tracker's rectangle passes from the object to an exact copy of it that stood apart from
// it while it was tracked: the guard reports the object lost, not TRACKING on the copy.
TEST(Guard, ARectangleThatPassesToALookAlikeIsNotOnTheObject) {
    const ColourScene scene;
    constexpr double kCopyX = 450.0;
    constexpr double kCopyY = 300.0;
    const auto objectX = [](int t) { return 150.0 + 2.0 * t; };
    ScriptedTracker scripted;
    GuardedTracker tracker(scripted);
    ASSERT_TRUE(tracker.initOstrel(colourSettings(kSide)));
    for (int t = 0; t < 100; ++t) {
        // From frame 60 on the rectangle holds the copy, as a tracker that jumped would.
        scripted.x = t < 60 ? objectX(t) : kCopyX;
        scripted.y = t < 60 ? 200.0 : kCopyY;
        if (t == 0) tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(objectX(0)), 200.0f);
        std::vector<uint8_t> bytes =
            scene.render({{&scene.object, objectX(t), 200.0, kSide}, {&scene.object, kCopyX, kCopyY, kSide}});
        Frame frame(kCW, kCH, Fourcc::BGR3, static_cast<uint32_t>(bytes.size()), bytes.data());
        ASSERT_TRUE(tracker.processFrame(frame));
        OstrelParams got;
        tracker.getParams(got);
        if (t < 60) {
            ASSERT_EQ(got.mode, static_cast<uint32_t>(OstrelMode::TRACKING)) << "frame " << t;
        } else {
            ASSERT_FALSE(got.mode == static_cast<uint32_t>(OstrelMode::TRACKING) &&
                         std::abs(got.rectX - kCopyX) < kSide && std::abs(got.rectY - kCopyY) < kSide)
                << "TRACKING on the copy, frame " << t;
        }
    }
}

// The tracker's rectangle passes to a newcomer with the object's grey values and some of its
// colours: its top part is grey of the same brightness. Each frame it scores above the one-frame
// bar, but not as the object does; over a few frames the guard reports the object lost.
TEST(Guard, ARectangleOnColoursThatAreNotQuiteTheObjectsGoesLost) {
    const ColourScene scene;
    ColourScene::Texture newcomer = scene.object;
    for (int y = 0; y < kSide / 3 + kSide / 8; ++y)
        for (int x = 0; x < kSide; ++x) {
            auto& c = newcomer[y * kSide + x];
            c[0] = c[1] = c[2] = static_cast<uint8_t>((c[0] + 2 * c[1] + c[2]) / 4);
        }
    constexpr int kSwap = 60;
    const auto x = [](int t) { return 150.0 + 2.0 * t; };
    ScriptedTracker scripted;
    GuardedTracker tracker(scripted);
    ASSERT_TRUE(tracker.initOstrel(colourSettings(kSide)));
    for (int t = 0; t < kSwap + 30; ++t) {
        scripted.x = x(t);
        scripted.y = 200.0;
        if (t == 0) tracker.executeCommand(OstrelCommand::CAPTURE, static_cast<float>(x(0)), 200.0f);
        // From frame kSwap the newcomer walks where the object would have, the object gone.
        const ColourScene::Drawn drawn{t < kSwap ? &scene.object : &newcomer, x(t), 200.0, kSide};
        std::vector<uint8_t> bytes = scene.render({drawn});
        Frame frame(kCW, kCH, Fourcc::BGR3, static_cast<uint32_t>(bytes.size()), bytes.data());
        ASSERT_TRUE(tracker.processFrame(frame));
        OstrelParams got;
        tracker.getParams(got);
        const bool tracks = got.mode == static_cast<uint32_t>(OstrelMode::TRACKING);
        if (t == kSwap) {
            // The one-frame bar alone would hold it: the newcomer is not told apart at once.
            ASSERT_TRUE(tracks) << "the case no longer tests the colours over frames";
            EXPECT_GE(tracker.guardReport().confidence, 0.5f);
        }
        if (t >= kSwap + 20) {
            ASSERT_FALSE(tracks) << "TRACKING on the newcomer, frame " << t;
        }
    }
}

// The object vanishes for 60 frames and comes back far from where it went, in another
// direction: LOST while it is gone, never TRACKING elsewhere, though a look-alike stands in
// view; found again within 10 frames of being back. One look-alike has the object's grey values
// in other colours, so only its colours tell it apart; another is an exact copy, seen beside
// the path while the object was tracked, so only that memory tells it apart.
TEST(Guard, FindsTheObjectAgainAnywhereAndRefusesALookAlike) {
    const ColourScene scene;
    const ColourScene::Texture otherColours = scene.swapped();
    struct Case {
        const char* name;
        const ColourScene::Texture* lookAlike;
        double lookAlikeX, lookAlikeY;
        double backX, backY, backVX, backVY;  // where it comes back and how it moves then
        int back;                             // the frame it comes back in
    };
    const Case cases[] = {
        {"far away, same direction", nullptr, 0.0, 0.0, 520.0, 380.0, 2.0, 0.0, 100},
        {"far away, turned while gone", nullptr, 0.0, 0.0, 560.0, 100.0, -2.0, 1.5, 100},
        {"turned while gone for 125 frames", nullptr, 0.0, 0.0, 300.0, 420.0, -1.5, -2.0, 165},
        {"turned while gone, beside a look-alike of other colours", &otherColours, 450.0, 250.0, 100.0, 400.0, 1.0,
         -2.0, 100},
        {"where it went, an exact copy in view", &scene.object, 230.0, 260.0, 400.0, 250.0, 3.0, 1.0, 100},
    };
    constexpr int kGone = 40;
    constexpr int kWithin = 10;
    for (const Case& c : cases) {
        const int back = c.back;
        const int frames = back + 50;
        const auto drawn = [&](int t) {
            std::vector<ColourScene::Drawn> d;
            if (c.lookAlike) d.push_back({c.lookAlike, c.lookAlikeX, c.lookAlikeY, kSide});
            if (t < kGone) d.push_back({&scene.object, 100.0 + 3.0 * t, 150.0 + t, kSide});
            if (t >= back)
                d.push_back({&scene.object, c.backX + c.backVX * (t - back), c.backY + c.backVY * (t - back), kSide});
            return d;
        };
        GuardedTracker tracker;
        const auto steps = runColour(tracker, scene, frames, kSide, 100.0, 150.0, drawn);
        for (int t = kGone + 4; t < back; ++t) {
            ASSERT_EQ(steps[t].params.mode, static_cast<uint32_t>(OstrelMode::LOST)) << c.name << ", frame " << t;
            ASSERT_LT(steps[t].report.confidence, 0.5f) << c.name << ", frame " << t;
        }
        int found = -1;
        for (int t = back; t < frames; ++t) {
            const double x = c.backX + c.backVX * (t - back);
            const double y = c.backY + c.backVY * (t - back);
            const bool on = tracking(steps[t]) && near(steps[t], x, y, kSide);
            ASSERT_TRUE(on || !tracking(steps[t])) << c.name << ": TRACKING off the object, frame " << t;
            if (on && found < 0) found = t;
            if (found >= 0) {
                ASSERT_TRUE(on) << c.name << ", frame " << t;
            }
        }
        ASSERT_GE(found, 0) << c.name << ": never found again";
        EXPECT_LE(found, back + kWithin) << c.name;
    }
}

// The object walks out through the right edge, or is hidden near it and would have walked out
// by now; a copy of it stands in the middle of the frame meanwhile; the object comes back in
// through the same edge. The copy is not taken for the object while it is out, and the object
// is found again as it comes back.
TEST(Guard, AnObjectThatLeftTheFrameIsLookedForWhereItCanComeBackIn) {
    const ColourScene scene;
    struct Case {
        const char* name;
        int gone;  // the frame from which the object is no longer seen
    };
    // Wholly out of the frame at frame 50; hidden from frame 38, 60 px before the edge.
    const Case cases[] = {{"walks out", 50}, {"hidden near the edge", 38}};
    const auto out = [](int t) { return 420.0 + 5.0 * t; };
    constexpr double kCopyX = 300.0, kCopyY = 330.0;
    for (const Case& c : cases) {
        // The copy comes when the object would be out of the frame, however it went.
        const int copyFrom = 52;
        const int back = copyFrom + 10;
        const int frames = back + 40;
        const auto in = [back](int t) { return kCW + kSide / 2.0 - 5.0 * (t - back); };
        GuardedTracker tracker;
        const auto steps = runColour(tracker, scene, frames, kSide, out(0), 200.0, [&](int t) {
            std::vector<ColourScene::Drawn> d;
            if (t < c.gone) d.push_back({&scene.object, out(t), 200.0, kSide});
            if (t >= copyFrom) d.push_back({&scene.object, kCopyX, kCopyY, kSide});
            if (t >= back) d.push_back({&scene.object, in(t), 220.0, kSide});
            return d;
        });
        int found = -1;
        for (int t = copyFrom; t < frames; ++t) {
            ASSERT_FALSE(tracking(steps[t]) && near(steps[t], kCopyX, kCopyY, kSide))
                << c.name << ": TRACKING on the copy, frame " << t;
            if (t >= back && found < 0 && tracking(steps[t]) && near(steps[t], in(t), 220.0, kSide)) found = t;
        }
        ASSERT_GE(found, 0) << c.name << ": never found again";
        EXPECT_LE(found, back + 10 + kSide / 10) << c.name;
    }
}

// A "BGR3" image of even width and height in `fourcc`, through BT.601's studio range; the
// chroma of each 2 x 2 block from its top-left pixel.
std::vector<uint8_t> inFormat(const std::vector<uint8_t>& bgr, int w, int h, Fourcc fourcc) {
    const auto yuv = [&](int x, int y, int c) {
        const int b = bgr[3 * (y * w + x)], g = bgr[3 * (y * w + x) + 1], r = bgr[3 * (y * w + x) + 2];
        if (c == 0) return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        if (c == 1) return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    };
    const std::size_t pixels = static_cast<std::size_t>(w * h);
    std::vector<uint8_t> out;
    switch (fourcc) {
        case Fourcc::BGR3:
            return bgr;
        case Fourcc::RGB3:
            out = bgr;
            for (std::size_t i = 0; i < pixels; ++i) std::swap(out[3 * i], out[3 * i + 2]);
            return out;
        case Fourcc::YUV3:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) out.push_back(yuv(x, y, c));
            return out;
        case Fourcc::YUYV:
        case Fourcc::UYVY:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; x += 2) {
                    const uint8_t y0 = yuv(x, y, 0), y1 = yuv(x + 1, y, 0), u = yuv(x, y, 1), v = yuv(x, y, 2);
                    if (fourcc == Fourcc::YUYV) {
                        out.insert(out.end(), {y0, u, y1, v});
                    } else {
                        out.insert(out.end(), {u, y0, v, y1});
                    }
                }
            return out;
        default:
            break;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(yuv(x, y, 0));
    const bool interleaved = fourcc == Fourcc::NV12 || fourcc == Fourcc::NV21;
    const int first = fourcc == Fourcc::NV12 || fourcc == Fourcc::YU12 ? 1 : 2;
    for (int plane = 0; plane < (interleaved ? 1 : 2); ++plane)
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                if (interleaved) {
                    out.push_back(yuv(x, y, first));
                    out.push_back(yuv(x, y, 3 - first));
                } else {
                    out.push_back(yuv(x, y, plane == 0 ? first : 3 - first));
                }
            }
    return out;
}

std::string fourccName(Fourcc fourcc) {
    const auto code = static_cast<uint32_t>(fourcc);
    return {static_cast<char>(code), static_cast<char>(code >> 8), static_cast<char>(code >> 16),
            static_cast<char>(code >> 24)};
}

// A patch is scored by how much of the object's colours it shows in their shares, not by how
// far its colours are from the surroundings': a person in only the darkest of the object's
// colours is not the object, though nothing around is that colour either.
TEST(Guard, ColoursScoreTheObjectsMixtureNotItsRarestColour) {
    constexpr int kW = 160, kH = 120, kBox = 40;
    static constexpr std::array<uint8_t, 3> kWhite{235, 235, 235}, kNavy{90, 30, 20}, kGrey{120, 120, 120},
        kRed{30, 30, 200};
    // Left: the object, navy and grey in alternate columns; right: a patch to score.
    const auto frameWith = [&](std::array<uint8_t, 3> even, std::array<uint8_t, 3> odd) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(kW * kH * 3));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::array<uint8_t, 3> c = kWhite;
                if (y >= 40 && y < 80 && x >= 20 && x < 60) c = (x / 2) % 2 ? kGrey : kNavy;
                if (y >= 40 && y < 80 && x >= 100 && x < 140) c = (x / 2) % 2 ? odd : even;
                std::copy(c.begin(), c.end(), bytes.begin() + 3 * (y * kW + x));
            }
        return bytes;
    };
    struct Case {
        const char* name;
        std::array<uint8_t, 3> even, odd;
        float atLeast, below;
    };
    const Case cases[] = {
        {"the object's colours in its shares", kNavy, kGrey, 0.95f, 1.01f},
        {"only its navy", kNavy, kNavy, 0.0f, 0.8f},
        {"only its grey", kGrey, kGrey, 0.0f, 0.8f},
        {"navy and red", kNavy, kRed, 0.0f, 0.8f},
        {"red", kRed, kRed, 0.0f, 0.05f},
    };
    // The YUV formats score as the colours they carry: the same cases, the frames converted.
    const Fourcc formats[] = {Fourcc::BGR3, Fourcc::RGB3, Fourcc::YUV3, Fourcc::YUYV, Fourcc::UYVY,
                              Fourcc::NV12, Fourcc::NV21, Fourcc::YU12, Fourcc::YV12};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bgr = frameWith(c.even, c.odd);
        float inBgr = -1.0f;
        for (Fourcc fourcc : formats) {
            const std::vector<uint8_t> bytes = inFormat(bgr, kW, kH, fourcc);
            const Frame frame(kW, kH, fourcc, static_cast<uint32_t>(bytes.size()), bytes.data());
            ColourModel model;
            model.capture(frame, 40.0, 60.0, kBox, kBox);
            const std::string name = std::string(c.name) + ", " + fourccName(fourcc);
            ASSERT_TRUE(model.discriminates()) << name;
            const float score = model.confidence(frame, 120.0, 60.0, kBox, kBox);
            EXPECT_GE(score, c.atLeast) << name;
            EXPECT_LT(score, c.below) << name;
            if (fourcc == Fourcc::BGR3) inBgr = score;
            EXPECT_NEAR(score, inBgr, 0.1f) << name;
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
