// libFuzzer target: the WAVE reader of cue sheets. The input is written as
// x.wav, named by a one-track sheet beside it (FILE "x.wav" WAVE), opened
// as a drive and read: the programs' reading commands, then every sector of
// the track's first 32 with READ CD.
#include <cstddef>
#include <cstdint>

#include "drive_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeFile("x.wav", data, size);
    fuzz::openAndReadAudio(fuzz::audioSheet("wave.cue", "x.wav", "WAVE"));
    return 0;
}
