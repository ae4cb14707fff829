// Kernel objects behind the HANDLE values of the POSIX layer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/win32.h"

namespace platform::detail {

enum class HandleKind : std::uint32_t { event = 0x45564e54u, device = 0x44455643u };

struct HandleObject {
    explicit HandleObject(HandleKind k) : kind(k) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    HandleKind kind;
};

struct Event final : HandleObject {
    Event(bool manual, bool initial) : HandleObject(HandleKind::event), manualReset(manual), signalled(initial) {}
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset;
    bool signalled;
};

// The object behind a handle of the given kind, or null.
HandleObject* objectOf(HANDLE handle);
Event* eventOf(HANDLE handle);

// Takes the event's signal if it is set (an auto-reset event is cleared).
bool consumeSignal(Event& event);

// Waits on the event in real time; INFINITE waits for ever.
DWORD waitRealTime(Event& event, DWORD milliseconds);

void setLastError(DWORD error);

}  // namespace platform::detail
