// The clock's side of waits and of the drive's own delays.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace platform::detail {

// What the clock needs of an object it waits on: take its signal when it is
// set (an auto-reset event is cleared), and wait for it in real time.
struct Waitable {
    bool (*consumeSignal)(void* object);
    DWORD (*waitRealTime)(void* object, DWORD milliseconds);
    void* object;
};

// Waits for the object on the clock in force.
DWORD waitOnClock(const Waitable& waitable, DWORD milliseconds);

// Sleep on the clock in force (logged as "sleep N" in virtual time).
void sleepOnClock(DWORD milliseconds);

// A drive that answers late: the caller is held for ms on the clock in force
// (logged as "busy N" in virtual time).
void driveBusy(DWORD milliseconds);

// The time a device reports for the command just run on this thread (SG_IO's
// duration), noted by the device layer and taken once by the pass-through
// request, which otherwise measures the call on the clock in force.
void noteDeviceTime(std::uint32_t microseconds);
bool takeDeviceTime(std::uint32_t& microseconds);

}  // namespace platform::detail
