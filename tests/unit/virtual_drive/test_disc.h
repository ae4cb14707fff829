// Helpers of the virtual drive's tests: images written into a fresh folder
// and a drive that runs one CDB into a buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "virtual_drive/virtual_drive.h"

namespace vdrive_test {

// A folder of its own under the system's temporary folder, removed at the end.
using TempFolder = cdkit_test::TempFolder;

// Byte k of sector lba's user data: a pattern that tells sectors apart.
std::uint8_t patternByte(std::int32_t lba, std::size_t k);
// sectors x 2048 bytes of the pattern.
std::vector<std::uint8_t> isoBytes(std::int32_t sectors);
// Appends sector s: 2048 bytes of s's pattern, or, of any other size, audio
// with s in every byte pair (s, 5Ah).
void appendPatternSector(std::vector<std::uint8_t>& out, std::size_t s, std::size_t size);

struct Result {
    virtual_drive::Reply reply;
    std::vector<std::uint8_t> data;  // the bytes transferred
    std::uint8_t key() const { return reply.sense[2]; }
    std::uint8_t asc() const { return reply.sense[12]; }
    std::uint8_t ascq() const { return reply.sense[13]; }
};

// Runs a CDB (padded to 12 bytes) with a receive area of length bytes.
Result run(virtual_drive::Drive& drive, std::initializer_list<int> cdb, std::uint32_t length = 4096);
Result run(virtual_drive::Drive& drive, const std::vector<std::uint8_t>& cdb, std::uint32_t length = 4096);
// The same at a time of the drive's clock (Request::clockMs).
Result runAt(virtual_drive::Drive& drive, std::uint64_t clockMs, const std::vector<std::uint8_t>& cdb,
             std::uint32_t length = 4096);

// Runs a CDB (padded to 12 bytes) that sends the bytes given to the drive.
Result runOut(virtual_drive::Drive& drive, const std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t> sent);

std::shared_ptr<virtual_drive::Drive> open(const std::string& path);

std::vector<std::uint8_t> readCdCdb(std::int32_t lba, std::uint32_t count, std::uint8_t byte9,
                                    std::uint8_t byte10 = 0, std::uint8_t expectedType = 0);

}  // namespace vdrive_test
