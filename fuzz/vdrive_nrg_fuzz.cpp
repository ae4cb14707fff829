// libFuzzer target: the Nero NRG reader (footer, chunk chain, cue points, DAO and ETN tables) and the disc it lays out.
// The input is written as x.nrg in the fixture folder and opened as a drive;
// a drive that opens is sent the reading commands of the programs.
#include <cstddef>
#include <cstdint>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::openAndRead(fuzz::writeFile("x.nrg", data, size));
    return 0;
}
