#include "engine/intake/PixelConversion.h"

#include "engine/support/ThreadTeam.h"
#include "engine/support/Tiles.h"
#include "video/FrameFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace mq {
namespace ostrel {

using mq::video::Fourcc;
using mq::video::Frame;

namespace {

// The bytes a frame really holds: its first `size` bytes, nothing else being known about its
// buffer. The layouts address positions up to the format's capacity; a frame whose fields were
// changed by hand may hold fewer, and every position at or beyond `held` then reads as 0.
// Frames made through Frame's own operations give the same planes either way, their buffers
// being zero-filled beyond the bytes copied into them. Each conversion runs a plain loop over
// the part it can read directly and leaves the rest to at() and zero fills.
struct HeldBytes {
    const uint8_t* data;
    std::size_t held;

    uint8_t at(std::size_t k) const { return k < held ? data[k] : 0; }
    std::size_t available(std::size_t start, std::size_t count) const {
        return start < held ? std::min(count, held - start) : 0;
    }
    // The count bytes from `start`, as far as they are held.
    HeldBytes from(std::size_t start, std::size_t count) const {
        return {data + std::min(start, held), available(start, count)};
    }
};

void copyPlane(const HeldBytes& in, std::size_t start, std::size_t count, uint8_t* out) {
    const std::size_t n = in.available(start, count);
    if (n > 0) std::memcpy(out, in.data + start, n);
    std::memset(out + n, 0, count - n);
}

// The wholly held pixels of three bytes. The planes of channels not written are null. Kept out
// of line (like splitPairRun): the restrict parameters are what lets the compiler vectorise
// without run-time alias checks, and that knowledge is lost when the loop is inlined. On x86 the
// baseline instruction set has no byte shuffle, so this stride-3 gather stays scalar there and
// the SSSE3 run below takes over where the processor has it.
template <int C>
__attribute__((noinline)) void splitTripletRun(const uint8_t* __restrict src, std::size_t count,
                                               uint8_t* __restrict p0, uint8_t* __restrict p1,
                                               uint8_t* __restrict p2) {
    for (std::size_t i = 0; i < count; ++i) {
        p0[i] = src[3 * i];
        if (C > 1) p1[i] = src[3 * i + 1];
        if (C > 2) p2[i] = src[3 * i + 2];
    }
}

using TripletRun = void (*)(const uint8_t*, std::size_t, uint8_t*, uint8_t*, uint8_t*);

// One run per channel count, index C - 1.
struct TripletRuns {
    TripletRun run[3];
};

constexpr TripletRuns kPortableRuns{{&splitTripletRun<1>, &splitTripletRun<2>, &splitTripletRun<3>}};

#if defined(__x86_64__) || defined(__i386__)

// pshufb patterns: pattern[c][k] moves byte c of pixels 0 .. 15 of a 48-byte group from its
// k-th 16-byte block into place and zeroes (index with the high bit set) the pixels whose byte
// lies in another block, so OR-ing the three shuffled blocks gives the channel's 16 bytes.
struct ShufflePatterns {
    alignas(16) int8_t pattern[3][3][16];
};

constexpr ShufflePatterns makeShufflePatterns() {
    ShufflePatterns p{};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 16; ++j) {
                const int from = 3 * j + c - 16 * k;
                p.pattern[c][k][j] = static_cast<int8_t>(from >= 0 && from < 16 ? from : -128);
            }
        }
    }
    return p;
}

constexpr ShufflePatterns kShuffle = makeShufflePatterns();

__attribute__((target("ssse3"))) inline __m128i gatherChannel(__m128i a, __m128i b, __m128i d, int c) {
    const auto* m = reinterpret_cast<const __m128i*>(kShuffle.pattern[c]);
    const __m128i ab = _mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(m)),
                                    _mm_shuffle_epi8(b, _mm_load_si128(m + 1)));
    return _mm_or_si128(ab, _mm_shuffle_epi8(d, _mm_load_si128(m + 2)));
}

