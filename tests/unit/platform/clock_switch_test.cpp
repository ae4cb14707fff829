// A timer started on the real clock belongs to its own thread: when a test
// turns the clock virtual before the timer is due, the virtual clock passes
// its due time without running it, and the thread runs it once (or drops it,
// if it was cancelled).
#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/test_seams.h"
#include "platform/win32.h"

namespace {

std::atomic<int> runs{0};

void countRun(void* event) {
    ++runs;
    SetEvent(static_cast<HANDLE>(event));
}

class ClockSwitch : public ::testing::Test {
protected:
    // Each test starts on the real clock, its virtual time back at 0.
    void SetUp() override {
        runs = 0;
        platform::useVirtualTime();
        platform::useRealTime();
    }
    void TearDown() override { platform::useRealTime(); }
};

TEST_F(ClockSwitch, ARealTimerRunsOnceByItsOwnThreadAfterTheClockTurnsVirtual) {
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    platform::startTimer(20, countRun, done);
    platform::useVirtualTime();
    Sleep(3600000);  // virtual: past the timer's due time at once
    EXPECT_EQ(runs, 0);
    platform::useRealTime();
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(runs, 1);
    CloseHandle(done);
}

TEST_F(ClockSwitch, ACancelledRealTimerIsNotRunByTheVirtualClock) {
    const std::uint64_t id = platform::startTimer(20, countRun, nullptr);
    EXPECT_TRUE(platform::cancelTimer(id));
    platform::useVirtualTime();
    Sleep(3600000);
    EXPECT_EQ(runs, 0);
}

}  // namespace
