// Object mask: the smoothed window image, the edge-density map and the mask rebuilt from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/LumoCore.h"
#include "engine/support/ThreadTeam.h"
#include "tests/support/EngineFixture.h"

namespace mq {
namespace ostrel {
namespace {

using fixture::EngineState;
using fixture::EngineSetup;
using fixture::makeEngine;
using mq::video::Fourcc;

// --- Literal transcriptions of the mask rules, written for clarity rather than speed: per-pixel
// loops, direct 12 x 12 sums instead of a summed-area table. The engine must agree exactly.

struct Images {
    // Each image is row-major with one element per window pixel, so pixel (c, r) sits at r * width
    // + c. The work image holds the raw map values after a mask update and the box means after a
    // rebuild, so what it contains depends on which step ran last.
    std::vector<uint8_t> window, edge, work;
    std::vector<float> mask;
    // The last entry is the sum of the whole map. For a 256 x 256 window of 255 that is 255 *
    // 65536 = 16711680, well within 32 bits.
    std::vector<int32_t> integral;
};

// Copies the engine's images out, so that a later engine call cannot change what a test compares
// against. The element count comes from the window sides in the record, which must therefore be
// final before the first snapshot.
Images snapshot(const LumoCore& core) {
    const std::size_t n = static_cast<std::size_t>(EngineState::record(core).searchWindowWidth) *
                          EngineState::record(core).searchWindowHeight;
    Images images;
    auto maskImages = EngineState::maskModel(core).images();
    images.window.assign(maskImages.windowImage.get(), maskImages.windowImage.get() + n);
    images.edge.assign(maskImages.edgeImage.get(), maskImages.edgeImage.get() + n);
    images.work.assign(maskImages.workImage.get(), maskImages.workImage.get() + n);
    images.mask.assign(maskImages.objectMask.get(), maskImages.objectMask.get() + n);
    images.integral.assign(maskImages.integralImage.get(), maskImages.integralImage.get() + n);
    return images;
}

// Reads the slot the record names as the tracking buffer. The three planes are read before the
// format is examined, so this needs an engine with three planes even where plane 0 alone decides.
// The means are integer divisions: 10, 21 and 33 give 64 / 3 = 21.
int referenceGrey(const LumoCore& core, std::size_t offset) {
    const int slot = EngineState::record(core).trackingBufferIndex;
    const int p0 = EngineState::frameRing(core).plane(0, slot)[offset];
    const int p1 = EngineState::frameRing(core).plane(1, slot)[offset];
    const int p2 = EngineState::frameRing(core).plane(2, slot)[offset];
    if (EngineState::frameFourcc(core) == Fourcc::RGB3 || EngineState::frameFourcc(core) == Fourcc::BGR3) {
        if (EngineState::record(core).numChannels == 2) return (p0 + p1) / 2;
        if (EngineState::record(core).numChannels == 3) return (p0 + p1 + p2) / 3;
    }
    return p0;
}

// Takes the images by value and returns them as one update should leave them: blend the frame into
// the window image, compute raw values into the work image, then scale those into the edge map.
// The mask and the integral image pass through unchanged.
Images referenceUpdateMask(const LumoCore& core, Images in, int x, int y) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    const int fw = EngineState::record(core).frameWidth;
    const int fh = EngineState::record(core).frameHeight;
    const int L = x - sw / 2;
    const int T = y - sh / 2;
    // The window is clipped to the frame. For a centre at x = -5000 and a 256 wide window, L is
    // -5128 and the upper bound -4872, so the column loop has no iterations and the window image
    // keeps its old values.
    for (int Y = std::max(0, T); Y < std::min(T + sh, fh); ++Y) {
        for (int X = std::max(0, L); X < std::min(L + sw, fw); ++X) {
            const int g = referenceGrey(core, static_cast<std::size_t>(Y) * fw + X);
            uint8_t& w = in.window[(Y - T) * sw + (X - L)];
            // The old share is rounded to single precision first, then the new share is added with
            // a single rounding, and the result is truncated. Old 77 and grey 100 give about 79.3,
            // hence 79. Splitting the fused step into a product and a sum can change the byte.
            w = static_cast<uint8_t>(static_cast<int>(std::fma(static_cast<float>(g), 0.100000024f, w * 0.9f)));
        }
    }
    // The rectangle is centred in the window and its upper bounds are exclusive. 72 in 256 gives
    // columns 92 .. 163; with odd sides, 37 in 101 gives 32 .. 68.
    const int c0 = (sw - EngineState::record(core).rectWidth) / 2;
    const int c1 = c0 + EngineState::record(core).rectWidth;
    const int r0 = (sh - EngineState::record(core).rectHeight) / 2;
    const int r1 = r0 + EngineState::record(core).rectHeight;
    // Both lambdas read through a reference: W sees the window image already blended above, while
    // E still sees the previous map, because the edge image is not written until the pass after
    // this one.
    auto W = [&](int c, int r) { return static_cast<int>(in.window[r * sw + c]); };
    auto E = [&](int c, int r) { return static_cast<int>(in.edge[r * sw + c]); };
    // Each pixel contributes at least 2, so M ends at 2 or more and the scaling below cannot
    // divide by zero.
    int M = 1;
    for (int r = 0; r < sh; ++r) {
        for (int c = 0; c < sw; ++c) {
            int value = 2;
            // The outermost ring of the rectangle is left at 2, which keeps the 3 x 3
            // neighbourhood inside the window even when the rectangle fills it. A rectangle of one
            // or two pixels in either direction has no interior, so its whole map is 2.
            if (r0 < r && r < r1 - 1 && c0 < c && c < c1 - 1) {
                const int gx = (W(c + 1, r - 1) + 2 * W(c + 1, r) + W(c + 1, r + 1)) -
                               (W(c - 1, r - 1) + 2 * W(c - 1, r) + W(c - 1, r + 1));
                const int gy = (W(c - 1, r + 1) + 2 * W(c, r + 1) + W(c + 1, r + 1)) -
                               (W(c - 1, r - 1) + 2 * W(c, r - 1) + W(c + 1, r - 1));
                // The squared sum is at most 2 * 1020 * 1020 = 2080800, which single precision
                // holds exactly, so the square root is the one rounded step before truncation.
                const int m = static_cast<int>(sqrtf(static_cast<float>(gx * gx + gy * gy)));
                // The weights add up to 14, so s reaches 14 * 255 = 3570. With a gradient of 1020,
                // h would be 3570 + 2040 = 5610, which is why the next step has to cap the value
                // at 255.
                const int s = E(c - 1, r - 1) + 2 * E(c, r - 1) + E(c + 1, r - 1) + 2 * E(c - 1, r) + 2 * E(c, r) +
                              2 * E(c + 1, r) + E(c - 1, r + 1) + 2 * E(c, r + 1) + E(c + 1, r + 1);
                const int h = s + 2 * m;
                // The shift alone would give 0 or 1 below 32; the floor of 2 joins it without a
                // jump, since 32 >> 4 is 2. At the upper end 4095 >> 4 is 255, the same value as
                // the cap.
                value = h < 32 ? 2 : (h <= 4095 ? h >> 4 : 255);
            }
            in.work[r * sw + c] = static_cast<uint8_t>(value);
            M = std::max(M, value);
        }
    }
    // Scales the largest raw value to exactly 255 and truncates the rest: with M = 3, a raw 2
    // becomes 170. This has to be a separate pass, because M is not known until each pixel has
    // been visited and the neighbourhood sums need the old map until then.
    for (std::size_t i = 0; i < in.edge.size(); ++i) {
        in.edge[i] = static_cast<uint8_t>(static_cast<int>(in.work[i] * 255.0f / static_cast<float>(M)));
    }
    return in;
}

struct ObjectFields {
    // The whole-number sides follow the estimates below by truncation. As an estimate moves in
    // steps of 0.5, two steps in one direction are needed to move a side by one pixel: 72.0, 72.5,
    // 73.0 give 72, 72, 73.
    int objectX, objectY, objectWidth, objectHeight;
    float widthEstimate, heightEstimate;
};

// Measures the object on the old mask and then rebuilds the mask from the edge map. The fields are
// updated in place, so a caller has to read them from the engine before the engine's own rebuild
// runs.
Images referenceObjectMask(const LumoCore& core, Images in, ObjectFields& fields) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    const int c0 = (sw - EngineState::record(core).rectWidth) / 2;
    const int c1 = c0 + EngineState::record(core).rectWidth;
    const int r0 = (sh - EngineState::record(core).rectHeight) / 2;
    const int r1 = r0 + EngineState::record(core).rectHeight;
    // The minima and maxima start at opposite extremes and mean nothing until a pixel has been
    // counted; the early return on a zero count keeps them, and the division by count, from being
    // used.
    int count = 0, sumC = 0, sumR = 0, minC = INT_MAX, maxC = INT_MIN, minR = INT_MAX, maxR = INT_MIN;
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            if (in.mask[r * sw + c] > 0.5f) {
                ++count;
                sumC += c;
                sumR += r;
                minC = std::min(minC, c);
                maxC = std::max(maxC, c);
                minR = std::min(minR, r);
                maxR = std::max(maxR, r);
            }
        }
    }
    // An empty mask leaves the images and the fields alone, including the integral and work
    // images. Since a rebuild is then skipped as well, calling this again cannot bring the mask
    // back.
    if (count == 0) return in;
    // The distance between the outermost columns is one less than the number of columns, and 8 is
    // added to it. Columns 92 .. 163 measure 71 + 8 = 79, and a single pixel measures 8.
    const int mw = maxC - minC + 8;
    const int mh = maxR - minR + 8;
    // The comparisons use the side from before this call, so the truncation below must come after
    // them. Equal sides leave the estimate where it is; otherwise it moves by 0.5 however large
    // the difference.
    if (fields.objectWidth < mw) fields.widthEstimate += 0.5f;
    if (fields.objectWidth > mw) fields.widthEstimate -= 0.5f;
    if (fields.objectHeight < mh) fields.heightEstimate += 0.5f;
    if (fields.objectHeight > mh) fields.heightEstimate -= 0.5f;
    fields.objectWidth = static_cast<int>(fields.widthEstimate);
    fields.objectHeight = static_cast<int>(fields.heightEstimate);
    // Turns the mean mask position from window into frame coordinates. The mean is an integer
    // division, so a half is dropped: a mean column of 127.5 counts as 127.
    fields.objectX = EngineState::record(core).rectX - sw / 2 + sumC / count;
    fields.objectY = EngineState::record(core).rectY - sh / 2 + sumR / count;

    // Summed-area table by inclusion and exclusion, a table index of -1 counting as 0.
    auto S = [&](int c, int r) { return c < 0 || r < 0 ? 0 : in.integral[r * sw + c]; };
    // Row-major order matters: the entries to the left and above must be complete before the
    // current one is formed. A 2 x 2 map of ones gives 1, 2 in the first row and 2, 4 in the
    // second.
    for (int r = 0; r < sh; ++r) {
        for (int c = 0; c < sw; ++c) {
            in.integral[r * sw + c] = in.edge[r * sw + c] + S(c - 1, r) + S(c, r - 1) - S(c - 1, r - 1);
        }
    }
    // Pixels that no box mean reaches keep their plain map value, so they still take part in the
    // threshold test below.
    in.work = in.edge;
    int B = 0;
    // A box starting at (c, r) covers 12 pixels each way and its mean goes to (c + 6, r + 6). In a
    // 256 window with a 72 rectangle r runs over 80 .. 175, so rows 86 .. 181 are written, enough
    // to cover the rectangle's 92 .. 163. In a 128 window filled by its rectangle, rows 6 .. 120
    // are written and the others keep the map value.
    for (int r = std::max(r0 - 12, 0); r < std::min(r1 + 12, sh - 13); ++r) {
        for (int c = std::max(c0 - 12, 0); c < std::min(c1 + 12, sw - 13); ++c) {
            int sum = 0;
            for (int i = 0; i < 12; ++i) {
                // The sum reads the edge map and not the work image, which is being overwritten
                // with means as the loop advances.
                for (int j = 0; j < 12; ++j) sum += in.edge[(r + i) * sw + c + j];
            }
            in.work[(r + 6) * sw + c + 6] = static_cast<uint8_t>(sum / 144);
            B = std::max(B, sum / 144);
        }
    }
    // B is the largest box mean; the copied map values do not enter it. The comparison is strict,
    // so with B = 0 a pixel of 0 does not count while a copied value of 1 does.
    const float t = static_cast<float>(B) * 0.25f;
    auto counts = [&](int c, int r) { return static_cast<float>(in.work[r * sw + c]) > t; };
    // The whole window is cleared, not just the rectangle, so old marks outside the rectangle
    // vanish as well.
    std::fill(in.mask.begin(), in.mask.end(), 0.0f);
    // For each row the first and last counting pixels are found and the stretch between them is
    // filled, gaps included. The last one itself stays unmarked: counting pixels at columns 100
    // and 103 mark 100, 101 and 102, while 100 and 102 are too close and mark nothing.
    for (int r = r0; r < r1; ++r) {
        int a = -1, e = -1;
        for (int c = c0; c < c1; ++c) {
            if (!counts(c, r)) continue;
            if (a < 0) a = c;
            e = c;
        }
        if (a >= 0 && e - a > 2) {
            for (int c = a; c < e; ++c) in.mask[r * sw + c] = 1.0f;
        }
    }
    // The column pass adds its marks to those of the rows. It tests the work image rather than the
    // mask, so the row marks have no influence on it and the two passes could run in either order.
    for (int c = c0; c < c1; ++c) {
        int a = -1, e = -1;
        for (int r = r0; r < r1; ++r) {
            if (!counts(c, r)) continue;
            if (a < 0) a = r;
            e = r;
        }
        if (a >= 0 && e - a > 2) {
            for (int r = a; r < e; ++r) in.mask[r * sw + c] = 1.0f;
        }
    }
    return in;
}

