// One tracker driven by a script read from the fuzz input: a configuration, then a sequence of
// frames (any format, up to 320 x 240, made by the constructor or filled in by hand) interleaved
// with parameter changes, commands with arbitrary float arguments, byte messages, reads and
// diagnostic images. Every call's result is checked against the identifier tables and the
// frame checks, and every published record against the ranges the tracker enforces.
//
// Each input stays cheap: at most a dozen frames, small rings, and a small time budget.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "facade/Orvalis.h"
#include "fuzz/FormatCapacity.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/SaturatingTruncation.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace {

using mq::fuzz::capacityOf;
using mq::fuzz::FuzzInput;
using mq::fuzz::isCompressed;
using mq::fuzz::isListed;
using mq::fuzz::kListedFormats;
using mq::fuzz::truncated;
using mq::ostrel::Orvalis;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;

constexpr int kMaxOperations = 96;
constexpr int kMaxFrames = 12;
constexpr uint32_t kMaxWidth = 320;
constexpr uint32_t kMaxHeight = 240;
// Rings beyond this many slots multiply the zero fill of every ring rebuild without reaching
// code that a small ring does not.
constexpr int32_t kMaxRingSlots = 16;

// Mostly the values the tracker reasons about (small offsets, coordinates, percentages, the
// ends of its ranges), often the ones nothing should survive badly: NaN, infinities, huge and
// tiny magnitudes.
float anyFloat(FuzzInput& in) {
    static constexpr float kRangeEnds[] = {0.0f,  1.0f,   2.0f,    3.0f,    4.0f,    15.0f,   16.0f,
                                           64.0f, 65.0f,  127.0f,  128.0f,  129.0f,  255.0f,  256.0f,
                                           0.5f,  -1.0f,  100.0f,  1024.0f, 1025.0f, 2048.0f, 2049.0f};
    switch (in.u8() % 12) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return std::numeric_limits<float>::infinity();
    case 2:
        return -std::numeric_limits<float>::infinity();
    case 3:
        return (in.u8() & 1 ? -1.0f : 1.0f) * std::ldexp(1.0f, 20 + in.u8() % 108);
    case 4:
        return in.f32();
    case 5:
        return static_cast<float>(static_cast<int16_t>(in.u16())) / 8.0f;
    case 9:
        return static_cast<float>(static_cast<int8_t>(in.u8()) / 2);
    case 10:
        return kRangeEnds[in.u8() % (sizeof kRangeEnds / sizeof kRangeEnds[0])];
    case 11:
        return static_cast<float>(in.u8() % 101);
    default:
        return static_cast<float>(static_cast<int16_t>(in.u16()) % 700);
    }
}

int32_t anyIdentifier(FuzzInput& in, int32_t highest) {
    const uint8_t pick = in.u8();
    if (pick >= 250) return in.i32();
    return pick % (highest + 3) - 1;
}

void checkPublished(Orvalis& tracker) {
    OstrelParams p;
    tracker.getParams(p);
    FUZZ_CHECK(p.mode <= 4);
    FUZZ_CHECK(p.searchWindowWidth == 128 || p.searchWindowWidth == 256);
    FUZZ_CHECK(p.searchWindowHeight == 128 || p.searchWindowHeight == 256);
    FUZZ_CHECK(p.rectWidth >= 16 && p.rectWidth <= 128);
    FUZZ_CHECK(p.rectHeight >= 16 && p.rectHeight <= 128);
    FUZZ_CHECK(p.lostModeOption >= 0 && p.lostModeOption <= 2);
    FUZZ_CHECK(p.frameBufferSize >= 2 && p.frameBufferSize <= 1024);
    FUZZ_CHECK(p.maxFramesInLostMode >= 1 && p.maxFramesInLostMode <= 2048);
    FUZZ_CHECK(p.numChannels >= 1 && p.numChannels <= 3);
    FUZZ_CHECK(p.frameBufferIndex >= 0 && p.frameBufferIndex < p.frameBufferSize);
    FUZZ_CHECK(p.reservedParam == -1);
}

