// libFuzzer target: the cdrdao TOC reader and the disc it lays out (files it may name: disc.iso, data.bin).
// The input is written as x.toc in the fixture folder and opened as a drive;
// a drive that opens is sent the reading commands of the programs.
#include <cstddef>
#include <cstdint>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::openAndRead(fuzz::writeFile("x.toc", data, size));
    return 0;
}