// Gathers the fields from the two places that hold them, the engine's record and the mask model.
// The values are listed positionally and must stay in the declaration order of ObjectFields.
ObjectFields fieldsOf(const LumoCore& core) {
    auto maskImages = EngineState::maskModel(core).images();
    return {EngineState::record(core).objectX,     EngineState::record(core).objectY,
            EngineState::record(core).objectWidth, EngineState::record(core).objectHeight,
            maskImages.objectWidthEstimate,        maskImages.objectHeightEstimate};
}

// Random blobs of edge density and a random mask over a window, as after some frames of tracking.
void randomiseImages(LumoCore& core, std::mt19937& random) {
    const int sw = EngineState::record(core).searchWindowWidth;
    const int sh = EngineState::record(core).searchWindowHeight;
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> column(0, sw - 1);
    std::uniform_int_distribution<int> row(0, sh - 1);
    std::uniform_int_distribution<int> side(2, 40);
    auto maskImages = EngineState::maskModel(core).images();
    for (int i = 0; i < sw * sh; ++i) {
        maskImages.windowImage[i] = static_cast<uint8_t>(byte(random));
        // The background density stays within 0 .. 31, leaving the full byte range to the blobs
        // drawn below.
        maskImages.edgeImage[i] = static_cast<uint8_t>(byte(random) / 8);
        maskImages.objectMask[i] = 0.0f;
    }
    for (int blob = 0; blob < 6; ++blob) {
        // Separate declarators are evaluated from left to right, so the draws have a fixed order
        // and a seed gives the same blobs on each run. Inside one call's argument list that order
        // would be unspecified.
        const int x = column(random), y = row(random), s = side(random), v = byte(random);
        for (int r = y; r < std::min(sh, y + s); ++r) {
            for (int c = x; c < std::min(sw, x + s); ++c) maskImages.edgeImage[r * sw + c] = static_cast<uint8_t>(v);
        }
        // The mask squares are placed independently of the density blobs and may miss a small
        // rectangle altogether, in which case the rebuild takes its path for an empty mask.
        const int mx = column(random), my = row(random), ms = side(random);
        for (int r = my; r < std::min(sh, my + ms); ++r) {
            for (int c = mx; c < std::min(sw, mx + ms); ++c) maskImages.objectMask[r * sw + c] = 1.0f;
        }
    }
}

