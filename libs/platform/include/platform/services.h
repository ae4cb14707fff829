// What the platform layer lends to a library it loads.
//
// On Windows a manager library signals events through the system's own
// functions. On POSIX the loader hands a loaded library the process's events
// and clock through its optional "PlatformBind" export, so that a manager's
// late completions follow the same (possibly virtual) clock as the waits of
// the program that loaded it.
#pragma once

#include <cstdint>

#include "platform/win32.h"

extern "C" {

struct PlatformServices {
    std::uint32_t size;  // sizeof(PlatformServices)
    BOOL (*setEvent)(HANDLE event);
    std::uint64_t (*startTimer)(DWORD ms, void (*fn)(void*), void* context);
    bool (*cancelTimer)(std::uint64_t id);
    std::uint64_t (*nowMs)();  // the clock's milliseconds (platform::nowMs)
};

using PlatformBindFn = void (*)(const PlatformServices* services);
}
