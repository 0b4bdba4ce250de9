#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/intake/PixelConversion.h"
#include "engine/support/ThreadTeam.h"
#include "video/Frame.h"
#include "video/FrameFormat.h"

namespace mq {
namespace ostrel {
namespace {

using mq::video::Fourcc;
using mq::video::Frame;
using detail::KernelIsa;

constexpr uint8_t kSentinel = 0xAB;
constexpr std::size_t kGuard = 32;

// A frame made by hand over a buffer of exactly the bytes given, so that any read past them
// is a heap overflow for AddressSanitizer.
struct HandFrame {
    HandFrame(uint32_t w, uint32_t h, Fourcc f, std::vector<uint8_t> data) : bytes(std::move(data)) {
        frame.width = w;
        frame.height = h;
        frame.fourcc = f;
        frame.size = static_cast<uint32_t>(bytes.size());
        frame.data = bytes.empty() ? nullptr : bytes.data();
    }
    HandFrame(const HandFrame&) = delete;
    HandFrame& operator=(const HandFrame&) = delete;

    std::vector<uint8_t> bytes;
    Frame frame;
};

// Three planes filled with a sentinel, with guard bytes after each plane.
struct Planes {
    explicit Planes(std::size_t count) : pixels(count) {
        for (auto& b : bytes) b.assign(count + kGuard, kSentinel);
        for (int c = 0; c < 3; ++c) ptr[c] = bytes[c].data();
    }
    std::vector<uint8_t> plane(int c) const {
        return std::vector<uint8_t>(bytes[c].begin(), bytes[c].begin() + static_cast<std::ptrdiff_t>(pixels));
    }
    bool guardsIntact() const {
        for (const auto& b : bytes) {
            for (std::size_t i = pixels; i < b.size(); ++i) {
                if (b[i] != kSentinel) return false;
            }
        }
        return true;
    }
    bool untouched(int c) const {
        return std::all_of(bytes[c].begin(), bytes[c].begin() + static_cast<std::ptrdiff_t>(pixels),
                           [](uint8_t b) { return b == kSentinel; });
    }
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;

    std::size_t pixels;
    std::vector<uint8_t> bytes[3];
    uint8_t* ptr[3];
};

// Converts into `out` when given (sized for the frame), else into planes of its own; returns
// channel c.
std::vector<uint8_t> convert(uint32_t w, uint32_t h, Fourcc f, const std::vector<uint8_t>& data, int channels,
                             int c, Planes* out = nullptr) {
    HandFrame frame(w, h, f, data);
    Planes own(static_cast<std::size_t>(w) * h);
    Planes& planes = out != nullptr ? *out : own;
    EXPECT_TRUE(convertToPlanes(frame.frame, planes.ptr, channels));
    EXPECT_TRUE(planes.guardsIntact());
    return planes.plane(c);
}

std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> v;
    for (int x : values) v.push_back(static_cast<uint8_t>(x));
    return v;
}

std::vector<uint8_t> sequence(std::size_t n, int first = 0) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + static_cast<int>(i));
    return v;
}

TEST(PixelConversion, Nv12And21SpreadEachChromaPairOverItsBlockWithoutSwapping) {
    const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d = sequence(8);
        for (int b : {100, 200, 110, 210}) d.push_back(static_cast<uint8_t>(b));
        return d;
    }();
    for (Fourcc f : {Fourcc::NV12, Fourcc::NV21}) {
        Planes p(8);
        convert(4, 2, f, data, 3, 0, &p);
        EXPECT_EQ(p.plane(0), sequence(8));
        EXPECT_EQ(p.plane(1), bytesOf({100, 100, 110, 110, 100, 100, 110, 110}));
        EXPECT_EQ(p.plane(2), bytesOf({200, 200, 210, 210, 200, 200, 210, 210}));
    }
}

