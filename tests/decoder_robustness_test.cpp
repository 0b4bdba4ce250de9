// Many random and truncated messages into the three decoders. Every message lives in a heap
// block of exactly its length, so that under AddressSanitizer any read past `size` faults.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"
#include "video/FrameFormat.h"

namespace {

using mq::ostrel::Ostrel;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;

// A message copied into a block of exactly `size` bytes (none for size 0).
class ExactBlock {
public:
    ExactBlock(const uint8_t* bytes, size_t size) : block(size > 0 ? new uint8_t[size] : nullptr) {
        if (size > 0) std::memcpy(block.get(), bytes, size);
    }
    const uint8_t* data() const { return block.get(); }

private:
    std::unique_ptr<uint8_t[]> block;
};

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(byte(rng));
    return out;
}

void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The frame's invariants: size within the buffer it provably has, no size without a buffer.
void expectSound(const Frame& frame) {
    if (frame.data == nullptr) {
        EXPECT_EQ(frame.size, 0u);
        EXPECT_FALSE(frame.ownsData);
    }
    EXPECT_LE(frame.size, mq::video::provableBufferSize(frame));
    // Touch every byte the frame claims: a claim beyond the buffer faults under the sanitizer.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < frame.size; ++i) sum += frame.data[i];
    (void)sum;
}

// A frame message with plausible and implausible headers: small dimensions, listed and unlisted
// formats, payloads below, at and above capacity, occasionally a wrong length or version. A third
// of the messages take the shape of `target`, so that its kept (owned, borrowed or older) buffer
// is what the payload has to fit.
std::vector<uint8_t> frameMessage(std::mt19937& rng, const Frame& target) {
    static const uint32_t formats[] = {
        static_cast<uint32_t>(Fourcc::NV12), static_cast<uint32_t>(Fourcc::YUV3), static_cast<uint32_t>(Fourcc::GRAY),
        static_cast<uint32_t>(Fourcc::UYVY), static_cast<uint32_t>(Fourcc::JPEG), static_cast<uint32_t>(Fourcc::RGB3),
        0x44434241u, 0u};
    std::uniform_int_distribution<uint32_t> dim(0, 9);
    std::uniform_int_distribution<size_t> pick(0, sizeof formats / sizeof formats[0] - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    uint32_t w = dim(rng), h = dim(rng);
    if (percent(rng) < 5) w = 70000, h = 70000;
    uint32_t f = formats[pick(rng)];
    uint64_t capacity = mq::video::frameCapacity(w, h, static_cast<Fourcc>(f));
    if (percent(rng) < 33) {
        w = target.width;
        h = target.height;
        f = static_cast<uint32_t>(target.fourcc);
        capacity = mq::video::provableBufferSize(target);
    }
    std::uniform_int_distribution<uint32_t> payload(0, static_cast<uint32_t>(std::min<uint64_t>(capacity, 400)) + 8);
    const uint32_t n = payload(rng);
    std::vector<uint8_t> msg = randomBytes(rng, 26 + n);
    msg[0] = 0x05;
    msg[1] = 0x00;
    putU32(&msg[2], w);
    putU32(&msg[6], h);
    putU32(&msg[10], f);
    putU32(&msg[14], n);
    const int fault = percent(rng);
    if (fault < 5) msg[0] = static_cast<uint8_t>(rng());
    else if (fault < 10) putU32(&msg[14], static_cast<uint32_t>(rng()));
    return msg;
}

// Frames in the states a message may meet: empty, owning, a borrowed view, an unlisted format
// that kept an older small buffer, and a view of that.
struct FrameStates {
    Frame owner{4, 3, Fourcc::GRAY, 0, nullptr};
    Frame unlistedOwner{2, 2, Fourcc::GRAY, 0, nullptr};
    Frame frames[5];
    FrameStates() {
        Frame unlisted;
        unlisted.width = 5;
        unlisted.height = 5;
        unlisted.fourcc = static_cast<Fourcc>(0x44434241u);
        unlistedOwner = unlisted;
        frames[1] = Frame(6, 6, Fourcc::YUV3, 0, nullptr);
        owner.cloneTo(frames[2]);
        frames[3] = unlistedOwner;
        unlistedOwner.cloneTo(frames[4]);
    }
};

TEST(DecoderRobustness, FrameDeserializeSurvivesRandomMessages) {
    std::mt19937 rng(20240611);
    std::unique_ptr<FrameStates> states;
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // Fresh states now and then, so that views and kept buffers keep being exercised.
        if (round % 500 == 0) states = std::make_unique<FrameStates>();
        Frame& frame = states->frames[round % 5];
        const std::vector<uint8_t> msg = frameMessage(rng, frame);
        // Sometimes present the message cut short or with trailing bytes claimed.
        std::uniform_int_distribution<int> cut(-2, static_cast<int>(msg.size()));
        const int size = round % 3 == 0 ? cut(rng) : static_cast<int>(msg.size());
        const ExactBlock block(msg.data(), size > 0 ? static_cast<size_t>(size) : 0);
        if (frame.deserialize(block.data() ? block.data() : msg.data(), size)) {
            ++accepted;
            EXPECT_EQ(static_cast<int64_t>(frame.size) + 26, size);
            EXPECT_EQ(0, std::memcmp(frame.data ? frame.data : msg.data(), msg.data() + 26, frame.size));
        }
        expectSound(frame);
        if (HasFailure()) FAIL() << "round " << round;
    }
    // The generator is meant to reach the accepting paths too.
    EXPECT_GT(accepted, 1000);
}

