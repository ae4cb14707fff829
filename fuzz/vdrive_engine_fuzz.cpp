// libFuzzer target: the command engine of the virtual drive on fixed small
// discs (an .iso, and a cue sheet with a data and an audio track), with
// fuzzed CDBs, allocation lengths and directions. Every answer is checked:
// nothing written past the allocation length, nothing written for a command
// without data in.
//
// Input: one byte choosing the disc (bit 0), then commands one after the
// other on the same drive, each 1 byte of direction (low 2 bits: none, in,
// out), 3 bytes of allocation length (big-endian, at most 256 KiB), 1 byte of
// CDB length (1 to 16) and that many CDB bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drive_fixture.h"

namespace {

constexpr std::uint32_t LENGTH_LIMIT = 256 * 1024;
constexpr std::size_t CDB_LIMIT = 16;

virtual_drive::Direction directionOf(std::uint8_t byte) {
    switch (byte & 3) {
        case 1:
            return virtual_drive::Direction::in;
        case 2:
            return virtual_drive::Direction::out;
        default:
            return virtual_drive::Direction::none;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string error;
    const std::string path = fuzz::folder() + ((data[0] & 1) != 0 ? "/disc.cue" : "/disc.iso");
    auto drive = virtual_drive::openDrive(path, error);
    if (!drive) __builtin_trap();  // the fixed discs always open
    std::size_t at = 1;
    while (size - at >= 5) {
        const virtual_drive::Direction direction = directionOf(data[at]);
        std::uint32_t length = static_cast<std::uint32_t>(data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]);
        length %= LENGTH_LIMIT + 1;
        const std::size_t cdbLength = 1 + data[at + 4] % CDB_LIMIT;
        at += 5;
        if (size - at < cdbLength) break;
        std::uint8_t cdb[CDB_LIMIT] = {};
        for (std::size_t i = 0; i < cdbLength; ++i) cdb[i] = data[at + i];
        at += cdbLength;
        fuzz::runChecked(*drive, cdb, cdbLength, length, direction);
    }
    return 0;
}