struct Geometry {
    // Width comes before height in both pairs, as the positional initialisers of the test
    // instances rely on.
    int sw, sh, rectWidth, rectHeight;
};

class MaskAgainstReference : public ::testing::TestWithParam<Geometry> {};

// An engine of `channels` channels on a 300 x 200 frame with the geometry's window and rectangle.
std::unique_ptr<LumoCore> makeMaskEngine(const Geometry& g, int channels) {
    EngineSetup setup;
    setup.frameWidth = 300;
    setup.frameHeight = 200;
    setup.channels = channels;
    auto core = makeEngine(setup);
    // The sides are written into the record after the engine is built. The snapshots and the
    // reference functions read them from there, so this has to happen before the first of them is
    // used.
    EngineState::record(*core).searchWindowWidth = g.sw;
    // The mask reads no window tables, so any window size runs here, odd ones included, which
    // no transform backend needs to support.
    EngineState::record(*core).searchWindowHeight = g.sh;
    EngineState::record(*core).rectWidth = g.rectWidth;
    EngineState::record(*core).rectHeight = g.rectHeight;
    return core;
}

TEST_P(MaskAgainstReference, UpdateAndRebuildAgreeExactly) {
    const Geometry g = GetParam();
    auto core = makeMaskEngine(g, 3);
    // A fixed seed that varies with the geometry: a failure repeats exactly, while most windows
    // see different data.
    std::mt19937 random(4242 + g.sw + g.rectWidth);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int c = 0; c < 3; ++c) {
        fixture::fillPlane(*core, c, 1, [&](int, int) { return byte(random); });
    }
    // The frame must be in the slot the record names; the planes above were filled in slot 1.
    EngineState::record(*core).trackingBufferIndex = 1;
    const Fourcc formats[] = {Fourcc::RGB3, Fourcc::YUV3, Fourcc::BGR3};
    // Centres inside, across the corner and far outside the frame.
    const int centres[][2] = {{150, 100}, {10, 190}, {290, 5}, {-5000, 80}};
    // Format and channel count change together: RGB3 with one channel and YUV3 with two both use
    // plane 0, BGR3 with three takes the mean of three, and the fourth round returns to RGB3 with
    // one channel, now with the window off the frame.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        EngineState::frameFourcc(*core) = formats[round % 3];
        EngineState::record(*core).numChannels = 1 + round % 3;
        EngineState::record(*core).rectX = centres[round][0];
        EngineState::record(*core).rectY = centres[round][1];
        randomiseImages(*core, random);

        // The blend and the density sums depend on the old images, so they are copied before the
        // engine overwrites them.
        const Images before = snapshot(*core);
        const Images expectedUpdate = referenceUpdateMask(*core, before, centres[round][0], centres[round][1]);
        core->updateMask(centres[round][0], centres[round][1]);
        const Images updated = snapshot(*core);
        ASSERT_EQ(updated.window, expectedUpdate.window);
        ASSERT_EQ(updated.work, expectedUpdate.work);
        ASSERT_EQ(updated.edge, expectedUpdate.edge);

        // The reference for the rebuild starts from the engine's own updated images, already shown
        // to be equal. The fields are not reset between rounds, so each round continues from the
        // estimates the previous one left.
        ObjectFields expectedFields = fieldsOf(*core);
        const Images expectedMask = referenceObjectMask(*core, updated, expectedFields);
        core->calculateObjectMask();
        const Images rebuilt = snapshot(*core);
        ASSERT_EQ(rebuilt.integral, expectedMask.integral);
        ASSERT_EQ(rebuilt.work, expectedMask.work);
        ASSERT_EQ(rebuilt.mask, expectedMask.mask);
        const ObjectFields fields = fieldsOf(*core);
        EXPECT_EQ(fields.objectX, expectedFields.objectX);
        EXPECT_EQ(fields.objectY, expectedFields.objectY);
        EXPECT_EQ(fields.objectWidth, expectedFields.objectWidth);
        EXPECT_EQ(fields.objectHeight, expectedFields.objectHeight);
        EXPECT_EQ(fields.widthEstimate, expectedFields.widthEstimate);
        EXPECT_EQ(fields.heightEstimate, expectedFields.heightEstimate);
    }
}

