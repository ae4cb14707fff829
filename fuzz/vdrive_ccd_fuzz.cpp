// libFuzzer target: the CloneCD control file parser (beside it x.img and x.sub).
// The input is written as x.ccd in the fixture folder and opened as a drive;
// a drive that opens is sent the reading commands of the programs.
#include <cstddef>
#include <cstdint>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::openAndRead(fuzz::writeFile("x.ccd", data, size));
    return 0;
}
