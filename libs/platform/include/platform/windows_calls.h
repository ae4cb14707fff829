// The Win32 calls that the kit routes through platform/windows.
#pragma once

#include <windows.h>

namespace platform::windows {

// Sleep on the kit's clock.
void sleep(DWORD milliseconds);

// WaitForSingleObject on the kit's clock: in virtual time a wait costs no
// wall-clock time, and the timers that fall due on the way run first.
DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds);

// LoadLibraryA; a library that exports "PlatformBind" receives the process's
// clock, so that its late completions follow the same clock as the waits.
HMODULE loadLibrary(LPCSTR fileName);

}  // namespace platform::windows