// Sixteen pixels (48 bytes) a step, the last count % 16 by the portable run.
template <int C>
__attribute__((target("ssse3"))) void splitTripletRunSsse3(const uint8_t* __restrict src, std::size_t count,
                                                           uint8_t* __restrict p0, uint8_t* __restrict p1,
                                                           uint8_t* __restrict p2) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8_t* s = src + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + i), gatherChannel(a, b, d, 0));
        if (C > 1) _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + i), gatherChannel(a, b, d, 1));
        if (C > 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + i), gatherChannel(a, b, d, 2));
    }
    splitTripletRun<C>(src + 3 * i, count - i, p0 + i, C > 1 ? p1 + i : nullptr, C > 2 ? p2 + i : nullptr);
}

constexpr TripletRuns kSsse3Runs{{&splitTripletRunSsse3<1>, &splitTripletRunSsse3<2>, &splitTripletRunSsse3<3>}};

#endif

const TripletRuns* runsFor(detail::KernelIsa isa) {
    if (!detail::runsKernelIsa(isa)) return nullptr;
    switch (isa) {
        case detail::KernelIsa::Portable:
            return &kPortableRuns;
#if defined(__x86_64__) || defined(__i386__)
        case detail::KernelIsa::Ssse3:
            return &kSsse3Runs;
#endif
        default:
            return nullptr;
    }
}

// Chosen on the first conversion and kept. The SSSE3 run already moves a 640 x 640 frame at
// about the speed of the memory; 256-bit shuffles, which work within 128-bit lanes and need
// lane inserts on the same port, measured no faster.
const TripletRuns& chosenRuns() {
    static const TripletRuns runs = *runsFor(detail::engineIsa(kTripletSplitIsas));
    return runs;
}

// Three bytes per pixel: byte c of each pixel goes to channel c, for the first C channels.
template <int C>
void splitTriplets(const HeldBytes& in, std::size_t pixels, uint8_t* const planes[3]) {
    const std::size_t complete = std::min(pixels, in.held / 3);
    chosenRuns().run[C - 1](in.data, complete, planes[0], C > 1 ? planes[1] : nullptr,
                             C > 2 ? planes[2] : nullptr);
    if (complete == pixels) return;
    for (int c = 0; c < C; ++c) {
        planes[c][complete] = in.at(3 * complete + c);
        std::memset(planes[c] + complete + 1, 0, pixels - complete - 1);
    }
}

// The wholly held pairs; as above, null planes for the channels not written, and out of line.
template <int C, int Y0, int U, int Y1, int V>
__attribute__((noinline)) void splitPairRun(const uint8_t* __restrict src, std::size_t count,
                                            uint8_t* __restrict p0, uint8_t* __restrict p1,
                                            uint8_t* __restrict p2) {
    for (std::size_t i = 0; i < count; ++i) {
        p0[2 * i] = src[4 * i + Y0];
        p0[2 * i + 1] = src[4 * i + Y1];
        if (C > 1) {
            p1[2 * i] = src[4 * i + U];
            p1[2 * i + 1] = src[4 * i + U];
        }
        if (C > 2) {
            p2[2 * i] = src[4 * i + V];
            p2[2 * i + 1] = src[4 * i + V];
        }
    }
}

