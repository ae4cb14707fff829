// VDRIVE_TRACE: one line per command, appended to the file the variable names:
//   <drive> <CDB bytes in hex> len=<data length> dir=<in|out|none> status=<hex>[ sense=<key>/<ASC>/<ASCQ>]
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine.h"
#include "images/image_file.h"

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

std::string hexByte(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xFu], digits[value & 0xFu]};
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
    std::string line = request.origin != nullptr ? request.origin : "";
    // Appended piece by piece: a text literal joined to a temporary string
    // trips some compilers' overlap analysis.
    for (std::size_t i = 0; request.cdb != nullptr && i < request.cdbLength; ++i) {
        line.append(" ").append(hexByte(request.cdb[i]));
    }
    line.append(" len=").append(std::to_string(request.dataLength));
    line.append(" dir=").append(directionName(request.direction));
    line.append(" status=").append(hexByte(reply.status));
    if (reply.status != STATUS_GOOD) {
        line.append(" sense=").append(hexByte(reply.sense[2]));
        line.append("/").append(hexByte(reply.sense[12]));
        line.append("/").append(hexByte(reply.sense[13]));
    }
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
