// libFuzzer target: the FLAC reader of cue sheets, frame by frame against
// STREAMINFO. The input is written as x.flac, named by a one-track sheet
// beside it (FILE "x.flac" FLAC), opened as a drive and read: the programs'
// reading commands, then every sector of the track's first 32 with READ CD.
#include <cstddef>
#include <cstdint>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeFile("x.flac", data, size);
    fuzz::openAndReadAudio(fuzz::audioSheet("flac.cue", "x.flac", "FLAC"));
    return 0;
}
