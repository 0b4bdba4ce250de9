#pragma once

// The engine set-up shared by the tests and the micro-benchmarks: an engine configured through
// initOstrel with a ring of zero-filled frames, helpers that write planes, masks and correlation
// responses, and a transform that records every call it forwards to the real backend.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "engine/fourier/FourierTransform.h"
#include "engine/LumoCore.h"
#include "tests/support/EngineModes.h"
#include "tests/support/EngineState.h"
#include "tests/support/FourierLayout.h"

namespace mq {
namespace ostrel {
namespace fixture {

using modes::kFree;
using modes::kInertial;
using modes::kLost;
using modes::kStatic;
using modes::kTracking;

/// What an engine is configured with; each field goes to the record field of the same meaning.
struct EngineSetup {
    int windowWidth = 256;
    int windowHeight = 256;
    int channels = 1;
    bool threads = false;
    int frameWidth = 640;
    int frameHeight = 480;
    int bufferSize = 2;
    int rectSize = 72;
    int maxLostFrames = 256;
    int lostModeOption = 0;
};

/// Configures `core` through initOstrel, then gives it a ring of bufferSize zero-filled planes of
/// frameWidth x frameHeight per channel.
inline void setUp(LumoCore& core, const EngineSetup& setup) {
    OstrelParams given;
    given.searchWindowWidth = setup.windowWidth;
    given.searchWindowHeight = setup.windowHeight;
    given.numChannels = setup.channels;
    given.multipleThreads = setup.threads;
    given.frameBufferSize = setup.bufferSize;
    given.rectWidth = setup.rectSize;
    given.rectHeight = setup.rectSize;
    given.maxFramesInLostMode = setup.maxLostFrames;
    given.lostModeOption = setup.lostModeOption;
    core.initOstrel(given);
    record(core).frameWidth = setup.frameWidth;
    record(core).frameHeight = setup.frameHeight;
    core.createRings();
}

/// A new engine set up as `setup` says.
inline std::unique_ptr<LumoCore> makeEngine(const EngineSetup& setup) {
    auto core = std::make_unique<LumoCore>();
    setUp(*core, setup);
    return core;
}


/// setUp with a window of sw x sh, square 640-pixel frames by default and the record's own
/// lost-mode limit.
inline void configure(LumoCore& core, int sw, int sh, int channels, bool threads, int frameWidth = 640,
                      int frameHeight = 640, int slots = 2) {
    EngineSetup setup;
    setup.windowWidth = sw;
    setup.windowHeight = sh;
    setup.channels = channels;
    setup.threads = threads;
    setup.frameWidth = frameWidth;
    setup.frameHeight = frameHeight;
    setup.bufferSize = slots;
    setup.maxLostFrames = OstrelParams().maxFramesInLostMode;
    setUp(core, setup);
}

/// The window sizes the tests run over: the largest square, a smaller one, and both oblongs.
struct WindowSize {
    int sw;
    int sh;
};

constexpr WindowSize kWindowSizes[] = {{256, 256}, {128, 128}, {128, 256}, {256, 128}};

/// preparePattern into the spectra `spectrum` gives for each channel (patternSpectrum or
/// newPatternSpectrum).
inline void preparePatternInto(LumoCore& core, float* (*spectrum)(LumoCore&, int), int x, int y, bool accumulate) {
    float* const spectra[kChannels] = {spectrum(core, 0), spectrum(core, 1), spectrum(core, 2)};
    core.preparePattern(spectra, x, y, accumulate);
}

/// Fills a plane with seeded random bytes.
inline void fillRandom(uint8_t* plane, std::size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < bytes; ++i) plane[i] = static_cast<uint8_t>(byte(random));
}

/// Random content in every channel and slot of the ring, a different seed for each plane.
inline void fillRing(LumoCore& core, uint32_t seed) {
    const std::size_t bytes =
        static_cast<std::size_t>(record(core).frameWidth) * static_cast<std::size_t>(record(core).frameHeight);
    for (int c = 0; c < kChannels; ++c) {
        for (int k = 0; k < record(core).frameBufferSize; ++k) {
            const uint32_t planeSeed = seed + 1000u * static_cast<uint32_t>(c) + static_cast<uint32_t>(k);
            fillRandom(ringPlane(core, c, k), bytes, planeSeed);
        }
    }
}

/// objectMask = 1.0 on a centred rectangle of width x height, 0.0 elsewhere.
inline void setRectangleMask(LumoCore& core, int width, int height) {
    const int sw = record(core).searchWindowWidth;
    const int sh = record(core).searchWindowHeight;
    const int r0 = (sh - height) / 2;
    const int c0 = (sw - width) / 2;
    for (int r = 0; r < sh; ++r) {
        for (int c = 0; c < sw; ++c) {
            const bool inside = r >= r0 && r < r0 + height && c >= c0 && c < c0 + width;
            objectMask(core)[r * sw + c] = inside ? 1.0f : 0.0f;
        }
    }
}

inline void setUniformMask(LumoCore& core, float value) {
    const int n = record(core).searchWindowWidth * record(core).searchWindowHeight;
    for (int i = 0; i < n; ++i) objectMask(core)[i] = value;
}

/// Writes value(x, y) into plane `channel` of ring slot `slot`.
template <typename Fn>
void fillPlane(LumoCore& core, int channel, int slot, Fn&& value) {
    uint8_t* plane = ringPlane(core, channel, slot);
    const int width = record(core).frameWidth;
    for (int y = 0; y < record(core).frameHeight; ++y) {
        for (int x = 0; x < width; ++x) plane[y * width + x] = static_cast<uint8_t>(value(x, y));
    }
}

/// Writes a channel response given in the centred layout of the combined surface (column cx,
/// row cy) into the transform layout of channelCorrelation[channel].
template <typename Fn>
void setCentredResponse(LumoCore& core, int channel, Fn&& value) {
    const int sw = record(core).searchWindowWidth;
    const int sh = record(core).searchWindowHeight;
    float* response = channelCorrelation(core, channel);
    for (int k = 0; k < sh; ++k) {
        for (int l = 0; l < sw; ++l) response[k * sw + l] = value(EngineState::shiftTableX(core)[l], EngineState::shiftTableY(core)[k]);
    }
}

/// Element of the transform layout that shows centred column cx, row cy.
inline int transformIndex(const LumoCore& core, int cx, int cy) {
    return record(core).searchWindowWidth * EngineState::inverseShiftTableY(core)[cy] + EngineState::inverseShiftTableX(core)[cx];
}

inline std::vector<float> copyOf(const float* data, std::size_t count) {
    return std::vector<float>(data, data + count);
}

/// The working image the extraction must give for centre (x, y): frame pixel
/// (x - sw/2 + c, y - sh/2 + r) at (c, r), normalised and windowed, where it lies in the frame
/// and less than `halfSide` from the centre in both directions; zero elsewhere.
inline std::vector<float> expectedExtraction(const LumoCore& core, const uint8_t* plane, int x, int y,
                                             int halfSide) {
    const int sw = record(core).searchWindowWidth;
    const int sh = record(core).searchWindowHeight;
    const int fw = record(core).frameWidth;
    const int fh = record(core).frameHeight;
    const long long half = halfSide;
    std::vector<float> image(static_cast<std::size_t>(sw) * sh, 0.0f);
    for (int r = 0; r < sh; ++r) {
        for (int c = 0; c < sw; ++c) {
            const long long fx = static_cast<long long>(x) - sw / 2 + c;
            const long long fy = static_cast<long long>(y) - sh / 2 + r;
            const bool inPatch = fx >= x - half && fx < x + half && fy >= y - half && fy < y + half;
            const bool inFrame = fx >= 0 && fx < fw && fy >= 0 && fy < fh;
            if (inPatch && inFrame) {
                const float p = plane[fy * fw + fx];
                image[r * sw + c] = (p / 255.0f - 0.5f) * EngineState::hannWindow(core)[r * sw + c];
            }
        }
    }
    return image;
}

/// Forwards to the OpenCV backend and records each call: which buffers, which size, and a copy
/// of the input. An optional hook may overwrite the output of a forward call.
class RecordingTransform final : public FourierTransform {
public:
    struct Call {
        bool forward;
        const float* input;
        float* output;
        int width;
        int height;
        std::vector<float> inputCopy;
        std::vector<float> outputCopy;
    };

