// libFuzzer target: the drive file parser (image = disc.iso or disc.cue; faults, identity, answers).
// The input is written as x.drive in the fixture folder and opened as a drive;
// a drive that opens is sent the reading commands of the programs.
#include <cstddef>
#include <cstdint>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::openAndRead(fuzz::writeFile("x.drive", data, size));
    return 0;
}
