// Frame::deserialize on arbitrary bytes. A refused header leaves the frame as it was; an
// accepted message leaves a frame whose fields are those of the message and which serializes
// back to exactly the accepted bytes. Each message is read twice, first into a new frame and
// then into the frame it produced (the path that keeps the buffer), and once more into a frame
// that only borrows a buffer of the same shape.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FormatCapacity.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "video/Frame.h"

namespace {

using mq::fuzz::loadLittleEndian32;
using mq::video::Fourcc;
using mq::video::Frame;

constexpr std::size_t kHeaderBytes = 26;
constexpr uint64_t kLargestViewPixels = 1u << 12;
// Under AddressSanitizer every release of a buffer poisons its whole shadow, so a run that
// allocates a gigabyte costs a hundred ordinary ones. A compressed message may claim such a
// buffer with a short payload; those sizes are legitimate and teach the fuzzer nothing new.
// Claims beyond 32 bits, and uncompressed ones of any size (refused unless the payload fills
// them, which an input of at most 16 MiB bounds), are still tried.
constexpr uint64_t kLargestTriedCapacity = uint64_t{64} << 20;

struct Snapshot {
    explicit Snapshot(const Frame& f)
        : width(f.width), height(f.height), fourcc(f.fourcc), size(f.size), tag1(f.tag1), tag2(f.tag2),
          data(f.data), ownsData(f.ownsData) {}
    bool operator==(const Snapshot& o) const {
        return width == o.width && height == o.height && fourcc == o.fourcc && size == o.size && tag1 == o.tag1 &&
               tag2 == o.tag2 && data == o.data && ownsData == o.ownsData;
    }
    uint32_t width, height;
    Fourcc fourcc;
    uint32_t size;
    int32_t tag1, tag2;
    const uint8_t* data;
    bool ownsData;
};

bool headerIsRefusable(const uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return true;
    if (data[0] != 0x05 || data[1] != 0x00) return true;
    return size - kHeaderBytes != loadLittleEndian32(data + 14);
}

void checkAccepted(const Frame& frame, const uint8_t* data, std::size_t size) {
    FUZZ_CHECK(frame.width == loadLittleEndian32(data + 2));
    FUZZ_CHECK(frame.height == loadLittleEndian32(data + 6));
    FUZZ_CHECK(static_cast<uint32_t>(frame.fourcc) == loadLittleEndian32(data + 10));
    FUZZ_CHECK(frame.size == size - kHeaderBytes);
    FUZZ_CHECK(frame.size == 0 || frame.data != nullptr);
    // An uncompressed picture is accepted only whole.
    if (mq::fuzz::isListed(frame.fourcc) && !mq::fuzz::isCompressed(frame.fourcc)) {
        FUZZ_CHECK(frame.size == mq::fuzz::capacityOf(frame.width, frame.height, frame.fourcc));
    }

    std::vector<uint8_t> out(size);
    int written = -1;
    frame.serialize(out.data(), written);
    FUZZ_CHECK(written >= 0 && static_cast<std::size_t>(written) == size);
    FUZZ_CHECK(std::memcmp(out.data(), data, size) == 0);
}

// Deserializes into `frame` and checks the outcome against the message; returns the result.
bool readInto(Frame& frame, const uint8_t* data, std::size_t size) {
    const Snapshot before(frame);
    const bool refusable = headerIsRefusable(data, size);
    const bool accepted = frame.deserialize(data, static_cast<int>(size));
    if (refusable) {
        FUZZ_CHECK(!accepted);
        FUZZ_CHECK(Snapshot(frame) == before);
    }
    if (accepted) checkAccepted(frame, data, size);
    return accepted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Messages beyond what an int counts cannot be handed to deserialize.
    if (size > 1u << 24) return 0;

    if (size >= kHeaderBytes) {
        const Fourcc fourcc = static_cast<Fourcc>(loadLittleEndian32(data + 10));
        const uint64_t claimed =
            mq::fuzz::capacityOf(loadLittleEndian32(data + 2), loadLittleEndian32(data + 6), fourcc);
        if (mq::fuzz::isCompressed(fourcc) && claimed > kLargestTriedCapacity && claimed <= UINT32_MAX) return 0;
    }

    Frame frame;
    if (!readInto(frame, data, size)) return 0;
    FUZZ_CHECK(readInto(frame, data, size));

    // The constructor zero-fills its buffer; a compressed message may claim up to 4 GiB.
    if (static_cast<uint64_t>(frame.width) * frame.height > kLargestViewPixels) return 0;
    Frame owner(frame.width, frame.height, frame.fourcc, 0, nullptr);
    Frame view;
    owner.cloneTo(view);
    const uint8_t* borrowed = view.data;
    if (readInto(view, data, size) && owner.fourcc == frame.fourcc && owner.width == frame.width &&
        owner.height == frame.height) {
        // Same shape: the view keeps writing into the buffer it borrows.
        FUZZ_CHECK(view.data == borrowed);
        FUZZ_CHECK(!view.ownsData);
    }
    return 0;
}