void configure(Orvalis& tracker, FuzzInput& in) {
    OstrelParams config;
    tracker.getParams(config);
    const uint8_t windows = in.u8();
    config.searchWindowWidth = windows & 1 ? 256 : 128;
    config.searchWindowHeight = windows & 2 ? 256 : 128;
    if (windows & 4) config.searchWindowWidth = in.i32();
    config.rectWidth = in.u8();
    config.rectHeight = in.u8();
    config.lostModeOption = static_cast<int8_t>(in.u8()) % 4;
    config.frameBufferSize = in.u8() % (kMaxRingSlots + 2);
    config.maxFramesInLostMode = in.u8() % 24;
    const uint8_t flags = in.u8();
    config.rectAutoSize = flags & 1;
    config.rectAutoPosition = flags & 2;
    config.multipleThreads = flags & 4;
    config.numChannels = in.u8() % 5;
    config.processingTimeMks = 1 + in.u8() % 4;
    FUZZ_CHECK(tracker.initOstrel(config));
    checkPublished(tracker);
}

// Bytes per pixel of the first (or only) plane, for painting the square where it shows.
uint32_t lumaBytesPerPixel(Fourcc f) {
    switch (f) {
    case Fourcc::RGB3:
    case Fourcc::BGR3:
    case Fourcc::YUV3:
        return 3;
    case Fourcc::YUYV:
    case Fourcc::UYVY:
        return 2;
    default:
        return 1;
    }
}

// Painting is the harness's own bulk work; its loops carry no coverage worth tracing.
#if defined(__clang__)
#define NOT_TRACED __attribute__((no_sanitize("coverage")))
#else
#define NOT_TRACED
#endif

// A textured background with a brighter square the tracker can lock on to.
NOT_TRACED void paint(uint8_t* bytes, std::size_t count, uint64_t rowBytes, uint32_t seed, uint32_t squareX, uint32_t squareY,
           uint32_t pixelBytes) {
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(100 + random() % 24);
    for (uint64_t r = squareY; r < squareY + 40u; ++r) {
        for (uint64_t c = static_cast<uint64_t>(squareX) * pixelBytes; c < (squareX + 40u) * pixelBytes && c < rowBytes;
             ++c) {
            const uint64_t at = r * rowBytes + c;
            if (at < count) bytes[at] = static_cast<uint8_t>(200 + random() % 40);
        }
    }
}

Fourcc anyFormat(FuzzInput& in) {
    const uint8_t pick = in.u8();
    if (pick < 240) return kListedFormats[pick % (sizeof kListedFormats / sizeof kListedFormats[0])];
    return static_cast<Fourcc>(in.u32());
}

void feedFrame(Orvalis& tracker, FuzzInput& in) {
    const Fourcc format = anyFormat(in);
    const uint32_t width = in.u16() % (kMaxWidth + 1);
    const uint32_t height = in.u16() % (kMaxHeight + 1);
    const uint32_t seed = in.u32();
    const uint32_t squareX = in.u16() % (kMaxWidth + 1);
    const uint32_t squareY = in.u16() % (kMaxHeight + 1);
    const uint8_t how = in.u8();

    bool expected = width > 0 && height > 0 && isListed(format) && !isCompressed(format);
    bool result;
    if (how % 4 != 0) {
        Frame frame(width, height, format, 0, nullptr);
        // Each format's channel planes interleave differently; painting the raw bytes as if
        // they were one plane still gives every channel texture and an edge.
        paint(frame.data, frame.size, static_cast<uint64_t>(frame.width) * lumaBytesPerPixel(frame.fourcc), seed,
              squareX, squareY, lumaBytesPerPixel(frame.fourcc));
        if (how % 4 == 1) frame.size = 0;  // a frame claiming no valid bytes
        if (frame.size == 0) expected = false;
        result = tracker.processFrame(frame);
    } else {
        // Filled in by hand: a buffer of exactly the claimed size, which may fall short of the
        // format's capacity; the tracker must read nothing past it.
        const uint64_t capacity = isListed(format) ? capacityOf(width, height, format) : uint64_t{width} * height;
        const uint64_t claimed = capacity == 0 ? in.u8() : in.u32() % (capacity + 17);
        std::vector<uint8_t> buffer(claimed);
        paint(buffer.data(), buffer.size(), static_cast<uint64_t>(width) * lumaBytesPerPixel(format), seed, squareX,
              squareY, lumaBytesPerPixel(format));
        Frame frame;
        frame.width = width;
        frame.height = height;
        frame.fourcc = format;
        frame.size = static_cast<uint32_t>(claimed);
        frame.data = buffer.empty() ? nullptr : buffer.data();
        frame.ownsData = false;
        if (claimed == 0) expected = false;
        result = tracker.processFrame(frame);
        // A short buffer is the implementation's to refuse or to use in part; no result is promised.
        if (claimed < capacity) expected = result;
    }
    FUZZ_CHECK(result == expected);
    checkPublished(tracker);
}