TEST(PixelConversion, Yu12AndYv12TakeTheChromaPlanesInStorageOrder) {
    std::vector<uint8_t> data = sequence(8, 1);
    for (int b : {50, 60, 70, 80}) data.push_back(static_cast<uint8_t>(b));
    for (Fourcc f : {Fourcc::YU12, Fourcc::YV12}) {
        Planes p(8);
        convert(4, 2, f, data, 3, 0, &p);
        EXPECT_EQ(p.plane(0), sequence(8, 1));
        EXPECT_EQ(p.plane(1), bytesOf({50, 50, 60, 60, 50, 50, 60, 60}));
        EXPECT_EQ(p.plane(2), bytesOf({70, 70, 80, 80, 70, 70, 80, 80}));
    }
}

TEST(PixelConversion, PairFormatsTakeLumaAndChromaFromTheirBytePositions) {
    // Two pairs: bytes 10..13 and 20..23.
    const std::vector<uint8_t> data = bytesOf({10, 11, 12, 13, 20, 21, 22, 23});
    Planes uyvy(4);
    convert(4, 1, Fourcc::UYVY, data, 3, 0, &uyvy);
    EXPECT_EQ(uyvy.plane(0), bytesOf({11, 13, 21, 23}));
    EXPECT_EQ(uyvy.plane(1), bytesOf({10, 10, 20, 20}));
    EXPECT_EQ(uyvy.plane(2), bytesOf({12, 12, 22, 22}));

    Planes yuyv(4);
    convert(4, 1, Fourcc::YUYV, data, 3, 0, &yuyv);
    EXPECT_EQ(yuyv.plane(0), bytesOf({10, 12, 20, 22}));
    EXPECT_EQ(yuyv.plane(1), bytesOf({11, 11, 21, 21}));
    EXPECT_EQ(yuyv.plane(2), bytesOf({13, 13, 23, 23}));

    // The pairs run over the whole frame, not row by row: a 3 x 2 frame has three pairs.
    const std::vector<uint8_t> six = sequence(12);
    EXPECT_EQ(convert(3, 2, Fourcc::YUYV, six, 3, 0), bytesOf({0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(convert(3, 2, Fourcc::YUYV, six, 3, 1), bytesOf({1, 1, 5, 5, 9, 9}));
}

TEST(PixelConversion, ThreeByteFormatsSplitBytesAndWriteOnlyTheChannelsInUse) {
    const std::vector<uint8_t> data = bytesOf({1, 2, 3, 4, 5, 6});
    for (Fourcc f : {Fourcc::YUV3, Fourcc::RGB3, Fourcc::BGR3}) {
        Planes three(2);
        convert(2, 1, f, data, 3, 0, &three);
        EXPECT_EQ(three.plane(0), bytesOf({1, 4}));
        EXPECT_EQ(three.plane(1), bytesOf({2, 5}));
        EXPECT_EQ(three.plane(2), bytesOf({3, 6}));

        Planes two(2);
        convert(2, 1, f, data, 2, 0, &two);
        EXPECT_EQ(two.plane(1), bytesOf({2, 5}));
        EXPECT_TRUE(two.untouched(2));
    }
    Planes one(2);
    convert(2, 1, Fourcc::YUV3, data, 1, 0, &one);
    EXPECT_EQ(one.plane(0), bytesOf({1, 4}));
    EXPECT_TRUE(one.untouched(1));
    EXPECT_TRUE(one.untouched(2));
}

TEST(PixelConversion, GreyWeightsTheFirstByteAsRedForRgbAndBgr) {
    // Pure first, second and third byte: the standard luma weights 0.299, 0.587 and 0.114.
    const std::vector<uint8_t> data = bytesOf({255, 0, 0, 0, 255, 0, 0, 0, 255});
    for (Fourcc f : {Fourcc::RGB3, Fourcc::BGR3}) {
        Planes p(3);
        convert(3, 1, f, data, 1, 0, &p);
        EXPECT_EQ(p.plane(0), bytesOf({76, 150, 29})) << "format " << static_cast<uint32_t>(f);
        EXPECT_TRUE(p.untouched(1));
        EXPECT_TRUE(p.untouched(2));
    }
}

TEST(PixelConversion, GrayCopiesIntoChannelZeroOnly) {
    for (int channels = 1; channels <= 3; ++channels) {
        Planes p(6);
        convert(3, 2, Fourcc::GRAY, sequence(6, 40), channels, 0, &p);
        EXPECT_EQ(p.plane(0), sequence(6, 40));
        EXPECT_TRUE(p.untouched(1));
        EXPECT_TRUE(p.untouched(2));
    }
}

TEST(PixelConversion, UnlistedAndCompressedFormatsAreRefusedWithoutWriting) {
    for (Fourcc f : {Fourcc::H264, Fourcc::JPEG, static_cast<Fourcc>(0x31323334u)}) {
        HandFrame frame(2, 2, f, sequence(16));
        Planes p(4);
        EXPECT_FALSE(convertToPlanes(frame.frame, p.ptr, 3));
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(p.untouched(c));
    }
}

TEST(PixelConversion, OddSizesRepeatTheNearestChromaSample) {
    // NV12 3 x 3: one chroma row holding one pair (bytes 9, 10); byte 11 lies outside the pairs.
    std::vector<uint8_t> nv = sequence(9);
    for (int b : {100, 200, 7}) nv.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(convert(3, 3, Fourcc::NV12, nv, 3, 1), std::vector<uint8_t>(9, 100));
    EXPECT_EQ(convert(3, 3, Fourcc::NV12, nv, 3, 2), std::vector<uint8_t>(9, 200));

    // NV12 5 x 2: pairs (50, 60) and (51, 61); the last column repeats the second pair.
    std::vector<uint8_t> nv5 = sequence(10);
    for (int b : {50, 60, 51, 61, 9}) nv5.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(convert(5, 2, Fourcc::NV12, nv5, 3, 1), bytesOf({50, 50, 51, 51, 51, 50, 50, 51, 51, 51}));

    // YU12 5 x 3: rows of 3 samples, so the last column has a sample of its own; the last row
    // repeats the chroma row above it. Planes start at 15 and 15 + 3; capacity 20.
    std::vector<uint8_t> yu = sequence(15);
    for (int b : {50, 51, 52, 70, 71}) yu.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(convert(5, 3, Fourcc::YU12, yu, 3, 1),
              bytesOf({50, 50, 51, 51, 52, 50, 50, 51, 51, 52, 50, 50, 51, 51, 52}));
    // The second plane's third sample would sit at byte 20, past the frame: it reads as 0.
    EXPECT_EQ(convert(5, 3, Fourcc::YU12, yu, 3, 2),
              bytesOf({70, 70, 71, 71, 0, 70, 70, 71, 71, 0, 70, 70, 71, 71, 0}));

    // YUYV 3 x 1: pair (Y0 U Y1 V) = 1 2 3 4, then the last pixel's Y and U = 5 6; its V is the
    // pair's. UYVY keeps the same rule with its own byte order: U Y0 V Y1, then U Y.
    const std::vector<uint8_t> odd = bytesOf({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(convert(3, 1, Fourcc::YUYV, odd, 3, 0), bytesOf({1, 3, 5}));
    EXPECT_EQ(convert(3, 1, Fourcc::YUYV, odd, 3, 1), bytesOf({2, 2, 6}));
    EXPECT_EQ(convert(3, 1, Fourcc::YUYV, odd, 3, 2), bytesOf({4, 4, 4}));
    EXPECT_EQ(convert(3, 1, Fourcc::UYVY, odd, 3, 0), bytesOf({2, 4, 6}));
    EXPECT_EQ(convert(3, 1, Fourcc::UYVY, odd, 3, 1), bytesOf({1, 1, 5}));
    EXPECT_EQ(convert(3, 1, Fourcc::UYVY, odd, 3, 2), bytesOf({3, 3, 3}));

    // Without any chroma sample: one row high, or one pixel wide in NV12.
    EXPECT_EQ(convert(4, 1, Fourcc::NV12, sequence(4, 1), 3, 1), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(convert(1, 4, Fourcc::NV21, sequence(6, 1), 3, 2), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(convert(1, 1, Fourcc::YUYV, bytesOf({9, 8}), 3, 2), bytesOf({0}));
}

// The conversion rules written pixel by pixel over a byte source that reads 0 beyond the frame
// data: an independent formulation of the row-wise loops (including the odd-size rules).
std::vector<uint8_t> reference(uint32_t w, uint32_t h, Fourcc f, const std::vector<uint8_t>& held, int channels,
                               int c) {
    const std::size_t P = static_cast<std::size_t>(w) * h;
    const std::function<uint8_t(std::size_t)> at = [&held](std::size_t k) -> uint8_t {
        return k < held.size() ? held[k] : 0;
    };
    std::vector<uint8_t> out(P, kSentinel);
    if (f == Fourcc::GRAY && c > 0) return out;
    if (c >= channels) return out;
    if ((f == Fourcc::RGB3 || f == Fourcc::BGR3) && channels == 1) {
        std::vector<uint8_t> padded(P * 3);
        for (std::size_t k = 0; k < padded.size(); ++k) padded[k] = at(k);
        cv::Mat src(static_cast<int>(h), static_cast<int>(w), CV_8UC3, padded.data());
        cv::Mat dst(static_cast<int>(h), static_cast<int>(w), CV_8UC1, out.data());
        cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
        return out;
    }
    for (std::size_t r = 0; r < h; ++r) {
        for (std::size_t col = 0; col < w; ++col) {
            const std::size_t i = r * w + col;
            uint8_t v = 0;
            switch (f) {
                case Fourcc::GRAY: v = at(i); break;
                case Fourcc::YUV3:
                case Fourcc::RGB3:
                case Fourcc::BGR3: v = at(3 * i + static_cast<std::size_t>(c)); break;
                case Fourcc::YUYV:
                case Fourcc::UYVY: {
                    const bool yuyv = f == Fourcc::YUYV;
                    const std::size_t pair = i / 2;
                    const bool unpaired = P % 2 == 1 && i == P - 1;
                    if (c == 0) v = at(4 * pair + (yuyv ? 0 : 1) + (i % 2 == 1 ? 2 : 0));
                    if (c == 1) v = at(4 * pair + (yuyv ? 1 : 0));
                    if (c == 2) v = unpaired ? (pair > 0 ? at(4 * (pair - 1) + (yuyv ? 3 : 2)) : 0)
                                             : at(4 * pair + (yuyv ? 3 : 2));
                    break;
                }
                case Fourcc::NV12:
                case Fourcc::NV21:
                    if (c == 0) {
                        v = at(i);
                    } else if (h / 2 > 0 && w / 2 > 0) {
                        const std::size_t k = std::min<std::size_t>(r / 2, h / 2 - 1);
                        const std::size_t j = std::min<std::size_t>(col / 2, w / 2 - 1);
                        v = at(P + k * w + 2 * j + static_cast<std::size_t>(c - 1));
                    }
                    break;
                case Fourcc::YU12:
                case Fourcc::YV12:
                    if (c == 0) {
                        v = at(i);
                    } else if (h / 2 > 0) {
                        const std::size_t cw = (w - 1) / 2 + 1;
                        const std::size_t k = std::min<std::size_t>(r / 2, h / 2 - 1);
                        v = at(P + (c == 2 ? P / 4 : 0) + k * cw + col / 2);
                    }
                    break;
                default: break;
            }
            out[i] = v;
        }
    }
    return out;
}

constexpr Fourcc kListedFormats[] = {Fourcc::GRAY, Fourcc::YUV3, Fourcc::RGB3, Fourcc::BGR3, Fourcc::YUYV,
                                     Fourcc::UYVY, Fourcc::NV12, Fourcc::NV21, Fourcc::YU12, Fourcc::YV12};

std::vector<uint8_t> randomBytes(std::size_t n, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(byte(random));
    return v;
}

// A w x h frame of format f over exactly the bytes `held`, converted with every channel count
// (over `team` when given): the planes equal the pixel-by-pixel rules and nothing is written
// past a plane.
void expectThePixelRules(uint32_t w, uint32_t h, Fourcc f, const std::vector<uint8_t>& held, ThreadTeam* team) {
    for (int channels = 1; channels <= 3; ++channels) {
        HandFrame frame(w, h, f, held);
        Planes planes(static_cast<std::size_t>(w) * h);
        const ThreadTeam::Lend lend(team);
        ASSERT_TRUE(convertToPlanes(frame.frame, planes.ptr, channels));
        ASSERT_TRUE(planes.guardsIntact());
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(planes.plane(c), reference(w, h, f, held, channels, c))
                << "format " << static_cast<uint32_t>(f) << ", " << w << " x " << h << ", " << held.size()
                << " bytes held, " << channels << " channels, channel " << c;
        }
    }
}

// Every format, even and odd sizes, every channel count, and buffers holding from one byte up
// to the whole capacity: the planes equal the pixel-by-pixel rules, nothing is written past a
// plane, and (under AddressSanitizer) nothing is read past the bytes the frame holds.
TEST(PixelConversion, EveryFormatAndSizeMatchesThePixelRulesAndStaysInsideTheBuffers) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 3},
                                                   {5, 4}, {6, 4}, {7, 5}, {33, 17}, {64, 48}, {37, 2}};
    std::mt19937 random(20261218u);
    for (Fourcc f : kListedFormats) {
        for (const auto& size : sizes) {
            const std::size_t capacity = mq::video::frameCapacity(size.first, size.second, f);
            const std::vector<uint8_t> full = randomBytes(capacity, random);
            std::uniform_int_distribution<std::size_t> cut(1, capacity);
            const std::size_t heldCounts[] = {capacity, capacity - 1, cut(random), cut(random), capacity / 2, 1};
            for (std::size_t held : heldCounts) {
                if (held == 0) continue;
                const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(held));
                ASSERT_NO_FATAL_FAILURE(expectThePixelRules(size.first, size.second, f, part, nullptr));
            }
        }
    }
}

// A frame made through Frame's constructor holds its capacity zero-filled beyond the bytes
// copied, so a short `size` gives the same planes as the whole buffer would.
TEST(PixelConversion, ShortSizeOfAConstructedFrameGivesTheZeroFilledPlanes) {
    const std::vector<uint8_t> luma = sequence(8, 1);
    Frame frame(4, 2, Fourcc::NV12, 8, luma.data());
    ASSERT_EQ(frame.size, 8u);
    Planes p(8);
    ASSERT_TRUE(convertToPlanes(frame, p.ptr, 3));
    EXPECT_EQ(p.plane(0), luma);
    EXPECT_EQ(p.plane(1), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(p.plane(2), std::vector<uint8_t>(8, 0));
}

TEST(PixelConversion, NullDataReadsAsZero) {
    Frame frame;
    frame.width = 2;
    frame.height = 2;
    frame.fourcc = Fourcc::YUV3;
    frame.size = 12;
    Planes p(4);
    ASSERT_TRUE(convertToPlanes(frame, p.ptr, 3));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p.plane(c), std::vector<uint8_t>(4, 0));
}

// Frames large enough to be split in bands of rows over a team: every format, even and odd
// sides (an odd width puts pixel pairs across rows, an odd height leaves the last band an odd
// row), every channel count. Split or not, the planes equal the pixel rules; a frame holding
// less than its layout, which is never split, too.
TEST(PixelConversion, BandsOverATeamGiveThePlanesOfTheWholeFrame) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{640, 480}, {641, 483}, {331, 200}, {4097, 17}};
    ThreadTeam team(3);
    std::mt19937 random(20270103u);
    for (Fourcc f : kListedFormats) {
        for (const auto& size : sizes) {
            const std::size_t capacity = mq::video::frameCapacity(size.first, size.second, f);
            const std::vector<uint8_t> full = randomBytes(capacity, random);
            for (std::size_t held : {capacity, capacity - 7}) {
                const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(held));
                ASSERT_NO_FATAL_FAILURE(expectThePixelRules(size.first, size.second, f, part, &team));
            }
        }
    }
    HandFrame jpeg(640, 480, Fourcc::JPEG, sequence(640 * 480));
    Planes untouched(640 * 480);
    const ThreadTeam::Lend lend(&team);
    EXPECT_FALSE(convertToPlanes(jpeg.frame, untouched.ptr, 3));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(untouched.untouched(c));
}

