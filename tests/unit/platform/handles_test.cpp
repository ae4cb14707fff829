// Handles of the POSIX layer: an event's handle dies with CloseHandle, but a
// thread that signals it late never reaches freed memory.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/win32.h"

namespace {

TEST(Handles, AClosedEventIsNoLongerReachable) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(SetEvent(event), TRUE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CloseHandle(event), TRUE);
    EXPECT_EQ(SetEvent(event), FALSE);
    EXPECT_EQ(ResetEvent(event), FALSE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(CloseHandle(event), FALSE);
}

TEST(Handles, HandleValuesAreNeverReused) {
    std::set<HANDLE> seen;
    for (int i = 0; i < 100; ++i) {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EXPECT_TRUE(seen.insert(event).second);
        CloseHandle(event);
    }
    EXPECT_EQ(seen.count(nullptr), 0u);
    EXPECT_EQ(seen.count(INVALID_HANDLE_VALUE), 0u);
}

// A signaller racing with the owner's CloseHandle: under AddressSanitizer any
// touch of a freed event would end the run.
TEST(Handles, SignallingWhileTheOwnerClosesIsSafe) {
    for (int i = 0; i < 200; ++i) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        std::thread signaller([event] {
            for (int n = 0; n < 20; ++n) SetEvent(event);
        });
        WaitForSingleObject(event, INFINITE);
        CloseHandle(event);
        signaller.join();
    }
}

// Handles closed out of the order they were made in: each closed one is
// gone, each open one still reaches its own event.
TEST(Handles, ClosingSomeHandlesLeavesTheOthersTheirObjects) {
    constexpr int COUNT = 9;
    HANDLE events[COUNT];
    for (int i = 0; i < COUNT; ++i) {
        events[i] = CreateEventA(nullptr, TRUE, i % 2 == 0 ? TRUE : FALSE, nullptr);
    }
    for (int i : {4, 0, 8, 6, 2}) {
        EXPECT_EQ(CloseHandle(events[i]), TRUE);
    }
    for (int i = 0; i < COUNT; ++i) {
        if (i % 2 == 0) {
            EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_FAILED) << i;
        } else {
            EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_TIMEOUT) << i;  // made unsignalled
            EXPECT_EQ(SetEvent(events[i]), TRUE) << i;
            EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_OBJECT_0) << i;
            EXPECT_EQ(CloseHandle(events[i]), TRUE) << i;
        }
    }
}

TEST(Handles, OnlyEventsAreWaitedOn) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    EXPECT_EQ(SetEvent(reinterpret_cast<HANDLE>(std::uintptr_t{12345})), FALSE);
}

}  // namespace
