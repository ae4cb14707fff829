/*
 * Builds recognisable disc contents and carries CDBs to a drive for the tests. The pattern bytes
 * follow from sector number and offset alone, so a test can recompute what a read must return. The
 * run overloads all end in runAt, which fills one Request and returns the reply with the bytes
 * received, while runOut does the same for data sent to the drive. A refused command comes back as
 * a Result to examine, but open throws when there is no drive.
 */
#include "test_disc.h"

#include <atomic>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vdrive_test {

// Sector 1 starts at 07h and sector 300 at 34h (2100 mod 256). As 7 is odd, 256 sectors in a row
// all start differently; sectors 256 apart look the same.
std::uint8_t patternByte(std::int32_t lba, std::size_t k) {
    return static_cast<std::uint8_t>((static_cast<std::size_t>(lba) * 7 + k) & 0xFF);
}

void appendPatternSector(std::vector<std::uint8_t>& out, std::size_t s, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) {
        out.push_back(size == 2048 ? patternByte(static_cast<std::int32_t>(s), k)
                                   : static_cast<std::uint8_t>(k % 2 == 0 ? s : 0x5A));
    }
}

std::vector<std::uint8_t> isoBytes(std::int32_t sectors) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(sectors) * 2048);
    for (std::int32_t lba = 0; lba < sectors; ++lba) {
        for (std::size_t k = 0; k < 2048; ++k) {
            out[static_cast<std::size_t>(lba) * 2048 + k] = patternByte(lba, k);
        }
    }
    return out;
}

Result run(virtual_drive::Drive& drive, const std::vector<std::uint8_t>& cdb, std::uint32_t length) {
    return runAt(drive, 0, cdb, length);
}

Result runAt(virtual_drive::Drive& drive, std::uint64_t clockMs, const std::vector<std::uint8_t>& cdb,
             std::uint32_t length) {
    std::vector<std::uint8_t> padded = cdb;
    padded.resize(std::max<std::size_t>(12, cdb.size()), 0);
    Result r;
    // EEh marks what the drive has not written, so a transfer count larger than the bytes really
    // filled shows up in a comparison.
    r.data.assign(length, 0xEE);
    virtual_drive::Request request;
    request.cdb = padded.data();
    request.cdbLength = padded.size();
    request.data = r.data.data();
    request.dataLength = length;
    request.direction = virtual_drive::Direction::in;
    request.origin = "test";
    request.clockMs = clockMs;
    r.reply = drive.execute(request);
    r.data.resize(r.reply.transferred);
    return r;
}

Result run(virtual_drive::Drive& drive, std::initializer_list<int> cdb, std::uint32_t length) {
    std::vector<std::uint8_t> bytes;
    for (int b : cdb) {
        bytes.push_back(static_cast<std::uint8_t>(b));
    }
    return run(drive, bytes, length);
}

Result runOut(virtual_drive::Drive& drive, const std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t> sent) {
    std::vector<std::uint8_t> padded = cdb;
    padded.resize(std::max<std::size_t>(12, cdb.size()), 0);
    virtual_drive::Request request;
    request.cdb = padded.data();
    request.cdbLength = padded.size();
    request.data = sent.data();
    request.dataLength = static_cast<std::uint32_t>(sent.size());
    // With nothing to send the command goes out as one without a data phase.
    request.direction = sent.empty() ? virtual_drive::Direction::none : virtual_drive::Direction::out;
    request.origin = "test";
    Result r;
    r.reply = drive.execute(request);
    return r;
}

std::shared_ptr<virtual_drive::Drive> open(const std::string& path) {
    std::string error;
    auto drive = virtual_drive::openDrive(path, error);
    if (!drive) {
        throw std::runtime_error(error);
    }
    return drive;
}

// LBA 300 (12Ch) becomes 00 00 01 2C in bytes 2 to 5, and a negative LBA goes out in two's
// complement. The count keeps its low 24 bits.
std::vector<std::uint8_t> readCdCdb(std::int32_t lba, std::uint32_t count, std::uint8_t byte9, std::uint8_t byte10,
                                    std::uint8_t expectedType) {
    const auto u = static_cast<std::uint32_t>(lba);
    return {0xBE,
            static_cast<std::uint8_t>(expectedType << 2),
            static_cast<std::uint8_t>(u >> 24),
            static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u),
            static_cast<std::uint8_t>(count >> 16),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count),
            byte9,
            byte10,
            0};
}

}  // namespace vdrive_test
