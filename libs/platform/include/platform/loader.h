// Test seam of the loader: modules served from inside the process.
//
// LoadLibraryA looks here first, so a test can put a scripted manager behind
// the name "WNASPI32.DLL", or make the name unloadable, without files on disk.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace platform {

struct ModuleExport {
    const char* name;
    FARPROC proc;
};

// Registers an in-process module under fileName (compared case-insensitively).
// With count 0 the name is registered as missing: loading it fails.
void registerModule(const char* fileName, const ModuleExport* exports, std::size_t count);

}  // namespace platform
