// One clock behind Sleep, the timed wait and the manager's late completions.
//
// Real time by default. Virtual time when the environment names a log in
// VIRTUAL_TIME (or a test switches to it, platform/test_seams.h): pauses then
// cost no wall-clock time, and each one is appended to the log as a line
// ("sleep 500", "wait 900 timeout", "wait 900 signalled after 120") so that
// tests can count them and check their length.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace platform {

// Milliseconds on the clock in force (virtual: since the switch to it).
std::uint64_t nowMs();
// Microseconds on the same clock (virtual time moves in whole milliseconds).
std::uint64_t nowUs();

// Runs fn(context) once, ms milliseconds from now: on a thread of its own in
// real time, on the waiting thread when virtual time reaches it. Returns an id
// for cancelTimer.
using TimerFn = void (*)(void* context);
std::uint64_t startTimer(DWORD ms, TimerFn fn, void* context);

// Stops a timer that has not fired; true when it will never run. When it is
// running on another thread, waits until it has finished and returns false.
bool cancelTimer(std::uint64_t id);

}  // namespace platform
