// The platform's test seams: the tables behind registerDevice,
// registerModule and failEventCreations, and the pauses kept for pauseLog,
// put in front of the platform (seams.h) on first use.
#include "platform/test_seams.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <mutex>

#include "seams.h"

namespace platform {
namespace {

struct Module {
    std::vector<ModuleExport> exports;
};

// Module names compare as the loader compares them: ignoring the case of letters.
struct NameOrder {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

struct Tables {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<mmc::Drive>> devices;
    std::map<std::string, Module*, NameOrder> modules;  // null: registered as missing
    // Every module ever handed out stays valid, as a loaded library does.
    std::list<Module> served;
    std::atomic<int> eventFailures{0};
    std::vector<std::string> pauses;
};

// Never destroyed: a timer thread may log a pause during static destruction.
Tables& tables() {
    static Tables* instance = new Tables;
    return *instance;
}

std::shared_ptr<mmc::Drive> device(const std::string& path) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    const auto it = t.devices.find(path);
    return it != t.devices.end() ? it->second : nullptr;
}

bool loadModule(const char* fileName, HMODULE& module) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    const auto it = t.modules.find(fileName);
    if (it == t.modules.end()) return false;
    module = it->second;
    return true;
}

bool procAddress(HMODULE handle, const char* name, FARPROC& proc) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    for (const Module& module : t.served) {
        if (&module != handle) continue;
        const auto entry = std::find_if(module.exports.begin(), module.exports.end(),
                                        [&](const ModuleExport& e) { return std::strcmp(e.name, name) == 0; });
        proc = entry != module.exports.end() ? entry->proc : nullptr;
        return true;
    }
    return false;
}

bool failEventCreation() {
    std::atomic<int>& failures = tables().eventFailures;
    return failures.load() > 0 && failures.fetch_sub(1) > 0;
}

void pauseTaken(const std::string& line) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    t.pauses.push_back(line);
}

const detail::Seams SEAMS = {device, loadModule, procAddress, failEventCreation, pauseTaken};

Tables& inPlace() {
    detail::setSeams(&SEAMS);
    return tables();
}

}  // namespace

void registerDevice(const std::string& path, std::shared_ptr<mmc::Drive> drive) {
    Tables& t = inPlace();
    std::lock_guard lock(t.mutex);
    t.devices[path] = std::move(drive);
}

void clearRegisteredDevices() {
    Tables& t = inPlace();
    std::lock_guard lock(t.mutex);
    t.devices.clear();
}

void registerModule(const char* fileName, const ModuleExport* exports, std::size_t count) {
    Tables& t = inPlace();
    std::lock_guard lock(t.mutex);
    Module* module = nullptr;
    if (count > 0) module = &t.served.emplace_back(Module{std::vector<ModuleExport>(exports, exports + count)});
    t.modules[fileName] = module;
}

void failEventCreations(int count) { inPlace().eventFailures = count; }

void useVirtualTime(const std::string& logPath) {
    Tables& t = inPlace();
    {
        std::lock_guard lock(t.mutex);
        t.pauses.clear();
    }
    detail::restartClock(true, logPath);
}

void useRealTime() { detail::restartClock(false, {}); }

std::vector<std::string> pauseLog() {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    return t.pauses;
}

}  // namespace platform
