/*
 * Maps opaque HANDLE values to the objects they point to, checks their kind, and keeps the last
 * error per thread.
 */
#include "handles.h"

namespace platform::detail {
namespace {
thread_local DWORD lastError = 0;
}

HandleObject* objectOf(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<HandleObject*>(handle);
}

Event* eventOf(HANDLE handle) {
    HandleObject* object = objectOf(handle);
    return object != nullptr && object->kind == HandleKind::event ? static_cast<Event*>(object) : nullptr;
}

void setLastError(DWORD error) { lastError = error; }

}  // namespace platform::detail

BOOL CloseHandle(HANDLE handle) {
    platform::detail::HandleObject* object = platform::detail::objectOf(handle);
    if (object == nullptr) return FALSE;
    // The virtual destructor frees the derived object; any other copy of the handle dangles from
    // here on.
    delete object;
    return TRUE;
}

DWORD GetLastError() { return platform::detail::lastError; }