// Pixel pairs of four bytes, one run over the whole frame: pair i sits in bytes 4i .. 4i + 3,
// with the two luma bytes at Y0 and Y1 and the shared chroma bytes at U and V. An odd pixel
// count leaves a last pixel of its own with the two bytes at 4 * pairs, its luma and its U (both
// layouts put those first); its V is the nearest one, that of the pair before it.
template <int C, int Y0, int U, int Y1, int V>
void splitPairs(const HeldBytes& in, std::size_t pixels, uint8_t* const planes[3]) {
    static_assert(Y0 < 2 && U < 2, "the bytes of an unpaired last pixel come first");
    const std::size_t pairs = pixels / 2;
    const std::size_t complete = std::min(pairs, in.held / 4);
    uint8_t* p0 = planes[0];
    uint8_t* p1 = C > 1 ? planes[1] : nullptr;
    uint8_t* p2 = C > 2 ? planes[2] : nullptr;
    splitPairRun<C, Y0, U, Y1, V>(in.data, complete, p0, p1, p2);
    if (complete < pairs) {
        // The first pair not wholly held may hold some bytes; every later one holds none.
        const std::size_t g = 4 * complete;
        p0[2 * complete] = in.at(g + Y0);
        p0[2 * complete + 1] = in.at(g + Y1);
        if (C > 1) p1[2 * complete] = p1[2 * complete + 1] = in.at(g + U);
        if (C > 2) p2[2 * complete] = p2[2 * complete + 1] = in.at(g + V);
        for (int c = 0; c < C; ++c) {
            std::memset(planes[c] + 2 * complete + 2, 0, 2 * (pairs - complete - 1));
        }
    }
    if (pixels % 2 == 1) {
        const std::size_t g = 4 * pairs;
        p0[pixels - 1] = in.at(g + Y0);
        if (C > 1) p1[pixels - 1] = in.at(g + U);
        if (C > 2) p2[pixels - 1] = pairs > 0 ? in.at(g - 4 + V) : 0;
    }
}

// One row of 2 x 2 chroma blocks: read(i) is byte i of the chroma row, sample j at j * Step.
template <std::size_t Step, typename Read>
void spreadChromaRow(Read read, std::size_t w, bool ownLastSample, uint8_t* __restrict row) {
    const std::size_t blocks = w / 2;
    for (std::size_t j = 0; j < blocks; ++j) {
        const uint8_t s = read(j * Step);
        row[2 * j] = s;
        row[2 * j + 1] = s;
    }
    if (w % 2 == 1) row[w - 1] = ownLastSample ? read(blocks * Step) : (blocks > 0 ? row[w - 2] : 0);
}

// One chroma channel of the 2 x 2 formats: sample j of chroma row k (at base + k * rowStride +
// j * Step) fills luma rows 2k, 2k + 1 and columns 2j, 2j + 1 of the plane.
// Odd sizes, kept inside the plane and the frame data:
// - an odd width leaves a last column of half a block. The "NV12"/"NV21" rows hold w / 2 pairs,
//   so it repeats the nearest sample, the one to its left (ownLastSample false); the
//   "YU12"/"YV12" rows hold (w - 1) / 2 + 1 samples, so it has its own (ownLastSample true);
// - an odd height leaves a last row without a chroma row (the chroma area has h / 2 rows): it
//   repeats the nearest one, the row above;
// - a frame without any chroma sample (one row high, or one pixel wide in "NV12"/"NV21") gets 0.
template <std::size_t Step>
void spreadChroma(const HeldBytes& in, std::size_t base, std::size_t rowStride, bool ownLastSample,
                  std::size_t w, std::size_t h, uint8_t* plane) {
    const std::size_t samples = w / 2 + (w % 2 == 1 && ownLastSample ? 1 : 0);
    const std::size_t span = samples == 0 ? 0 : (samples - 1) * Step + 1;
    for (std::size_t k = 0; k < h / 2; ++k) {
        const std::size_t start = base + k * rowStride;
        uint8_t* row = plane + 2 * k * w;
        if (span > 0 && in.available(start, span) == span) {
            const uint8_t* s = in.data + start;
            spreadChromaRow<Step>([s](std::size_t i) { return s[i]; }, w, ownLastSample, row);
        } else {
            spreadChromaRow<Step>([&in, start](std::size_t i) { return in.at(start + i); }, w,
                                  ownLastSample, row);
        }
        std::memcpy(row + w, row, w);
    }
    if (h % 2 == 1) {
        uint8_t* last = plane + (h - 1) * w;
        if (h > 1) {
            std::memcpy(last, last - w, w);
        } else {
            std::memset(last, 0, w);
        }
    }
}