    void prepare(int width, int height) override { inner_->prepare(width, height); }

    /// A spectrum copy holds spectrumFloats(width, height) floats, row padding included.
    void forward(const float* image, float* spectrum, int width, int height) const override {
        inner_->forward(image, spectrum, width, height);
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::size_t floats = spectrumFloats(*this, width, height);
        std::lock_guard<std::mutex> lock(mutex_);
        if (forwardHook) forwardHook(calls_.size(), spectrum, width, height);
        calls_.push_back(Call{true, image, spectrum, width, height, copyOf(image, n), copyOf(spectrum, floats)});
    }

    void inverse(const float* spectrum, float* image, int width, int height) const override {
        inner_->inverse(spectrum, image, width, height);
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::size_t floats = spectrumFloats(*this, width, height);
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(Call{false, spectrum, image, width, height, copyOf(spectrum, floats), copyOf(image, n)});
    }

    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    /// Called (under the recorder's lock) with the index of the call and its output spectrum.
    std::function<void(std::size_t index, float* spectrum, int width, int height)> forwardHook;

private:
    std::unique_ptr<FourierTransform> inner_ = makeDefaultTransform();
    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
};

/// Installs a RecordingTransform in the engine and returns it.
inline RecordingTransform& installRecorder(LumoCore& core) {
    auto recorder = std::make_unique<RecordingTransform>();
    RecordingTransform& ref = *recorder;
    EngineState::patternModel(core).useTransform(std::move(recorder));
    return ref;
}

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