// The counterpart of snapshot and fieldsOf: it writes images and fields back into the engine. The
// copies take their lengths from the vectors, so the images must stem from the same window size.
void restore(LumoCore& core, const Images& images, const ObjectFields& fields) {
    auto maskImages = EngineState::maskModel(core).images();
    std::copy(images.window.begin(), images.window.end(), maskImages.windowImage.get());
    std::copy(images.edge.begin(), images.edge.end(), maskImages.edgeImage.get());
    std::copy(images.work.begin(), images.work.end(), maskImages.workImage.get());
    std::copy(images.mask.begin(), images.mask.end(), maskImages.objectMask.get());
    std::copy(images.integral.begin(), images.integral.end(), maskImages.integralImage.get());
    EngineState::record(core).objectX = fields.objectX;
    EngineState::record(core).objectY = fields.objectY;
    EngineState::record(core).objectWidth = fields.objectWidth;
    EngineState::record(core).objectHeight = fields.objectHeight;
    maskImages.objectWidthEstimate = fields.widthEstimate;
    maskImages.objectHeightEstimate = fields.heightEstimate;
}

// The estimates are compared exactly, without a tolerance, because both sides start from the same
// value and must take the same steps.
bool operator==(const ObjectFields& a, const ObjectFields& b) {
    return a.objectX == b.objectX && a.objectY == b.objectY && a.objectWidth == b.objectWidth &&
           a.objectHeight == b.objectHeight && a.widthEstimate == b.widthEstimate &&
           a.heightEstimate == b.heightEstimate;
}