TEST(DecoderRobustness, FrameDeserializeOfEveryTruncationOfValidMessages) {
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        Frame source(1 + rng() % 8, 1 + rng() % 8, Fourcc::YUYV, 0, nullptr);
        std::vector<uint8_t> msg(26 + source.size);
        int size = 0;
        source.serialize(msg.data(), size);
        for (int cut = 0; cut <= size; ++cut) {
            const ExactBlock block(msg.data(), static_cast<size_t>(cut));
            Frame frame(3, 3, Fourcc::GRAY, 0, nullptr);
            EXPECT_EQ(frame.deserialize(block.data(), cut), cut == size);
            expectSound(frame);
        }
    }
}

TEST(DecoderRobustness, ParamsDecodeSurvivesRandomAndTruncatedMessages) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> length(-3, 150);
    for (int round = 0; round < 20000; ++round) {
        const int size = length(rng);
        std::vector<uint8_t> msg = randomBytes(rng, size > 0 ? static_cast<size_t>(size) : 0);
        if (size >= 3 && round % 4 != 0) {
            msg[0] = 0x02;
            msg[1] = 0x01;
            msg[2] = 0x04;
        }
        // The length the presence bits ask for, computed independently of the decoder.
        bool fits = size >= 8 && msg[0] == 0x02 && msg[1] == 0x01 && msg[2] == 0x04;
        if (fits) {
            int needed = 8;
            for (int i = 0; i < 34; ++i) {
                if (msg[3 + i / 8] & (0x80 >> (i % 8))) needed += (i >= 25 && i <= 27) ? 1 : 4;
            }
            fits = needed <= size;
        }
        const ExactBlock block(msg.data(), msg.size());
        OstrelParams params;
        EXPECT_EQ(params.decode(block.data(), size), fits) << "round " << round;
    }
}

using Mask = mq::ostrel::OstrelParamsMask;
bool Mask::*const kMaskFlags[] = {
    &Mask::mode, &Mask::rectX, &Mask::rectY, &Mask::rectWidth, &Mask::rectHeight, &Mask::objectX, &Mask::objectY,
    &Mask::objectWidth, &Mask::objectHeight, &Mask::lostModeFrameCounter, &Mask::frameCounter, &Mask::frameWidth,
    &Mask::frameHeight, &Mask::searchWindowWidth, &Mask::searchWindowHeight, &Mask::searchWindowX,
    &Mask::searchWindowY, &Mask::lostModeOption, &Mask::frameBufferSize, &Mask::maxFramesInLostMode,
    &Mask::trackingBufferIndex, &Mask::frameBufferIndex, &Mask::velX, &Mask::velY, &Mask::correlation,
    &Mask::rectAutoSize, &Mask::rectAutoPosition, &Mask::multipleThreads, &Mask::numChannels, &Mask::reservedParam,
    &Mask::processingTimeMks, &Mask::custom1, &Mask::custom2, &Mask::custom3};

TEST(DecoderRobustness, ParamsDecodeOfEveryTruncationOfMaskedMessages) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        mq::ostrel::OstrelParamsMask mask;
        for (bool mq::ostrel::OstrelParamsMask::*flag : kMaskFlags) mask.*flag = (rng() & 1) != 0;
        OstrelParams source;
        source.velY = static_cast<float>(round);
        std::vector<uint8_t> msg(135);
        int size = 0;
        ASSERT_TRUE(source.encode(msg.data(), 135, size, round % 5 == 0 ? nullptr : &mask));
        for (int cut = -1; cut <= size; ++cut) {
            const ExactBlock block(msg.data(), cut > 0 ? static_cast<size_t>(cut) : 0);
            OstrelParams target;
            EXPECT_EQ(target.decode(block.data(), cut), cut == size);
        }
    }
}

TEST(DecoderRobustness, DecodeCommandSurvivesRandomAndTruncatedMessages) {
    std::mt19937 rng(1337);
    std::uniform_int_distribution<int> length(-3, 24);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        // Now and then a negative size anywhere down to INT_MIN.
        const int size = round % 7 == 0 ? -1 - static_cast<int>(rng() % 2147483648u) : length(rng);
        const size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
        std::vector<uint8_t> msg = randomBytes(rng, bytes);
        if (bytes >= 3 && round % 3 != 0) {
            msg[0] = static_cast<uint8_t>(rng() % 3);
            msg[1] = 0x01;
            msg[2] = 0x04;
        }
        const ExactBlock block(msg.data(), bytes);
        OstrelParam param{};
        OstrelCommand command{};
        float v1 = 0, v2 = 0, v3 = 0;
        const int result = Ostrel::decodeCommand(block.data(), size, param, command, v1, v2, v3);
        const bool versionOk = size >= 11 && msg[1] == 0x01 && msg[2] == 0x04;
        int expected = -1;
        if (versionOk && msg[0] == 0x00 && size == 19) expected = 0;
        if (versionOk && msg[0] == 0x01 && size == 11) expected = 1;
        EXPECT_EQ(result, expected) << "round " << round << " size " << size;
        if (result >= 0) ++parsed;
    }
    EXPECT_GT(parsed, 100);
}

}  // namespace
