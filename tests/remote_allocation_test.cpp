// The processing thread's side of the remote control allocates nothing: frameProcessed(), called
// after every frame, is counted here by a replaced global operator new while a subscriber is
// being served and the service thread keeps taking the signals.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "facade/Orvalis.h"
#include "ostrel/OstrelParams.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteControlService.h"

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(RemoteControlAllocation, FrameProcessedAllocatesNothingOnTheCallingThread) {
    mq::ostrel::Orvalis tracker;
    mq::remote::RemoteControlService service(tracker);
    std::string error;
    ASSERT_TRUE(service.start(error)) << error;
    mq::remote::RemoteClient watcher;
    ASSERT_TRUE(watcher.open({"127.0.0.1", service.port()}, error)) << error;
    ASSERT_TRUE(watcher.subscribe(nullptr, error)) << error;
    // The watcher reads, and so answers the service's challenge, until it is a subscriber.
    mq::ostrel::OstrelParams ignored;
    while (service.counters().subscribes == 0) watcher.receiveRecord(ignored, std::chrono::milliseconds(1), error);

    // The counter itself sees an allocation on this thread.
    counting = true;
    int* volatile probe = new int(1);
    counting = false;
    delete probe;
    ASSERT_EQ(allocations, 1);
    allocations = 0;

    counting = true;
    for (int i = 0; i < 2000; ++i) {
        service.frameProcessed();
        // Now and then the service thread catches up, so that the next call signals again.
        if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    counting = false;
    EXPECT_EQ(allocations, 0);

    mq::ostrel::OstrelParams record;
    EXPECT_EQ(watcher.receiveRecord(record, std::chrono::seconds(10), error), mq::remote::ReceiveStatus::RECORD)
        << error;
    EXPECT_GT(service.counters().recordsSent, 1u) << "the signals reached the service thread";
}

}  // namespace
