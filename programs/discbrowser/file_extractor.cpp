// The file extractor: a raw copy of size bytes from consecutive sectors into
// a file, with a progress line before each sector.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "discbrowser/discbrowser.h"
#include "lba.h"
#include "report.h"

namespace {

// The output file's buffer: 512 sectors (1 MiB) a write.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 512 * SECTOR_SIZE;

// Copies the sectors into the open file. 1 when every byte was written, -1
// when a sector cannot be read or a write fails (the copy stops there).
int copySectors(DeviceSpec device, std::FILE* file, const char* fileName, int startLBA, int size) {
    std::uint8_t sector[2 * SECTOR_SIZE];
    int remaining = size;
    int position = startLBA;
    while (remaining != 0) {
        report::bytesLeft(remaining);
        if (readSector(device, sector, position) != 1) {
            return -1;
        }
        position = lbaAfter(position, 1);
        const int chunk = std::min(remaining, SECTOR_SIZE);
        if (std::fwrite(sector, 1, static_cast<std::size_t>(chunk), file) != static_cast<std::size_t>(chunk)) {
            report::writeFailed(fileName);
            return -1;
        }
        remaining -= chunk;
    }
    if (std::fflush(file) != 0) {
        report::writeFailed(fileName);
        return -1;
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
    std::vector<char> buffer(OUTPUT_BUFFER_SIZE);  // outlives the file
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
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
