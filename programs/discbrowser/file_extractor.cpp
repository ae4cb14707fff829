// The file extractor: a raw copy of size bytes from consecutive sectors into
// a file, with a progress line before each sector.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "discbrowser/discbrowser.h"
#include "lba.h"
#include "platform/output_file.h"
#include "report.h"

namespace {

// The output file takes 512 sectors (1 MiB) a write, and the sectors are
// read straight into the block that is written: no copy between the drive's
// answer and the file.
constexpr std::size_t BLOCK_SECTORS = 512;
constexpr std::size_t BLOCK_BYTES = BLOCK_SECTORS * SECTOR_SIZE;

// Writes the first count bytes of the block; false when the file does not
// take them all.
bool writeBlock(std::FILE* file, const std::uint8_t* block, std::size_t count) {
    return count == 0 || std::fwrite(block, 1, count, file) == count;
}

// Copies the sectors into the open file. 1 when every byte was written, -1
// when a sector cannot be read (what was read before it is written) or a
// write fails (the copy stops there).
int copySectors(DeviceSpec device, std::FILE* file, const char* fileName, int startLBA, int size) {
    // A block and the sector read last, which may end the file in part.
    std::vector<std::uint8_t> block(BLOCK_BYTES + SECTOR_SIZE);
    std::size_t filled = 0;
    int remaining = size;
    int position = startLBA;
    while (remaining != 0) {
        report::bytesLeft(remaining);
        if (readSector(device, block.data() + filled, position) != 1) {
            writeBlock(file, block.data(), filled);
            return -1;
        }
        position = lbaAfter(position, 1);
        const int chunk = std::min(remaining, SECTOR_SIZE);
        filled += static_cast<std::size_t>(chunk);
        remaining -= chunk;
        if (filled >= BLOCK_BYTES || remaining == 0) {
            if (!writeBlock(file, block.data(), filled)) {
                report::writeFailed(fileName);
                return -1;
            }
            filled = 0;
        }
    }
    return 1;
}

}  // namespace

int extractFile(DeviceSpec device, const char* fileName, int startLBA, int size) {
    if (size < 0) {
        report::negativeSize();
        return -1;
    }
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        report::cannotCreate(fileName, std::strerror(errno));
        return -1;
    }
    if (size == 0) {
        std::fclose(file);
        return 0;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);  // written a block at a time
    platform::reserveOutput(file, static_cast<std::uint64_t>(size));
    int result = copySectors(device, file, fileName, startLBA, size);
    if (std::fclose(file) != 0 && result == 1) {
        report::writeFailed(fileName);
        result = -1;
    }
    if (result == 1) {
        report::extracted();
    }
    return result;
}
