// Sleep, the timed wait and the loader on Windows, over the kit's one clock.
#include <windows.h>

#include <cstring>

#include "clock_internal.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "platform/windows_calls.h"

// This file is the one that calls the system's own functions of these names.
#undef Sleep
#undef WaitForSingleObject
#undef LoadLibraryA

namespace platform::windows {
namespace {

bool consumeSignal(void* handle) { return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

DWORD waitRealTime(void* handle, DWORD milliseconds) { return ::WaitForSingleObject(handle, milliseconds); }

BOOL setEventService(HANDLE event) { return ::SetEvent(event); }

const PlatformServices services = {sizeof(PlatformServices), setEventService, startTimer, cancelTimer, nowMs};

}  // namespace

void sleep(DWORD milliseconds) { detail::sleepOnClock(milliseconds); }

DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return detail::waitOnClock(detail::Waitable{consumeSignal, waitRealTime, handle}, milliseconds);
}

HMODULE loadLibrary(LPCSTR fileName) {
    HMODULE module = ::LoadLibraryA(fileName);
    if (module == nullptr) return nullptr;
    if (FARPROC bind = ::GetProcAddress(module, "PlatformBind")) {
        PlatformBindFn bindFn = nullptr;
        std::memcpy(&bindFn, &bind, sizeof bindFn);
        bindFn(&services);
    }
    return module;
}

}  // namespace platform::windows