// "RGB3"/"BGR3" with one channel: OpenCV's grey conversion over headers on the frame data and
// the plane, COLOR_RGB2GRAY for both formats, so the first byte of a pixel is always weighted
// as red.
void convertGrey(const HeldBytes& in, std::size_t w, std::size_t h, uint8_t* plane) {
    if (w == 0 || h == 0) return;
    const std::size_t rowBytes = 3 * w;
    const std::size_t rows = std::min(h, in.held / rowBytes);
    const int cols = static_cast<int>(w);
    if (rows > 0) {
        const cv::Mat src(static_cast<int>(rows), cols, CV_8UC3, const_cast<uint8_t*>(in.data));
        cv::Mat dst(static_cast<int>(rows), cols, CV_8UC1, plane);
        cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
    }
    if (rows == h) return;
    // A frame holding less than its layout: the whole pixels of the partly held row, then the
    // pixel cut short with its missing bytes as 0, then zeros.
    const std::size_t start = rows * rowBytes;
    const std::size_t whole = (in.held - start) / 3;
    if (whole > 0) {
        const cv::Mat src(1, static_cast<int>(whole), CV_8UC3, const_cast<uint8_t*>(in.data + start));
        cv::Mat dst(1, static_cast<int>(whole), CV_8UC1, plane + rows * w);
        cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
    }
    const std::size_t next = rows * w + whole;
    uint8_t pixel[3] = {in.at(3 * next), in.at(3 * next + 1), in.at(3 * next + 2)};
    const cv::Mat src(1, 1, CV_8UC3, pixel);
    cv::Mat dst(1, 1, CV_8UC1, plane + next);
    cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
    std::memset(plane + next + 1, 0, w * h - next - 1);
}

template <template <int> class Split, typename... Args>
void forChannels(int numChannels, Args&&... args) {
    if (numChannels <= 1) {
        Split<1>::run(args...);
    } else if (numChannels == 2) {
        Split<2>::run(args...);
    } else {
        Split<3>::run(args...);
    }
}

template <int C>
struct Triplets {
    static void run(const HeldBytes& in, std::size_t pixels, uint8_t* const planes[3]) {
        splitTriplets<C>(in, pixels, planes);
    }
};

template <int C>
struct Yuyv {
    static void run(const HeldBytes& in, std::size_t pixels, uint8_t* const planes[3]) {
        splitPairs<C, 0, 1, 2, 3>(in, pixels, planes);
    }
};

template <int C>
struct Uyvy {
    static void run(const HeldBytes& in, std::size_t pixels, uint8_t* const planes[3]) {
        splitPairs<C, 1, 0, 3, 2>(in, pixels, planes);
    }
};

}  // namespace

bool splitTripletsWith(detail::KernelIsa isa, const uint8_t* src, std::size_t count, uint8_t* const planes[3],
                       int numChannels) {
    const TripletRuns* runs = runsFor(isa);
    if (runs == nullptr) return false;
    const int c = std::min(std::max(numChannels, 1), 3);
    runs->run[c - 1](src, count, planes[0], c > 1 ? planes[1] : nullptr, c > 2 ? planes[2] : nullptr);
    return true;
}

