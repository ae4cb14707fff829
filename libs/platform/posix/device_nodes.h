// Device nodes of the pass-through road, opened as each kind needs.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::detail {

struct NodeDescriptor {
    int fd = -1;        // -1 with errno set when the node cannot be opened
    bool kept = false;  // owned by the process: never closed by the caller
};

// A block device node (sr, the CD-ROM driver) is opened once and kept open
// for the rest of the process: every open of it makes the driver check the
// medium, and every last close lets the tray go, which cost as much as the
// kit's own command. Its SG_IO maps the caller's receive area afresh for
// every command, so a kept descriptor never shows an earlier command's bytes.
// Any other node (sg) is opened anew for each command: sg hands a short
// answer back with its descriptor's reserve buffer behind it (libata reports
// no residue), so a kept descriptor would show an earlier command's bytes;
// opening sg sends nothing to the drive.
NodeDescriptor openNode(const std::string& path, const struct stat& info);

}  // namespace platform::detail
