// Who receives a control port's records, without a socket: subscription slots, renewal and
// expiry, unsubscription by stream and object, the commander and its challenge credit, and the
// order of delivery; and the counters' index table.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include "remote/Receivers.h"
#include "remote/RecordFields.h"
#include "remote/ServiceCounters.h"

namespace {

using asio::ip::udp;
using mq::ostrel::OstrelParamsMask;
using mq::remote::Counter;
using mq::remote::KeyRole;
using mq::remote::Receiver;
using mq::remote::Receivers;
using Clock = Receivers::Clock;
using std::chrono::milliseconds;

const auto kLifetime = milliseconds(5000);

udp::endpoint at(int port) { return {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}; }

OstrelParamsMask only(bool OstrelParamsMask::*field) {
    OstrelParamsMask mask;
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) mq::remote::maskFlag(mask, i) = false;
    mask.*field = true;
    return mask;
}

// The receivers due a record now, in delivery order, as "port/link/object".
std::vector<std::string> due(Receivers& receivers, Clock::time_point now) {
    std::vector<std::string> out;
    receivers.forEachDue(now, [&](const Receiver& r) {
        out.push_back(std::to_string(r.endpoint.port()) + "/" + std::to_string(r.link) + "/" + std::to_string(r.object));
    });
    return out;
}

TEST(Receivers, SlotsFillRenewAndFreeAsSubscriptionsLapse) {
    const Clock::time_point t0 = Clock::now();
    Receivers receivers(2, kLifetime);
    const OstrelParamsMask all;
    EXPECT_FALSE(receivers.anyone(t0));
    EXPECT_TRUE(receivers.subscribe(at(1), 1, 0, all, KeyRole::WATCH, t0));
    EXPECT_TRUE(receivers.subscribe(at(2), 1, 0, all, KeyRole::WATCH, t0));
    // A renewal keeps its slot; a third subscriber finds none.
    EXPECT_TRUE(receivers.subscribe(at(1), 1, 0, all, KeyRole::WATCH, t0 + milliseconds(4000)));
    EXPECT_FALSE(receivers.subscribe(at(3), 1, 0, all, KeyRole::WATCH, t0 + milliseconds(4000)));
    EXPECT_EQ(receivers.subscriberCount(), 2);
    EXPECT_EQ(due(receivers, t0 + milliseconds(4000)), (std::vector<std::string>{"1/1/0", "2/1/0"}));
    // Port 2's subscription lapses at 5 s, port 1's renewed one at 9 s: the newcomer gets port
    // 2's slot.
    EXPECT_TRUE(receivers.subscribe(at(3), 1, 0, all, KeyRole::WATCH, t0 + milliseconds(5000)));
    EXPECT_EQ(due(receivers, t0 + milliseconds(5000)), (std::vector<std::string>{"1/1/0", "3/1/0"}));
    // A lapsed receiver ends when it is next due.
    EXPECT_EQ(due(receivers, t0 + milliseconds(9500)), (std::vector<std::string>{"3/1/0"}));
    EXPECT_EQ(receivers.subscriberCount(), 1);
    EXPECT_FALSE(receivers.anyone(t0 + milliseconds(10000)));
}

TEST(Receivers, NoSlotsMeansNoSubscriber) {
    Receivers receivers(0, kLifetime);
    EXPECT_FALSE(receivers.subscribe(at(1), 1, 0, OstrelParamsMask(), KeyRole::COMMAND, Clock::now()));
    EXPECT_EQ(receivers.capacity(), 0);
}

TEST(Receivers, AStreamAndAnObjectMakeASubscriberAndUnsubscribingEndsOnlyItsOwn) {
    const Clock::time_point now = Clock::now();
    struct Case {
        const char* what;
        int port;
        uint32_t link;
        uint32_t object;
        bool everyObject;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"its own stream and object", 1, 7, 1, false, {"1/7/2", "1/8/1", "2/7/1"}},
        {"every object of its stream", 1, 7, 0, true, {"1/8/1", "2/7/1"}},
        {"another stream of the same address", 1, 9, 1, true, {"1/7/1", "1/7/2", "1/8/1", "2/7/1"}},
        {"the same link from another port", 3, 7, 1, false, {"1/7/1", "1/7/2", "1/8/1", "2/7/1"}},
        {"an object it does not watch", 1, 7, 5, false, {"1/7/1", "1/7/2", "1/8/1", "2/7/1"}},
    };
    for (const Case& c : cases) {
        Receivers receivers(8, kLifetime);
        const OstrelParamsMask all;
        for (const auto& s : {std::vector<int>{1, 7, 1}, {1, 7, 2}, {1, 8, 1}, {2, 7, 1}}) {
            ASSERT_TRUE(receivers.subscribe(at(s[0]), static_cast<uint32_t>(s[1]), static_cast<uint32_t>(s[2]), all,
                                            KeyRole::WATCH, now));
        }
        receivers.unsubscribe(at(c.port), c.link, c.object, c.everyObject);
        std::vector<std::string> left = due(receivers, now);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.what;
    }
}

