// libFuzzer target: the MDS reader (header, session blocks, data blocks of
// A0-A2 and the tracks, index and filename blocks, names and their parts)
// and the disc it lays out. The input is written as data.mds in the fixture
// folder, so that its names may be disc.iso, data.bin, x.img, or "*.bin" for
// data.bin, and opened as a drive; a drive that opens is sent the reading
// commands of the programs.
#include <cstddef>
#include <cstdint>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::openAndRead(fuzz::writeFile("data.mds", data, size));
    return 0;
}
