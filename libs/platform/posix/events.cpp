// Events: real auto-reset (or manual-reset) events that any thread may signal.
#include <atomic>
#include <chrono>
#include <memory>
#include <new>

#include "clock_internal.h"
#include "handles.h"
#include "seams.h"

namespace platform::detail {

// Polls without blocking. Test and clear happen under one lock, so two threads polling an
// auto-reset event cannot both take one signal; a manual-reset event stays set until ResetEvent.
bool consumeSignal(Event& event) {
    std::lock_guard lock(event.mutex);
    if (!event.signalled) return false;
    if (!event.manualReset) event.signalled = false;
    return true;
}

DWORD waitRealTime(Event& event, DWORD milliseconds) {
    std::unique_lock lock(event.mutex);
    auto ready = [&] { return event.signalled; };
    // INFINITE is the largest DWORD, so as a plain count it would end after about 49.7 days; it
    // needs the wait without a deadline.
    if (milliseconds == INFINITE) {
        event.changed.wait(lock, ready);
    } else if (!event.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    // The lock is still held since the predicate saw the signal. SetEvent wakes every waiter, but
    // the first one here clears an auto-reset event and the others go back to waiting.
    if (!event.manualReset) event.signalled = false;
    return WAIT_OBJECT_0;
}

}  // namespace platform::detail

namespace platform::posix {

using platform::detail::Event;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    if (const auto* s = platform::detail::seams(); s != nullptr && s->failEventCreation()) {
        return nullptr;
    }
    std::shared_ptr<Event> event;
    try {
        event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return platform::detail::publish(std::move(event));
}

BOOL SetEvent(HANDLE handle) {
    std::shared_ptr<Event> event = platform::detail::eventOf(handle);
    if (event == nullptr) return FALSE;
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its test of the flag and its sleep.
        std::lock_guard lock(event->mutex);
        event->signalled = true;
    }
    event->changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    std::shared_ptr<Event> event = platform::detail::eventOf(handle);
    if (event == nullptr) return FALSE;
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    using namespace platform::detail;
    std::shared_ptr<Event> event = eventOf(handle);
    if (event == nullptr) return WAIT_FAILED;
    // The waitable carries a bare pointer; the local shared_ptr keeps the event alive until
    // waitOnClock returns, even if the handle is closed meanwhile.
    const Waitable waitable{[](void* object) { return consumeSignal(*static_cast<Event*>(object)); },
                            [](void* object, DWORD ms) { return waitRealTime(*static_cast<Event*>(object), ms); },
                            event.get()};
    return waitOnClock(waitable, milliseconds);
}

void Sleep(DWORD milliseconds) { platform::detail::sleepOnClock(milliseconds); }

}  // namespace platform::posix