// Each variant of the three-byte split against the plain gather, for lengths around every
// vector width and a whole 640 x 640 frame, from sources and into planes at every offset from
// 16-byte alignment that matters. The source ends exactly at the end of its heap block, so an
// over-read is a heap overflow for AddressSanitizer; guard bytes around each plane catch writes
// outside its count bytes, and planes of channels not in use must keep every byte.
TEST(PixelConversion, EveryTripletSplitVariantMatchesThePlainGather) {
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 300; ++n) counts.push_back(n);
    for (std::size_t n : {511, 512, 513, 1023, 1024, 1025, 4095, 4096, 4097}) counts.push_back(n);
    const std::size_t kFrame = 640 * 640;
    counts.push_back(kFrame);
    const std::pair<std::size_t, std::size_t> offsets[] = {{0, 0}, {1, 3}, {5, 1}, {15, 7}};

    std::mt19937 random(640u);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<KernelIsa> variants;
    for (KernelIsa isa : kTripletSplitIsas) {
        std::vector<uint8_t> probe(3);
        uint8_t out[3][1];
        uint8_t* const planes[3] = {out[0], out[1], out[2]};
        if (splitTripletsWith(isa, probe.data(), 1, planes, 3)) variants.push_back(isa);
    }
    ASSERT_FALSE(variants.empty());
    EXPECT_EQ(variants.front(), KernelIsa::Portable) << "the portable split runs everywhere";
    EXPECT_EQ(variants.back(), detail::engineIsa(kTripletSplitIsas)) << "the engine runs the widest variant";
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    EXPECT_EQ(variants.size(), __builtin_cpu_supports("ssse3") ? 2u : 1u) << "the SSSE3 split is not offered";
#endif

    for (std::size_t count : counts) {
        for (const auto& offset : offsets) {
            if (count == kFrame && offset.first != 1) continue;
            const std::size_t srcOffset = offset.first;
            const std::size_t dstOffset = offset.second;
            const std::unique_ptr<uint8_t[]> block(new uint8_t[srcOffset + 3 * count]);
            for (std::size_t k = 0; k < srcOffset + 3 * count; ++k) block[k] = static_cast<uint8_t>(byte(random));
            const uint8_t* src = block.get() + srcOffset;
            for (KernelIsa isa : variants) {
                for (int channels = 1; channels <= 3; ++channels) {
                    std::vector<uint8_t> storage[3];
                    uint8_t* planes[3];
                    for (int c = 0; c < 3; ++c) {
                        storage[c].assign(dstOffset + count + kGuard, kSentinel);
                        planes[c] = storage[c].data() + dstOffset;
                    }
                    ASSERT_TRUE(splitTripletsWith(isa, src, count, planes, channels));
                    for (int c = 0; c < 3; ++c) {
                        std::vector<uint8_t> expected(dstOffset + count + kGuard, kSentinel);
                        if (c < channels) {
                            for (std::size_t i = 0; i < count; ++i) expected[dstOffset + i] = src[3 * i + c];
                        }
                        ASSERT_EQ(storage[c], expected)
                            << "variant " << static_cast<int>(isa) << ", " << count << " pixels, source offset "
                            << srcOffset << ", plane offset " << dstOffset << ", " << channels
                            << " channels, channel " << c;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
