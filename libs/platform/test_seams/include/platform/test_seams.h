// Test seams of the platform: what a healthy machine never shows, or what a
// test puts in place of a device node or a library on disk. Linked by the
// tests and the benchmarks alone; the installed platform holds none of it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mmc/drive.h"
#include "platform/win32.h"

namespace platform {

// CreateFileA of path opens drive, ahead of any device node or file there.
void registerDevice(const std::string& path, std::shared_ptr<mmc::Drive> drive);
void clearRegisteredDevices();

struct ModuleExport {
    const char* name;
    FARPROC proc;
};

// LoadLibraryA of fileName (compared case-insensitively) gives a module
// served from inside the process, whose entries are exports. With count 0
// the name is registered as missing: loading it fails.
void registerModule(const char* fileName, const ModuleExport* exports, std::size_t count);

// The next count calls of CreateEventA fail (return null).
void failEventCreations(int count);

// Virtual time from 0, its pauses appended to the log at logPath when one is
// named and kept in memory for pauseLog; or real time again.
void useVirtualTime(const std::string& logPath = {});
void useRealTime();

// The pauses taken in virtual time since the last useVirtualTime.
std::vector<std::string> pauseLog();

}  // namespace platform