// With multiple threads the passes split their rows over the frame's team; every image and
// field must come out as on the calling thread alone, for teams that leave uneven shares.
TEST_P(MaskAgainstReference, TeamsOfEverySizeGiveTheCallingThreadsImages) {
    const Geometry g = GetParam();
    auto core = makeMaskEngine(g, 1);
    EngineState::record(*core).rectX = 150;
    EngineState::record(*core).rectY = 100;
    std::mt19937 random(77 + g.sh + g.rectHeight);
    std::uniform_int_distribution<int> byte(0, 255);
    fixture::fillPlane(*core, 0, 1, [&](int, int) { return byte(random); });
    EngineState::record(*core).trackingBufferIndex = 1;
    EngineState::frameFourcc(*core) = Fourcc::GRAY;
    randomiseImages(*core, random);
    // A mask over the whole rectangle, so that the object mask is measured and rebuilt.
    const detail::RectRegion rect = detail::centredRect(EngineState::record(*core));
    auto maskImages = EngineState::maskModel(*core).images();
    for (int r = rect.r0; r < rect.r1; ++r) {
        std::fill(maskImages.objectMask.get() + r * g.sw + rect.c0, maskImages.objectMask.get() + r * g.sw + rect.c1,
                  1.0f);
    }
    const Images before = snapshot(*core);
    const ObjectFields fieldsBefore = fieldsOf(*core);

    // Each run starts from the same restored state, as both passes overwrite their own inputs. The
    // lend is scoped to the lambda and lasts through both passes; a null team gives the run on the
    // calling thread that the others are compared with.
    const auto run = [&](ThreadTeam* team) {
        restore(*core, before, fieldsBefore);
        EngineState::record(*core).multipleThreads = team != nullptr;
        const ThreadTeam::Lend lend(team);
        core->updateMask(150, 100);
        core->calculateObjectMask();
        return std::make_pair(snapshot(*core), fieldsOf(*core));
    };
    const auto alone = run(nullptr);
    // 256 rows divide evenly by 2 and 4 but leave one over for 3, and the window of 99 rows leaves
    // a remainder for 2 and 4.
    for (int threads : {2, 3, 4}) {
        SCOPED_TRACE(threads);
        ThreadTeam team(threads);
        const auto split = run(&team);
        ASSERT_EQ(split.first.window, alone.first.window);
        ASSERT_EQ(split.first.edge, alone.first.edge);
        ASSERT_EQ(split.first.work, alone.first.work);
        ASSERT_EQ(split.first.integral, alone.first.integral);
        ASSERT_EQ(split.first.mask, alone.first.mask);
        EXPECT_TRUE(split.second == alone.second);
    }
}

// The narrow rectangles also bound the rebuild: in one 3 pixels wide, the ends of a row span lie
// at most 2 apart, so rows mark nothing and the columns alone can. In a 1 x 1 rectangle neither
// can, and the mask comes out empty.
INSTANTIATE_TEST_SUITE_P(Windows, MaskAgainstReference,
                         ::testing::Values(Geometry{256, 256, 72, 72}, Geometry{128, 128, 128, 128},
                                           Geometry{256, 256, 16, 128}, Geometry{128, 256, 100, 40},
                                           Geometry{256, 128, 128, 16},
                                           // Rectangles touching every window edge, so that the
                                           // box-mean area is cut off on all four sides.
                                           Geometry{256, 256, 256, 256}, Geometry{128, 256, 128, 256},
                                           // Rectangles without an interior, or one pixel wide.
                                           Geometry{256, 256, 1, 1}, Geometry{256, 256, 2, 3},
                                           Geometry{256, 256, 3, 2}, Geometry{128, 128, 3, 128},
                                           // Odd rectangle and window sides: rows whose length
                                           // is no multiple of the vector width leave tails.
                                           Geometry{256, 256, 17, 5}, Geometry{101, 99, 37, 61}),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs them to be unique, so the four sides are joined with an
                             // x, as in Window256x256Rect72x72.
                             const Geometry& g = info.param;
                             return "Window" + std::to_string(g.sw) + "x" + std::to_string(g.sh) + "Rect" +
                                    std::to_string(g.rectWidth) + "x" + std::to_string(g.rectHeight);
                         });

TEST(ObjectMask, BoxMeansOfUniformMapsAreTheMapValue) {
    // 255 gives the largest box sum, 144 * 255; 143 and 144 sit either side of the divisor.
    const int values[] = {0, 1, 8, 143, 144, 254, 255};
    auto core = makeEngine(EngineSetup{});
    const int n = 256 * 256;
    auto maskImages = EngineState::maskModel(*core).images();
    for (const int v : values) {
        SCOPED_TRACE(v);
        // The mask is filled anew for each value, since the rebuild replaces it. After the value 0
        // it is empty, and without the refill the next call would return before computing any
        // means.
        std::fill(maskImages.objectMask.get(), maskImages.objectMask.get() + n, 1.0f);
        std::fill(maskImages.edgeImage.get(), maskImages.edgeImage.get() + n, static_cast<uint8_t>(v));
        core->calculateObjectMask();
        // Box means and the copied map alike hold v everywhere.
        EXPECT_TRUE(
            std::all_of(maskImages.workImage.get(), maskImages.workImage.get() + n, [&](uint8_t w) { return w == v; }));
        EXPECT_EQ(maskImages.integralImage[n - 1], v * n);
    }
}

