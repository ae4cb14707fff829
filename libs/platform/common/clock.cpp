// One clock for Sleep, timed waits and timers, real or virtual.
//
// Virtual time is a discrete-event clock: it stands still until a thread
// sleeps or waits, then jumps, running on the way every timer that falls due.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "clock_internal.h"
#include "platform/clock.h"
#include "seams.h"

namespace platform {
namespace {

enum class TimerState { pending, running, cancelled };

struct Timer {
    std::uint64_t due;  // virtual time only
    TimerFn fn;
    void* context;
    TimerState state;
    bool real;  // run by a thread of its own on the real clock, never by the virtual one
};

struct Clock {
    std::mutex mutex;
    std::condition_variable timerDone;
    std::atomic<bool> virtualMode{false};  // read without the lock by nowUs in real time
    std::string logPath;
    std::uint64_t virtualNow = 0;
    std::map<std::uint64_t, Timer> timers;
    std::uint64_t nextId = 1;

    Clock() {
        if (const char* path = std::getenv("VIRTUAL_TIME")) {
            virtualMode = true;
            logPath = path;
        }
    }
};

// Never destroyed: timer threads may outlive static destruction.
Clock& clock() {
    static Clock* instance = new Clock;
    return *instance;
}

auto realNow() { return std::chrono::steady_clock::now(); }
const auto realStart = realNow();

// The log is a regular file or none yet: anything else (a FIFO, which would
// hold the first pause until a reader came, a folder, a device) is refused
// by name once, and the pauses are kept in memory only.
bool logWritable(Clock& c) {
    std::error_code ec;
    const auto type = std::filesystem::status(c.logPath, ec).type();
    if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found) return true;
    std::fprintf(stderr, "-ERR: VIRTUAL_TIME: %s: not a regular file, no pause logged there\a\n", c.logPath.c_str());
    c.logPath.clear();
    return false;
}

void record(Clock& c, std::string line) {
    if (!c.logPath.empty() && logWritable(c)) {
        if (std::FILE* file = std::fopen(c.logPath.c_str(), "ab")) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
    if (const detail::Seams* s = detail::seams()) s->pauseTaken(line);
}

// Moves virtual time towards target, running the timers that fall due on the
// way, until target is reached or stop() holds. Called with the lock held.
template <typename Stop>
bool advance(Clock& c, std::unique_lock<std::mutex>& lock, std::uint64_t target, Stop stop) {
    for (;;) {
        if (stop()) return true;
        // A timer started on the real clock stays with its own thread even
        // when the clock has turned virtual since (a test's switch): that
        // thread runs it or drops it, so it is never run twice.
        auto next = c.timers.end();
        for (auto it = c.timers.begin(); it != c.timers.end(); ++it) {
            if (!it->second.real && (next == c.timers.end() || it->second.due < next->second.due)) next = it;
        }
        if (next == c.timers.end() || next->second.due > target) break;
        c.virtualNow = std::max(c.virtualNow, next->second.due);
        Timer timer = next->second;
        c.timers.erase(next);
        lock.unlock();
        timer.fn(timer.context);
        lock.lock();
    }
    if (target != UINT64_MAX) c.virtualNow = std::max(c.virtualNow, target);
    return stop();
}

void runRealTimer(std::uint64_t id, DWORD ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Clock& c = clock();
    std::unique_lock lock(c.mutex);
    auto it = c.timers.find(id);
    if (it == c.timers.end()) return;
    if (it->second.state == TimerState::cancelled) {
        c.timers.erase(it);
        return;
    }
    it->second.state = TimerState::running;
    Timer timer = it->second;
    lock.unlock();
    timer.fn(timer.context);
    lock.lock();
    c.timers.erase(id);
    c.timerDone.notify_all();
}

// Holds the caller for ms on the clock in force; in virtual time the pause
// is logged as "<word> <ms>".
void pause(DWORD milliseconds, const char* word) {
    Clock& c = clock();
    std::unique_lock lock(c.mutex);
    if (!c.virtualMode) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    advance(c, lock, c.virtualNow + milliseconds, [] { return false; });
    record(c, std::string(word) + " " + std::to_string(milliseconds));
}

}  // namespace

std::uint64_t nowMs() { return nowUs() / 1000; }

std::uint64_t nowUs() {
    Clock& c = clock();
    const auto real = [] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(realNow() - realStart).count());
    };
    // Real time needs no lock: every command reads the clock.
    if (!c.virtualMode.load(std::memory_order_acquire)) return real();
    std::lock_guard lock(c.mutex);
    if (c.virtualMode) return c.virtualNow * 1000;
    return real();
}

std::uint64_t startTimer(DWORD ms, TimerFn fn, void* context) {
    Clock& c = clock();
    std::lock_guard lock(c.mutex);
    std::uint64_t id = c.nextId++;
    c.timers[id] = Timer{c.virtualNow + ms, fn, context, TimerState::pending, !c.virtualMode};
    if (!c.virtualMode) std::thread(runRealTimer, id, ms).detach();
    return id;
}

bool cancelTimer(std::uint64_t id) {
    Clock& c = clock();
    std::unique_lock lock(c.mutex);
    auto it = c.timers.find(id);
    if (it == c.timers.end()) return false;
    if (!it->second.real) {
        c.timers.erase(it);
        return true;
    }
    if (it->second.state == TimerState::pending) {
        it->second.state = TimerState::cancelled;
        return true;
    }
    c.timerDone.wait(lock, [&] { return c.timers.count(id) == 0; });
    return false;
}

namespace detail {

void restartClock(bool virtualTime, const std::string& logPath) {
    Clock& c = clock();
    std::lock_guard lock(c.mutex);
    c.virtualMode = virtualTime;
    if (virtualTime) {
        c.logPath = logPath;
        c.virtualNow = 0;
    }
}

DWORD waitOnClock(const Waitable& waitable, DWORD milliseconds) {
    Clock& c = clock();
    std::unique_lock lock(c.mutex);
    if (!c.virtualMode) {
        lock.unlock();
        return waitable.waitRealTime(waitable.object, milliseconds);
    }
    const std::uint64_t start = c.virtualNow;
    const std::uint64_t deadline = milliseconds == INFINITE ? UINT64_MAX : start + milliseconds;
    if (advance(c, lock, deadline, [&] { return waitable.consumeSignal(waitable.object); })) {
        if (c.virtualNow > start) {
            record(c, "wait " + std::to_string(milliseconds) + " signalled after " +
                          std::to_string(c.virtualNow - start));
        }
        return WAIT_OBJECT_0;
    }
    if (milliseconds == INFINITE) {
        // Nothing on the clock can signal it; only another thread can.
        lock.unlock();
        return waitable.waitRealTime(waitable.object, INFINITE);
    }
    record(c, "wait " + std::to_string(milliseconds) + " timeout");
    return WAIT_TIMEOUT;
}

void sleepOnClock(DWORD milliseconds) { pause(milliseconds, "sleep"); }

void driveBusy(DWORD milliseconds) { pause(milliseconds, "busy"); }

namespace {
thread_local bool deviceTimeNoted = false;
thread_local std::uint32_t deviceTime = 0;
}  // namespace

void noteDeviceTime(std::uint32_t microseconds) {
    deviceTimeNoted = true;
    deviceTime = microseconds;
}

bool takeDeviceTime(std::uint32_t& microseconds) {
    if (!deviceTimeNoted) return false;
    deviceTimeNoted = false;
    microseconds = deviceTime;
    return true;
}

}  // namespace detail
}  // namespace platform
