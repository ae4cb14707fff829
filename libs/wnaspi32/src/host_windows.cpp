// The host's own adapters on Windows: those of the system's ASPI manager,
// or else the machine's CD-ROM drive letters (drive_letters.cpp).
//
// A user who has a manager installed in the system folder keeps its drives
// when this library stands beside the programs: it is loaded by its full
// path, and its adapters follow on our bus, numbered from 0 in its own order
// and skipping the numbers that virtual drives took. Requests to them go to
// it (forwardToHost in manager.cpp), and it completes them in the caller's
// block and signals the caller's event itself. Windows has shipped no such
// manager for a long time, and one that loads but reports no adapters (Wine's
// own reports none and answers every request as invalid) serves nothing: then this library
// serves the drive letters itself.
#include <windows.h>

#include <set>
#include <string>

#include "bus.h"

namespace wnaspi32 {
namespace {

// True when module is this library itself (it was put in the system folder).
bool isThisLibrary(HMODULE module) {
    HMODULE self = nullptr;
    const auto address = reinterpret_cast<LPCSTR>(&completesEveryRequestLater);
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            address, &self)) {
        return false;
    }
    return self == module;
}

std::string systemManagerPath() {
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return {};
    return std::string(folder, length) + "\\WNASPI32.DLL";
}

template <typename Fn>
Fn entry(HMODULE module, const char* name) {
    FARPROC proc = GetProcAddress(module, name);
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

bool completesEveryRequestLater() { return true; }

namespace {

// The system manager's adapters on the bus; false when none answers.
bool addSystemManager(Bus& bus) {
    const std::string path = systemManagerPath();
    if (path.empty()) return false;
    HMODULE system = LoadLibraryA(path.c_str());
    if (system == nullptr) return false;
    auto send = entry<SendASPI32CommandFn>(system, "SendASPI32Command");
    auto info = entry<GetASPI32SupportInfoFn>(system, "GetASPI32SupportInfo");
    if (isThisLibrary(system) || send == nullptr || info == nullptr) {
        FreeLibrary(system);
        return false;
    }
    const DWORD support = info();
    const BYTE status = static_cast<BYTE>(support >> 8);
    const int count = static_cast<BYTE>(support);
    if (status != SS_COMP || count == 0) return false;  // stays loaded: it may hold state of its own
    std::set<int> taken;
    for (const auto& device : bus.devices) taken.insert(device.first.first);
    int adapter = -1;
    for (int own = 0; own < count; ++own) {
        do ++adapter;
        while (taken.count(adapter) != 0);
        bus.hostAdapters[adapter] = static_cast<BYTE>(own);
    }
    bus.hostSend = send;
    return true;
}

}  // namespace

void addHostDevices(Bus& bus) {
    if (!addSystemManager(bus)) addDriveLetters(bus);
}

}  // namespace wnaspi32
