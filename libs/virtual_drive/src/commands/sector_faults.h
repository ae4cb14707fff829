// What a drive file's faults of sectors do to a raw read (READ CD): C2 error
// pointers and the bytes they flag, unstable sectors, the read offset of
// audio, and sub-channel desync. READ(10) and READ(12) return user data as
// the drive's error correction restores it, untouched by these.
#pragma once

#include <cstdint>

#include "disc/disc.h"
#include "drive_settings.h"
#include "drive_state.h"

namespace virtual_drive {

constexpr std::uint32_t C2_POINTER_BYTES = 294;   // one bit for each of the 2352 bytes
constexpr std::int32_t SAMPLES_PER_SECTOR = 588;  // 16-bit stereo

// The audio of lba as a drive with a read offset of offset samples delivers
// it: the disc's audio from sample 588 x lba - offset on, silence where that
// falls outside the audio of the disc. False when the image cannot be read.
bool shiftAudio(const Disc& disc, std::int32_t offset, std::int32_t lba, std::uint8_t* raw);

// Damages the bytes of a C2 sector (every 8th byte from byte lba mod 8, each
// inverted) and sets their bits in pointers (294 bytes, most significant bit
// first), or an unstable sector on a bad read (16 bytes that differ from read
// to read), counting the read. Other sectors are left as they are.
void applySectorFaults(const DriveSettings& settings, DriveState& state, std::int32_t lba, std::uint8_t* raw,
                       std::uint8_t* pointers);

// The sector whose sub-channel is read with lba: lba + k in a desync range.
std::int32_t subchannelSource(const DriveSettings& settings, const Disc& disc, std::int32_t lba);

}  // namespace virtual_drive
