// libFuzzer target: the CHD reader (header, metadata, hunk map, codecs, CD
// layout). The input is written as x.chd in the fixture folder and opened as
// a drive; a drive that opens is sent the reading commands of the programs,
// then every sector of its first 64 is read raw with its sub-channel, which
// decodes the hunks that hold them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeFile("x.chd", data, size);
    fuzz::openAndRead(path);
    std::string error;
    auto drive = virtual_drive::openDrive(path, error);
    if (!drive) {
        return 0;
    }
    for (std::uint8_t lba = 0; lba < 64; ++lba) {
        const std::uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, lba, 0, 0, 1, 0xF8, 0x01, 0};
        fuzz::runChecked(*drive, cdb, sizeof cdb, 2352 + 96, virtual_drive::Direction::in);
    }
    return 0;
}
