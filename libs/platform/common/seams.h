// Where the test seams (libs/platform/test_seams, linked by tests and
// benchmarks only, never installed) step in front of the platform: drives
// and modules served from inside the process, event creations that fail, and
// the pauses of virtual time kept in memory. A program puts none in place;
// the seams that a test puts there fill every entry.
#pragma once

#include <memory>
#include <string>

#include "mmc/drive.h"
#include "platform/win32.h"

namespace platform::detail {

struct Seams {
    // The drive put at path, or null.
    std::shared_ptr<mmc::Drive> (*device)(const std::string& path);
    // True when fileName names a module of the seams; module is then its
    // handle, or null for a name that is to fail loading.
    bool (*loadModule)(const char* fileName, HMODULE& module);
    // True when module is one of the seams'; proc is then the entry named.
    bool (*procAddress)(HMODULE module, const char* name, FARPROC& proc);
    // True when this event creation is to fail.
    bool (*failEventCreation)();
    // A pause taken in virtual time, as the log names it.
    void (*pauseTaken)(const std::string& line);
};

const Seams* seams();
void setSeams(const Seams* seams);

// Switches the clock: virtual time from 0 with its log at logPath (none when
// empty), or real time.
void restartClock(bool virtualTime, const std::string& logPath);

}  // namespace platform::detail
