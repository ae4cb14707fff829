// Files a program writes in bulk.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// Asks the file system to set aside room for bytes more of an output file
// about to be written from its start, its length unchanged: the writes then
// fill blocks already found, and closing the file starts no flush of its own
// (as a file cut to nothing and written again would on Linux). Nothing else
// changes: a file that stops short of bytes keeps the length written, and
// where the room cannot be had (a device, a pipe, a full disk, another
// system) the writes go on as they would have and report as they would have.
void reserveOutput(std::FILE* file, std::uint64_t bytes);

}  // namespace platform
