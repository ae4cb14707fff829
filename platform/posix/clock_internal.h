// The clock's side of waits and of the drive's own delays.
#pragma once

#include "handles.h"

namespace platform::detail {

// Waits for the event on the clock in force.
DWORD waitEvent(Event& event, DWORD milliseconds);

// A drive that answers late: the caller is held for ms on the clock in force
// (logged as "busy N" in virtual time).
void driveBusy(DWORD milliseconds);

}  // namespace platform::detail