namespace {

// Rows first .. end - 1 of the frame, written to the same rows of the planes, each routine over
// the bytes of those rows alone (zero past the bytes the frame holds). A band of a frame split
// over a team starts on an even row, so on a pixel pair and on a chroma row; only the last band
// can have an odd row or an unpaired last pixel, which the routines treat as at the end of the
// frame. The grey conversion of "RGB3"/"BGR3" with one channel takes the whole frame only.
bool convertRows(const Frame& frame, const HeldBytes& in, uint8_t* const planes[3], int numChannels,
                 std::size_t first, std::size_t end) {
    const std::size_t w = frame.width;
    const std::size_t pixels = w * frame.height;
    const std::size_t start = first * w;
    const std::size_t count = (end - first) * w;
    uint8_t* band[3] = {nullptr, nullptr, nullptr};
    for (int c = 0; c < 3; ++c) {
        if (planes[c] != nullptr) band[c] = planes[c] + start;
    }
    const HeldBytes triplets = in.from(3 * start, 3 * count);
    const HeldBytes pairs = in.from(2 * start, 2 * count);
    switch (frame.fourcc) {
        case Fourcc::GRAY:
            copyPlane(in, start, count, band[0]);
            return true;
        case Fourcc::RGB3:
        case Fourcc::BGR3:
            if (numChannels <= 1) {
                convertGrey(in, w, frame.height, planes[0]);
                return true;
            }
            forChannels<Triplets>(numChannels, triplets, count, band);
            return true;
        case Fourcc::YUV3:
            forChannels<Triplets>(numChannels, triplets, count, band);
            return true;
        case Fourcc::YUYV:
            forChannels<Yuyv>(numChannels, pairs, count, band);
            return true;
        case Fourcc::UYVY:
            forChannels<Uyvy>(numChannels, pairs, count, band);
            return true;
        case Fourcc::NV12:
        case Fourcc::NV21: {
            // Channels 1 and 2 take the first and the second byte of each pair, whichever
            // chroma component the format stores first.
            const std::size_t chroma = pixels + first / 2 * w;
            copyPlane(in, start, count, band[0]);
            if (numChannels >= 2) spreadChroma<2>(in, chroma, w, false, w, end - first, band[1]);
            if (numChannels >= 3) spreadChroma<2>(in, chroma + 1, w, false, w, end - first, band[2]);
            return true;
        }
        case Fourcc::YU12:
        case Fourcc::YV12: {
            // Channels 1 and 2 take the first and the second chroma plane, in storage order.
            const std::size_t rowStride = (w - 1) / 2 + 1;
            const std::size_t chroma = pixels + first / 2 * rowStride;
            copyPlane(in, start, count, band[0]);
            if (numChannels >= 2) spreadChroma<1>(in, chroma, rowStride, true, w, end - first, band[1]);
            if (numChannels >= 3) spreadChroma<1>(in, chroma + pixels / 4, rowStride, true, w, end - first, band[2]);
            return true;
        }
        default:
            return false;
    }
}

// OpenCV's grey conversion ("RGB3"/"BGR3" with one channel) splits its rows over OpenCV's own
// threads already; bands of it on a team only made those threads contend with the team's.
bool convertsInBands(Fourcc format, int numChannels) {
    switch (format) {
        case Fourcc::RGB3:
        case Fourcc::BGR3:
            return numChannels > 1;
        case Fourcc::GRAY:
        case Fourcc::YUV3:
        case Fourcc::YUYV:
        case Fourcc::UYVY:
        case Fourcc::NV12:
        case Fourcc::NV21:
        case Fourcc::YU12:
        case Fourcc::YV12:
            return true;
        default:
            return false;
    }
}

// About this many pixels per band: a 640 x 640 frame gives twelve, enough to balance a team of
// four, each large enough that its rows outweigh the cost of handing it to a thread.
constexpr std::size_t kBandPixels = std::size_t{1} << 15;
// More bands than this add hand-outs without balancing the team any better.
constexpr std::size_t kMostBands = 64;

// Band b of `bands` over h rows begins at this row: an even row for every band but the end.
std::size_t bandStart(std::size_t b, std::size_t bands, std::size_t h) {
    return b == bands ? h : h * b / bands / 2 * 2;
}

}  // namespace

bool convertToPlanes(const Frame& frame, uint8_t* const planes[3], int numChannels) {
    const HeldBytes in{frame.data, frame.data != nullptr ? frame.size : 0};
    const std::size_t w = frame.width;
    const std::size_t h = frame.height;
    const std::size_t bands = std::min(w * h / kBandPixels, kMostBands);
    // Bands need the whole layout held (a short frame's zero fills follow the bytes it holds,
    // not its rows) and two rows each; small frames, and frames on a thread with no team, stay
    // whole.
    const bool split = ThreadTeam::lent() != nullptr && convertsInBands(frame.fourcc, numChannels) && bands >= 2 &&
                       h >= 4 * bands && in.held >= mq::video::frameCapacity(frame.width, frame.height, frame.fourcc);
    if (!split) return convertRows(frame, in, planes, numChannels, 0, frame.height);
    detail::forEachTile(static_cast<int>(bands), [&](int b) {
        const std::size_t band = static_cast<std::size_t>(b);
        convertRows(frame, in, planes, numChannels, bandStart(band, bands, h), bandStart(band + 1, bands, h));
    });
    return true;
}

}  // namespace ostrel
}  // namespace mq