TEST(Receivers, TheCommanderComesFirstAndOnceWithItsSubscriptionsFields) {
    const Clock::time_point now = Clock::now();
    Receivers receivers(4, kLifetime);
    ASSERT_TRUE(receivers.subscribe(at(1), 1, 0, OstrelParamsMask(), KeyRole::WATCH, now));
    ASSERT_TRUE(receivers.subscribe(at(2), 1, 0, only(&OstrelParamsMask::rectX), KeyRole::COMMAND, now));
    receivers.commanded(at(3), 1, 0, only(&OstrelParamsMask::mode), KeyRole::COMMAND, 19, now);
    EXPECT_EQ(due(receivers, now), (std::vector<std::string>{"3/1/0", "1/1/0", "2/1/0"}));

    // The subscriber at port 2 commands: one record, first, with the fields it subscribed for.
    receivers.commanded(at(2), 1, 0, only(&OstrelParamsMask::mode), KeyRole::COMMAND, 19, now);
    std::vector<bool> rectXOnly;
    std::vector<std::string> order;
    receivers.forEachDue(now, [&](const Receiver& r) {
        order.push_back(std::to_string(r.endpoint.port()));
        rectXOnly.push_back(r.mask.rectX && !r.mask.mode);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(rectXOnly, (std::vector<bool>{true, false}));

    // Commanding another object than it watches: both records, the commanded object's first.
    receivers.commanded(at(2), 1, 5, OstrelParamsMask(), KeyRole::COMMAND, 19, now);
    EXPECT_EQ(due(receivers, now), (std::vector<std::string>{"2/1/5", "1/1/0", "2/1/0"}));

    // Its time runs out as a subscriber's does; an unsubscribe of its stream ends it at once.
    EXPECT_TRUE(receivers.commanderLive(now));
    EXPECT_FALSE(receivers.commanderLive(now + kLifetime));
    receivers.unsubscribe(at(2), 1, 5, false);
    EXPECT_FALSE(receivers.commanderLive(now));
    EXPECT_EQ(due(receivers, now), (std::vector<std::string>{"1/1/0", "2/1/0"}));
}

TEST(Receivers, ChallengesToTheCommanderSpendWhatItSentAndAreSpaced) {
    const Clock::time_point now = Clock::now();
    const auto repeat = milliseconds(100);
    Receivers receivers(1, kLifetime);
    receivers.commanded(at(1), 1, 0, OstrelParamsMask(), KeyRole::COMMAND, 11, now);
    ASSERT_TRUE(receivers.commanderMayBeChallenged(8, now));
    receivers.challengedCommander(8, now, repeat);
    // 3 bytes left, and not before the repeat.
    EXPECT_FALSE(receivers.commanderMayBeChallenged(8, now + repeat));
    receivers.commanded(at(1), 1, 0, OstrelParamsMask(), KeyRole::COMMAND, 11, now + milliseconds(10));
    EXPECT_FALSE(receivers.commanderMayBeChallenged(8, now + milliseconds(50)));
    EXPECT_TRUE(receivers.commanderMayBeChallenged(8, now + repeat));
    // Another stream takes the commander's place with none of the old one's credit.
    receivers.commanded(at(2), 1, 0, OstrelParamsMask(), KeyRole::COMMAND, 5, now + milliseconds(20));
    EXPECT_FALSE(receivers.commanderMayBeChallenged(8, now + milliseconds(20)));
    receivers.commanded(at(2), 1, 0, OstrelParamsMask(), KeyRole::COMMAND, 5, now + milliseconds(20));
    EXPECT_TRUE(receivers.commanderMayBeChallenged(8, now + milliseconds(20)));
    EXPECT_EQ(receivers.commander().endpoint.port(), 2);
}

TEST(ServiceCounters, EachIndexCountsIntoItsOwnField) {
    // Bumping counter i i + 1 times must show i + 1 in exactly one field, a different one each.
    mq::remote::ServiceCounters counters;
    for (std::size_t i = 0; i < mq::remote::kCounterCount; ++i) {
        for (std::size_t n = 0; n <= i; ++n) counters.bump(static_cast<Counter>(i));
    }
    const mq::remote::RemoteControlCounters c = counters.snapshot();
    const uint64_t fields[] = {c.received,        c.commands,          c.paramChanges,   c.subscribes,     c.unsubscribes,
                               c.proofs,          c.challenged,        c.oversize,       c.malformed,      c.refused,
                               c.notAllowed,      c.badProofs,         c.rateLimited,    c.subscribersFull, c.unknownObjects,
                               c.unsignedDatagrams, c.badSignatures,   c.replayed,       c.stale,          c.receiveErrors,
                               c.recordsSent,     c.recordsSkipped,    c.challengesSent, c.refusalsSent,   c.sendErrors};
    ASSERT_EQ(sizeof fields / sizeof fields[0], mq::remote::kCounterCount);
    std::set<uint64_t> seen(std::begin(fields), std::end(fields));
    EXPECT_EQ(seen.size(), mq::remote::kCounterCount);
    EXPECT_EQ(c.received, 1u);
    EXPECT_EQ(c.sendErrors, mq::remote::kCounterCount);
    EXPECT_EQ(counters.get(Counter::UNKNOWN_OBJECTS), 15u);
    // handled() adds up the datagrams' fates: commands to stale, 17 of them.
    uint64_t fates = 0;
    for (Counter f = Counter::COMMANDS; f <= Counter::STALE; f = static_cast<Counter>(static_cast<std::size_t>(f) + 1))
        fates += counters.get(f);
    EXPECT_EQ(c.handled(), fates);
}

}  // namespace
