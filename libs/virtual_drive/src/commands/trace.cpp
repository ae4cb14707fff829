// VDRIVE_TRACE: one line per command, appended to the file the variable names:
//   <drive> <CDB bytes in hex> len=<data length> dir=<in|out|none> status=<hex>[ sense=<key>/<ASC>/<ASCQ>]
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine.h"
#include "images/image_file.h"
#include "mmc/trace_line.h"

namespace virtual_drive {

namespace {

const char* directionName(Direction d) {
    switch (d) {
    case Direction::in:
        return "in";
    case Direction::out:
        return "out";
    case Direction::none:
        break;
    }
    return "none";
}

// The trace is appended to a regular file, or one it creates. Anything else
// (a FIFO, which would hold the command until a reader came, a folder, a
// device) is refused by name, once for each path the variable names.
bool traceAccepted(const std::string& path) {
    static std::mutex mutex;
    static std::string refused;
    std::string error;
    if (isWritableLog(path, error)) {
        return true;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (refused != path) {
        refused = path;
        std::fprintf(stderr, "-ERR: VDRIVE_TRACE: %s; no command traced there\n", error.c_str());
    }
    return false;
}

}  // namespace

void traceCommand(const Request& request, const Reply& reply) {
    const char* path = std::getenv("VDRIVE_TRACE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::string line = mmc::traceCommand(request.origin, request.cdb, request.cdbLength, request.dataLength,
                                         directionName(request.direction));
    line += reply.hostError ? std::string(" host error") : mmc::traceStatus(reply.status, reply.sense.data());
    line += "\n";
    if (!traceAccepted(path)) {
        return;
    }
    if (std::FILE* f = std::fopen(path, "ab")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
}

}  // namespace virtual_drive
