// Kernel objects behind the HANDLE values of the POSIX layer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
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

// Enters the object in the process's handle table and returns its handle,
// or null when memory is short. Handle values are never reused.
HANDLE publish(std::shared_ptr<HandleObject> object);

// The object behind a handle (of the given kind), or null once the handle is
// closed. The object lives while the caller holds it, so that another thread
// may signal an event that its owner is closing, or has closed, and never
// touch freed memory.
std::shared_ptr<HandleObject> objectOf(HANDLE handle);
std::shared_ptr<Event> eventOf(HANDLE handle);

// Takes the event's signal if it is set (an auto-reset event is cleared).
bool consumeSignal(Event& event);

// Waits on the event in real time; INFINITE waits for ever.
DWORD waitRealTime(Event& event, DWORD milliseconds);

void setLastError(DWORD error);

}  // namespace platform::detail
