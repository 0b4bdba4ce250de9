// The signed frame of a keyed control port. The first input byte chooses the run:
//  - even: the rest is a datagram as it arrives, opened with the fuzzer's keys; whatever it
//    holds, it opens as SIGNED only when signing what it carries gives exactly its bytes, and
//    the inner datagram lies within it;
//  - odd: the rest describes a datagram (role, direction, link, time, inner bytes) that is
//    signed, then one byte of it changed or the end cut off, as the input says: the genuine
//    one opens with what went in, the changed or cut one never opens.
// The times of whatever opens go through a replay guard, which takes none twice.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "remote/RemoteKeys.h"
#include "remote/ReplayGuard.h"
#include "remote/SignedDatagram.h"

namespace {

using mq::remote::KeyRole;
using mq::remote::SignedCheck;
using mq::remote::SignedHeader;

const mq::remote::RemoteKeys& keys() {
    static const mq::remote::RemoteKeys k = [] {
        mq::remote::RemoteKeys made;
        made.command.emplace();
        made.watch.emplace();
        for (std::size_t i = 0; i < mq::remote::kKeyBytes; ++i) {
            (*made.command)[i] = static_cast<uint8_t>(i * 7 + 1);
            (*made.watch)[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        return made;
    }();
    return k;
}

constexpr uint64_t kWindow = 1000;

void checkOpened(const uint8_t* data, int size, bool fromService) {
    SignedHeader header;
    const uint8_t* inner = nullptr;
    int innerSize = -1;
    const SignedCheck check = mq::remote::openSigned(keys(), fromService, data, size, header, inner, innerSize);
    if (size < 1 || data[0] != 0x20) FUZZ_CHECK(check == SignedCheck::UNSIGNED);
    if (check != SignedCheck::SIGNED) return;
    FUZZ_CHECK(inner == data + mq::remote::kSignedHeaderBytes);
    FUZZ_CHECK(innerSize == size - mq::remote::kSignedOverhead && innerSize >= 0);
    FUZZ_CHECK(header.fromService == fromService);
    std::vector<uint8_t> again(static_cast<std::size_t>(size));
    const auto& key = header.role == KeyRole::COMMAND ? *keys().command : *keys().watch;
    FUZZ_CHECK(mq::remote::signDatagram(key, header, inner, innerSize, again.data()) == size);
    FUZZ_CHECK(std::memcmp(again.data(), data, static_cast<std::size_t>(size)) == 0);

    // Within the window of its own time, taken once.
    mq::remote::ReplayGuard guard(4, kWindow);
    FUZZ_CHECK(guard.check(header.role, header.link, header.time, header.time) ==
               mq::remote::ReplayGuard::Verdict::FRESH);
    FUZZ_CHECK(guard.check(header.role, header.link, header.time, header.time) ==
               mq::remote::ReplayGuard::Verdict::REPLAYED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    mq::fuzz::FuzzInput input(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        const bool fromService = (data[0] & 2) != 0;
        checkOpened(data + 1, static_cast<int>(size - 1), fromService);
        return 0;
    }
    SignedHeader header;
    header.role = (input.u8() & 1) != 0 ? KeyRole::COMMAND : KeyRole::WATCH;
    header.fromService = (data[0] & 2) != 0;
    header.link = input.u32();
    header.time = (static_cast<uint64_t>(input.u16()) << 32 | input.u32());
    const std::size_t damageAt = input.u16();
    const uint8_t damage = input.u8();
    const std::size_t cut = input.u8();
    std::vector<uint8_t> inner;
    while (!input.empty() && inner.size() < 200) inner.push_back(input.u8());

    std::vector<uint8_t> framed(inner.size() + mq::remote::kSignedOverhead);
    const auto& key = header.role == KeyRole::COMMAND ? *keys().command : *keys().watch;
    const int framedSize = mq::remote::signDatagram(key, header, inner.data(), static_cast<int>(inner.size()), framed.data());
    FUZZ_CHECK(framedSize == static_cast<int>(framed.size()));

    SignedHeader read;
    const uint8_t* opened = nullptr;
    int openedSize = 0;
    FUZZ_CHECK(mq::remote::openSigned(keys(), header.fromService, framed.data(), framedSize, read, opened, openedSize) ==
               SignedCheck::SIGNED);
    FUZZ_CHECK(read.role == header.role && read.link == header.link && read.time == header.time);
    FUZZ_CHECK(openedSize == static_cast<int>(inner.size()) && std::equal(inner.begin(), inner.end(), opened));
    FUZZ_CHECK(mq::remote::openSigned(keys(), !header.fromService, framed.data(), framedSize, read, opened, openedSize) !=
               SignedCheck::SIGNED);

    std::vector<uint8_t> changed = framed;
    if (damage != 0) changed[damageAt % changed.size()] ^= damage;
    const int changedSize = framedSize - static_cast<int>(cut % (framed.size() + 1));
    const bool intact = damage == 0 && changedSize == framedSize;
    const SignedCheck check =
        mq::remote::openSigned(keys(), header.fromService, changed.data(), changedSize, read, opened, openedSize);
    FUZZ_CHECK((check == SignedCheck::SIGNED) == intact);
    return 0;
}