TEST(ObjectMask, FirstMeasurementAfterCaptureSeesTheRectangleEightPixelsWider) {
    auto core = makeEngine(EngineSetup{});
    core->capture(320.0f, 240.0f, -1, false);
    ASSERT_EQ(EngineState::record(*core).mode, fixture::kTracking);
    core->calculateObjectMask();
    // Mask columns and rows 92 .. 163: 71 + 8 = 79 measured, so the estimates step up by 0.5.
    auto maskImages = EngineState::maskModel(*core).images();
    EXPECT_EQ(maskImages.objectWidthEstimate, 72.5f);
    EXPECT_EQ(maskImages.objectHeightEstimate, 72.5f);
    EXPECT_EQ(EngineState::record(*core).objectWidth, 72);
    EXPECT_EQ(EngineState::record(*core).objectHeight, 72);
    // Mean column (92 + 163) / 2 = 127.5 truncates to 127, one left of the window centre.
    EXPECT_EQ(EngineState::record(*core).objectX, EngineState::record(*core).rectX - 1);
    // Rows behave as columns do: the mean 127.5 is truncated to 127, against a window centre of
    // 128.
    EXPECT_EQ(EngineState::record(*core).objectY, EngineState::record(*core).rectY - 1);
}

// A 128 x 128 window filled by a 128 x 128 rectangle: rows and columns 0 .. 5 lie outside the
// box-mean area, so the copied map values there decide alone when the box means are all 0.
struct SpanCase {
    const char* name;
    // Column and row of the two map pixels set to 1. At least one coordinate of each has to be
    // below 6; inside the box-mean area the pixel would be overwritten by a mean of 0.
    int firstX, firstY, secondX, secondY;
    std::vector<std::pair<int, int>> marked;  // (column, row) expected at 1.0; all else 0.0
};

class Spans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Spans, NeedMoreThanTwoPixelsBetweenTheEnds) {
    const SpanCase& sc = GetParam();
    EngineSetup setup;
    setup.windowWidth = setup.windowHeight = 128;
    setup.rectSize = 128;
    auto core = makeEngine(setup);
    const int n = 128 * 128;
    auto maskImages = EngineState::maskModel(*core).images();
    // A filled mask gets the call past its early return; the marks checked below come from the
    // rebuild alone.
    std::fill(maskImages.objectMask.get(), maskImages.objectMask.get() + n, 1.0f);
    std::fill(maskImages.edgeImage.get(), maskImages.edgeImage.get() + n, uint8_t{0});
    // A value of 1 keeps every box mean at 0, so the quarter threshold is 0.
    maskImages.edgeImage[sc.firstY * 128 + sc.firstX] = 1;
    // Both pixels together add at most 2 to a box, and 2 / 144 is still 0.
    maskImages.edgeImage[sc.secondY * 128 + sc.secondX] = 1;
    core->calculateObjectMask();
    std::vector<std::pair<int, int>> marked;
    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 128; ++c) {
            if (maskImages.objectMask[r * 128 + c] != 0.0f) {
                EXPECT_EQ(maskImages.objectMask[r * 128 + c], 1.0f);
                marked.emplace_back(c, r);
            }
        }
    }
    // The scan above collects the marks row by row, so the expected list is sorted by row and then
    // by column before the two are compared.
    std::vector<std::pair<int, int>> expected = sc.marked;
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(marked, expected);
}

