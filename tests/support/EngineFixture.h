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
    EngineState::record(core).frameWidth = setup.frameWidth;
    EngineState::record(core).frameHeight = setup.frameHeight;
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

/// The pattern model's spectra a test prepares into: the learned pattern's, or the one prepared
/// from the latest match.
enum class Spectrum { Pattern, NewPattern };

/// preparePattern into each channel's spectrum `into`.
inline void preparePatternInto(LumoCore& core, Spectrum into, int x, int y, bool accumulate) {
    float* spectra[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        const auto images = EngineState::patternModel(core).images(c);
        spectra[c] = (into == Spectrum::Pattern ? images.patternSpectrum : images.newPatternSpectrum).get();
    }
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
    const std::size_t bytes = static_cast<std::size_t>(EngineState::record(core).frameWidth) *
                              static_cast<std::size_t>(EngineState::record(core).frameHeight);
    for (int c = 0; c < kChannels; ++c) {
        for (int k = 0; k < EngineState::record(core).frameBufferSize; ++k) {
            const uint32_t planeSeed = seed + 1000u * static_cast<uint32_t>(c) + static_cast<uint32_t>(k);
            fillRandom(EngineState::frameRing(core).plane(c, k), bytes, planeSeed);
        }
    }
}

/// objectMask = 1.0 on a centred rectangle of width x height, 0.0 elsewhere.
inline void setRectangleMask(LumoCore& core, int width, int height) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    const int r0 = (sh - height) / 2;
    const int c0 = (sw - width) / 2;
    for (int r = 0; r < sh; ++r) {
        for (int c = 0; c < sw; ++c) {
            const bool inside = r >= r0 && r < r0 + height && c >= c0 && c < c0 + width;
            EngineState::maskModel(core).images().objectMask.get()[r * sw + c] = inside ? 1.0f : 0.0f;
        }
    }
}

inline void setUniformMask(LumoCore& core, float value) {
    const int n = EngineState::record(core).searchWindowWidth * EngineState::record(core).searchWindowHeight;
    for (int i = 0; i < n; ++i) EngineState::maskModel(core).images().objectMask.get()[i] = value;
}

/// Writes value(x, y) into plane `channel` of ring slot `slot`.
template <typename Fn>
void fillPlane(LumoCore& core, int channel, int slot, Fn&& value) {
    uint8_t* plane = EngineState::frameRing(core).plane(channel, slot);
    const int width = EngineState::record(core).frameWidth;
    for (int y = 0; y < EngineState::record(core).frameHeight; ++y) {
        for (int x = 0; x < width; ++x) plane[y * width + x] = static_cast<uint8_t>(value(x, y));
    }
}

/// Writes a channel response given in the centred layout of the combined surface (column cx,
/// row cy) into the transform layout of channelCorrelation[channel].
template <typename Fn>
void setCentredResponse(LumoCore& core, int channel, Fn&& value) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    float* response = EngineState::patternModel(core).images(channel).channelCorrelation.get();
    for (int k = 0; k < sh; ++k) {
        for (int l = 0; l < sw; ++l)
            response[k * sw + l] =
                value(EngineState::windowTables(core).shiftTableX[l], EngineState::windowTables(core).shiftTableY[k]);
    }
}

/// Element of the transform layout that shows centred column cx, row cy.
inline int transformIndex(const LumoCore& core, int cx, int cy) {
    return EngineState::record(core).searchWindowWidth * EngineState::windowTables(core).inverseShiftTableY[cy] +
           EngineState::windowTables(core).inverseShiftTableX[cx];
}

inline std::vector<float> copyOf(const float* data, std::size_t count) {
    return std::vector<float>(data, data + count);
}

/// The working image the extraction must give for centre (x, y): frame pixel
/// (x - sw/2 + c, y - sh/2 + r) at (c, r), normalised and windowed, where it lies in the frame
/// and less than `halfSide` from the centre in both directions; zero elsewhere.
inline std::vector<float> expectedExtraction(const LumoCore& core, const uint8_t* plane, int x, int y,
                                             int halfSide) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    const int fw = EngineState::record(core).frameWidth;
    const int fh = EngineState::record(core).frameHeight;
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
                image[r * sw + c] = (p / 255.0f - 0.5f) * EngineState::windowTables(core).hannWindow[r * sw + c];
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
