#include "handles.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace platform::detail {
namespace {

thread_local DWORD lastError = 0;

// Handle values count up in steps of four from 4, as the system's own do;
// 0 and the all-ones value are never handles.
constexpr std::uintptr_t HANDLE_STEP = 4;

// The open handles in the order they were made, which is the order of their
// values: found by a binary search, and opening and closing a handle again
// and again (a device for each command) reuses the table's room without
// allocating.
struct HandleTable {
    using Entry = std::pair<std::uintptr_t, std::shared_ptr<HandleObject>>;
    std::mutex mutex;
    std::vector<Entry> objects;
    std::uintptr_t last = 0;

    std::vector<Entry>::iterator find(HANDLE handle) {
        const auto value = reinterpret_cast<std::uintptr_t>(handle);
        auto it = std::lower_bound(objects.begin(), objects.end(), value,
                                   [](const Entry& entry, std::uintptr_t v) { return entry.first < v; });
        return it != objects.end() && it->first == value ? it : objects.end();
    }
};

// Never destroyed: a timer thread may signal an event during exit.
HandleTable& table() {
    static HandleTable* instance = new HandleTable;
    return *instance;
}

}  // namespace

HANDLE publish(std::shared_ptr<HandleObject> object) {
    if (!object) return nullptr;
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    const std::uintptr_t value = t.last + HANDLE_STEP;
    try {
        t.objects.emplace_back(value, std::move(object));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    t.last = value;
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> objectOf(HANDLE handle) {
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.find(handle);
    return it != t.objects.end() ? it->second : nullptr;
}

std::shared_ptr<Event> eventOf(HANDLE handle) {
    std::shared_ptr<HandleObject> object = objectOf(handle);
    if (!object || object->kind != HandleKind::event) return nullptr;
    return std::static_pointer_cast<Event>(std::move(object));
}

void setLastError(DWORD error) { lastError = error; }

}  // namespace platform::detail

namespace platform::posix {

BOOL CloseHandle(HANDLE handle) {
    using namespace platform::detail;
    std::shared_ptr<HandleObject> object;  // released after the table's lock
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.find(handle);
    if (it == t.objects.end()) return FALSE;
    object = std::move(it->second);
    t.objects.erase(it);
    return TRUE;
}

DWORD GetLastError() { return platform::detail::lastError; }

}  // namespace platform::posix