INSTANTIATE_TEST_SUITE_P(
    RowsAndColumns, Spans,
    ::testing::Values(SpanCase{"RowGapTwo", 100, 2, 102, 2, {}},
                      SpanCase{"RowGapThree", 100, 2, 103, 2, {{100, 2}, {101, 2}, {102, 2}}},
                      SpanCase{"ColumnGapTwo", 2, 100, 2, 102, {}},
                      SpanCase{"ColumnGapThree", 2, 100, 2, 103, {{2, 100}, {2, 101}, {2, 102}}}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(ObjectMask, EmptyMaskStaysEmptyAndLeavesTheObjectFields) {
    auto core = makeEngine(EngineSetup{});
    core->capture(320.0f, 240.0f, -1, false);
    ASSERT_EQ(EngineState::record(*core).mode, fixture::kTracking);
    const int n = 256 * 256;
    // A map that is zero everywhere yields no counting pixel: the rebuilt mask is empty.
    auto maskImages = EngineState::maskModel(*core).images();
    std::fill(maskImages.edgeImage.get(), maskImages.edgeImage.get() + n, uint8_t{0});
    core->calculateObjectMask();
    EXPECT_TRUE(
        std::all_of(maskImages.objectMask.get(), maskImages.objectMask.get() + n, [](float v) { return v == 0.0f; }));

    // From now on nothing is measured or rebuilt, whatever the map holds.
    std::fill(maskImages.edgeImage.get(), maskImages.edgeImage.get() + n, uint8_t{200});
    // Values that a measurement would alter, placed so that a call which wrongly goes on past the
    // empty mask shows up. The 7 in the work image does the same for the copy of the map, which
    // would put 200 there.
    EngineState::record(*core).objectX = 11;
    EngineState::record(*core).objectWidth = 33;
    maskImages.objectWidthEstimate = 33.0f;
    maskImages.workImage[5] = 7;
    core->calculateObjectMask();
    EXPECT_TRUE(
        std::all_of(maskImages.objectMask.get(), maskImages.objectMask.get() + n, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(EngineState::record(*core).objectX, 11);
    EXPECT_EQ(EngineState::record(*core).objectWidth, 33);
    EXPECT_EQ(maskImages.objectWidthEstimate, 33.0f);
    EXPECT_EQ(maskImages.workImage[5], 7);
}

// Raw map value of the centre pixel for a given 3 x 3 neighbourhood of the previous map and a
// vertical step of height `step` in the grey image just right of the pixel (gx = 4 * step).
struct MapCase {
    const char* name;
    int edge[9];  // previous map, rows top to bottom, weights 1 2 1 / 2 2 2 / 1 2 1
    // The step fills three pixels of the column on the right, so the rows above and below cancel
    // in gy and m = 4 * step. That makes h = s + 8 * step, or s + 2040 for a step of 255.
    int step;
    int raw;
};

class MapThresholds : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapThresholds, ShiftByFourBetween32And4095) {
    const MapCase& mc = GetParam();
    auto core = makeEngine(EngineSetup{});
    const int sw = 256;
    const int c = 128, r = 128;
    auto maskImages = EngineState::maskModel(*core).images();
    // i / 3 picks the row and i % 3 the column, so the nine values land around (c, r) in reading
    // order.
    for (int i = 0; i < 9; ++i)
        maskImages.edgeImage[(r - 1 + i / 3) * sw + c - 1 + i % 3] = static_cast<uint8_t>(mc.edge[i]);
    for (int i = -1; i <= 1; ++i) maskImages.windowImage[(r + i) * sw + c + 1] = static_cast<uint8_t>(mc.step);
    // A window centre far outside any frame: no frame pixel is blended.
    core->updateMask(INT_MIN, INT_MIN);
    // The raw value is read from the work image, since the edge image already holds the scaled
    // one. The unchanged window pixel below confirms that no frame pixel was blended in.
    EXPECT_EQ(maskImages.workImage[r * sw + c], mc.raw);
    EXPECT_EQ(maskImages.windowImage[r * sw + c + 1], mc.step);
}

// Each name gives h. For h4079 the corners add 339 and the other five pixels 2 * 850 = 1700, so s
// = 2039 and h = 2039 + 2040 = 4079, which shifts to 254. Raising the last corner by 16 gives 4095
// and 255; h5000 shifts to 312 and is capped.
INSTANTIATE_TEST_SUITE_P(
    Values, MapThresholds,
    ::testing::Values(MapCase{"h31", {0, 0, 0, 0, 15, 0, 1, 0, 0}, 0, 2},
                      MapCase{"h32", {0, 0, 0, 0, 16, 0, 0, 0, 0}, 0, 2},
                      MapCase{"h47", {1, 0, 0, 0, 23, 0, 0, 0, 0}, 0, 2},
                      MapCase{"h48", {0, 0, 0, 0, 24, 0, 0, 0, 0}, 0, 3},
                      MapCase{"h4079", {100, 170, 100, 170, 170, 170, 100, 170, 39}, 255, 254},
                      MapCase{"h4095", {100, 170, 100, 170, 170, 170, 100, 170, 55}, 255, 255},
                      MapCase{"h5000", {255, 200, 255, 200, 200, 200, 255, 200, 195}, 255, 255}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(ObjectMask, SobelStrengthIsTruncatedNotRounded) {
    // One grey pixel of 100 at the upper right gives gx = 100, gy = -100, so m = trunc(141.42)
    // = 141; with s = 5, h = 287 gives 17 where a rounded m would give 289 and 18.
    auto core = makeEngine(EngineSetup{});
    const int sw = 256;
    auto maskImages = EngineState::maskModel(*core).images();
    // The centre weighs 2 and the lower left corner 1, so s = 2 * 2 + 1 = 5 and h = 5 + 2 * 141 =
    // 287, which shifts to 17.
    maskImages.edgeImage[128 * sw + 128] = 2;
    maskImages.edgeImage[129 * sw + 127] = 1;
    maskImages.windowImage[127 * sw + 129] = 100;
    core->updateMask(INT_MIN, INT_MIN);
    EXPECT_EQ(maskImages.workImage[128 * sw + 128], 17);
}

TEST(ObjectMask, RenormalisationDividesByTheLargestRawValue) {
    auto core = makeEngine(EngineSetup{});
    const int sw = 256;
    // All zero: every raw value is 2, so the whole map becomes 255.
    core->updateMask(INT_MIN, INT_MIN);
    auto maskImages = EngineState::maskModel(*core).images();
    EXPECT_TRUE(std::all_of(maskImages.edgeImage.get(), maskImages.edgeImage.get() + sw * 256,
                            [](uint8_t v) { return v == 255; }));

    // One neighbourhood raising the maximum to 3: 2 * 255 / 3 = 170 elsewhere.
    std::fill(maskImages.edgeImage.get(), maskImages.edgeImage.get() + sw * 256, uint8_t{0});
    // The centre weight of 2 makes h = 48 and the raw value 3. The four side neighbours also see 2
    // * 24 and get 3, whereas the diagonal ones see 24 and stay at 2.
    maskImages.edgeImage[128 * sw + 128] = 24;
    core->updateMask(INT_MIN, INT_MIN);
    EXPECT_EQ(maskImages.workImage[128 * sw + 128], 3);
    EXPECT_EQ(maskImages.edgeImage[128 * sw + 128], 255);
    EXPECT_EQ(maskImages.edgeImage[0], 170);
}

TEST(ObjectMask, GreyValueFollowsFormatAndChannelCount) {
    struct Case {
        Fourcc format;
        int channels;
        int grey;
    };
    // Averaging applies to RGB3 and BGR3: (10 + 21) / 2 = 15 and (10 + 21 + 33) / 3 = 21, both
    // truncated. The other formats yield plane 0 whatever the channel count.
    const Case cases[] = {{Fourcc::RGB3, 1, 10}, {Fourcc::RGB3, 2, 15}, {Fourcc::RGB3, 3, 21},
                          {Fourcc::BGR3, 2, 15}, {Fourcc::BGR3, 3, 21}, {Fourcc::YUV3, 3, 10},
                          {Fourcc::GRAY, 1, 10}, {Fourcc::NV12, 3, 10}, {Fourcc::UYVY, 2, 10}};
    auto core = makeEngine(EngineSetup{});
    // Slot 1 holds the tracked frame; slot 0 differs, so a read from the wrong slot shows.
    const int values[3] = {10, 21, 33};
    for (int c = 0; c < 3; ++c) {
        fixture::fillPlane(*core, c, 1, [&](int, int) { return values[c]; });
        fixture::fillPlane(*core, c, 0, [](int, int) { return 200; });
    }
    EngineState::record(*core).trackingBufferIndex = 1;
    // A capture centred at half the window's sides puts frame pixel (9, 7) at window pixel (9, 7).
    const int sw = EngineState::record(*core).searchWindowWidth;
    const int sh = EngineState::record(*core).searchWindowHeight;
    for (const Case& k : cases) {
        EngineState::frameFourcc(*core) = k.format;
        EngineState::record(*core).numChannels = k.channels;
        // The restart stores the grey values without blending them with the old window image, so
        // one engine can serve the cases in turn.
        EngineState::maskModel(*core).restart(core->searchWindow(), k.format,
                                              detail::centredRect(EngineState::record(*core)), sw / 2, sh / 2);
        EXPECT_EQ(EngineState::maskModel(*core).images().windowImage.get()[sw * 7 + 9], k.grey)
            << static_cast<uint32_t>(k.format) << " " << k.channels;
    }
}

TEST(ObjectMask, BlendTakesNineTenthsOfTheOldValueAndFusesTheNewShare) {
    struct Case {
        int old, grey, blended;
    };
    // (53, 43): the fused sum is 51.99999..., an unfused one would round to 52.
    // (3, 3): with 0.1 instead of 0.100000024 the sum would fall below 3.
    // (10, 0): 10 * 0.9 rounds to 9 in single precision.
    const Case cases[] = {{53, 43, 51}, {3, 3, 3}, {10, 0, 9}, {10, 10, 10}, {255, 255, 255}, {0, 255, 25}, {1, 0, 0}};
    EngineSetup setup;
    // With a frame as large as the window and the centre at (128, 128), each window pixel lies on
    // the frame and takes part in the blend.
    setup.frameWidth = 256;
    setup.frameHeight = 256;
    auto core = makeEngine(setup);
    EngineState::frameFourcc(*core) = Fourcc::GRAY;
    EngineState::record(*core).trackingBufferIndex = 0;
    auto maskImages = EngineState::maskModel(*core).images();
    for (const Case& k : cases) {
        fixture::fillPlane(*core, 0, 0, [&](int, int) { return k.grey; });
        // The update overwrites the window image, so the old value is set again for each case. As
        // frame and window are both uniform, the one pixel checked below stands for the rest.
        std::fill(maskImages.windowImage.get(), maskImages.windowImage.get() + 256 * 256, static_cast<uint8_t>(k.old));
        core->updateMask(128, 128);
        EXPECT_EQ(maskImages.windowImage[77], k.blended) << k.old << " " << k.grey;
    }
}

TEST(ObjectMask, BlendIsTheFusedMultiplyAddForEveryPairOfBytes) {
    // A 256 x 256 frame seen whole by the window: frame column c holds grey c and window row r
    // holds the old value r, so one update covers all 65536 pairs.
    EngineSetup setup;
    setup.frameWidth = 256;
    setup.frameHeight = 256;
    auto core = makeEngine(setup);
    EngineState::frameFourcc(*core) = Fourcc::GRAY;
    fixture::fillPlane(*core, 0, 0, [](int x, int) { return x; });
    auto maskImages = EngineState::maskModel(*core).images();
    for (int r = 0; r < 256; ++r)
        std::fill(maskImages.windowImage.get() + r * 256, maskImages.windowImage.get() + (r + 1) * 256,
                  static_cast<uint8_t>(r));
    core->updateMask(128, 128);
    for (int old = 0; old < 256; ++old) {
        for (int grey = 0; grey < 256; ++grey) {
            // The expected value rounds the old share first and fuses the grey share after it, the
            // same order as in the reference update. The conversion to int truncates, as the
            // engine's bytes must.
            const float fused = std::fma(static_cast<float>(grey), 0.100000024f, static_cast<float>(old) * 0.9f);
            ASSERT_EQ(maskImages.windowImage[old * 256 + grey], static_cast<int>(fused)) << old << " " << grey;
        }
    }
}

TEST(ObjectMask, PixelsOffTheFrameKeepTheirGreyValues) {
    auto core = makeEngine(EngineSetup{});
    EngineState::frameFourcc(*core) = Fourcc::GRAY;
    fixture::fillPlane(*core, 0, 0, [](int, int) { return 100; });
    auto maskImages = EngineState::maskModel(*core).images();
    std::fill(maskImages.windowImage.get(), maskImages.windowImage.get() + 256 * 256, uint8_t{77});
    // Centre (20, 470): window columns 0 .. 107 lie left of the frame, rows 138 .. 255 below it.
    core->updateMask(20, 470);
    // The two untouched pixels test the bounds separately: the first is off the frame by its
    // column alone, the second by its row alone.
    EXPECT_EQ(maskImages.windowImage[50 * 256 + 107], 77);
    EXPECT_EQ(maskImages.windowImage[138 * 256 + 200], 77);
    // The outermost pixels still on the frame: column 108 is frame column 0, and row 137 is frame
    // row 342 + 137 = 479. Both blend 77 with 100 to 79.
    EXPECT_EQ(maskImages.windowImage[50 * 256 + 108], static_cast<uint8_t>(std::fma(100.0f, 0.100000024f, 77 * 0.9f)));
    EXPECT_EQ(maskImages.windowImage[137 * 256 + 255], maskImages.windowImage[50 * 256 + 108]);
}

}  // namespace
}  // namespace ostrel
}  // namespace mq
