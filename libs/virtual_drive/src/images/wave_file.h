// RIFF/WAVE files of a cue sheet's WAVE lines: where the samples of the data
// chunk lie, once the fmt chunk has shown them to be CD audio (PCM, 16-bit,
// two channels, 44100 Hz), served as a .bin serves them (little-endian).
#pragma once

#include <cstdint>
#include <string>

#include "disc/data_source.h"

namespace virtual_drive {

struct WaveData {
    std::uint64_t start = 0;   // the data chunk's first byte in the file
    std::uint64_t length = 0;  // its bytes, up to the end of the file
};

// Walks the chunks of file (bounded by the file and by a chunk count); false
// with what is wrong in what: not RIFF/WAVE, a chunk that runs past the end,
// no fmt or data chunk, or a format other than CD audio (named as
// "8-bit mono 22050 Hz" or "format 3").
bool findWaveData(DataSource& file, WaveData& out, std::string& what);

// "8-bit mono 22050 Hz audio, not 16-bit stereo 44100 Hz": why audio of that
// format cannot be a CD track.
std::string notCdAudio(std::uint32_t bits, std::uint32_t channels, std::uint32_t rate);

}  // namespace virtual_drive