// A ring size the tracker would accept is kept small; refused sizes pass unchanged.
float limitRing(int32_t id, float value) {
    if (id != static_cast<int32_t>(OstrelParam::FRAME_BUFFER_SIZE)) return value;
    const int32_t n = truncated(value);
    if (n > kMaxRingSlots && n <= 1024) return static_cast<float>(2 + n % (kMaxRingSlots - 1));
    return value;
}

void changeParam(Orvalis& tracker, FuzzInput& in) {
    const int32_t id = anyIdentifier(in, 12);
    const float value = limitRing(id, anyFloat(in));
    FUZZ_CHECK(tracker.setParam(static_cast<OstrelParam>(id), value) == (id >= 1 && id <= 11));
}

void issueCommand(Orvalis& tracker, FuzzInput& in) {
    const int32_t id = anyIdentifier(in, 15);
    const float a1 = anyFloat(in);
    const float a2 = anyFloat(in);
    const float a3 = anyFloat(in);
    FUZZ_CHECK(tracker.executeCommand(static_cast<OstrelCommand>(id), a1, a2, a3) == (id >= 1 && id <= 15));
}

void sendMessage(Orvalis& tracker, FuzzInput& in) {
    uint8_t message[24] = {};
    int size = 0;
    const uint8_t kind = in.u8();
    const int32_t id = anyIdentifier(in, 15);
    if (kind % 3 == 0) {
        mq::ostrel::Ostrel::encodeSetParamCommand(message, size, static_cast<OstrelParam>(id),
                                                  limitRing(id, anyFloat(in)));
        FUZZ_CHECK(tracker.decodeAndExecuteCommand(message, size) == (id >= 1 && id <= 11));
    } else if (kind % 3 == 1) {
        const float a1 = anyFloat(in);
        const float a2 = anyFloat(in);
        const float a3 = anyFloat(in);
        mq::ostrel::Ostrel::encodeCommand(message, size, static_cast<OstrelCommand>(id), a1, a2, a3);
        FUZZ_CHECK(tracker.decodeAndExecuteCommand(message, size) == (id >= 1 && id <= 15));
    } else {
        std::size_t taken = 0;
        const uint8_t* raw = in.bytes(in.u8() % sizeof message, taken);
        std::memcpy(message, raw, taken);
        // A raw ring-size change would bypass the ring limit; such messages are not sent.
        if (taken == 11 && message[0] == 1 && message[3] == 6 && message[4] == 0 && message[5] == 0 &&
            message[6] == 0) {
            return;
        }
        tracker.decodeAndExecuteCommand(message, static_cast<int>(taken));
    }
}

void readBack(Orvalis& tracker, FuzzInput& in) {
    const int32_t id = anyIdentifier(in, 12);
    const float value = tracker.getParam(static_cast<OstrelParam>(id));
    if (id < 1 || id > 12) FUZZ_CHECK(value == -1.0f);
    if (id >= 8 && id <= 10) FUZZ_CHECK(value == 0.0f || value == 1.0f);
    checkPublished(tracker);
}

void fetchImage(Orvalis& tracker, Frame& image, FuzzInput& in) {
    const uint8_t pick = in.u8();
    const int type = pick >= 250 ? in.i32() : pick % 5 - 1;
    if (pick % 7 == 0) image = Frame(640, 480, Fourcc::BGR3, 0, nullptr);
    tracker.getImage(type, image);
    FUZZ_CHECK(image.width == 256 && image.height == 256 && image.fourcc == Fourcc::GRAY);
    FUZZ_CHECK(image.size >= 65536 && image.data != nullptr);
    if (type < 0 || type > 2) {
        for (uint32_t i = 0; i < image.size; ++i) FUZZ_CHECK(image.data[i] == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    Orvalis tracker;
    configure(tracker, in);

    Frame image;
    int frames = 0;
    for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
        switch (in.u8() % 8) {
        case 0:
        case 1:
        case 2:
            if (frames++ < kMaxFrames) feedFrame(tracker, in);
            break;
        case 3:
            changeParam(tracker, in);
            break;
        case 4:
            issueCommand(tracker, in);
            break;
        case 5:
            sendMessage(tracker, in);
            break;
        case 6:
            readBack(tracker, in);
            break;
        default:
            fetchImage(tracker, image, in);
            break;
        }
    }
    return 0;
}
