// What a drive file's faults of sectors do to a read: C2 error pointers and
// the bytes they flag, unstable sectors, the read offset of audio, and
// sub-channel desync. READ(10) and READ(12) return user data as the drive's
// error correction restores it, as READ CD does; their reads of an unstable
// sector count as reads of it.
#pragma once

#include <array>
#include <cstdint>

#include "disc/disc.h"
#include "disc/sector.h"
#include "drive_settings.h"
#include "drive_state.h"

namespace virtual_drive {

constexpr std::int32_t SAMPLES_PER_SECTOR = 588;  // 16-bit stereo

// The audio of lba as a drive with a read offset of offset samples delivers
// it: the disc's audio from sample 588 x lba - offset on, silence where that
// falls outside the audio of the disc. False when the image cannot be read.
bool shiftAudio(const Disc& disc, std::int32_t offset, std::int32_t lba, std::uint8_t* raw);

// The C2 field of a sector as read: the block error byte, the pad byte and
// the 294 pointer bytes (most significant bit first: byte 0 of the sector).
using C2Field = std::array<std::uint8_t, C2_BLOCK_FIELD>;

// The faults of lba that a read shows, applied to its 2352 bytes of the
// given kind and its C2 field (all zero before): a C2 sector's pointers
// (those c2_bits gives, or a bit for every 8th byte from byte lba mod 8), and
// on a bad read of an unstable sector 16 bytes flagged that differ from read
// to read, counting the read. A sector may be both (a scratch). The bytes
// flagged come changed (c2_errors: inverted) in a sector without L-EC
// (audio, Mode 2 Form 2 and formless); a Mode 1 or Form 1 sector comes
// corrected, as READ(10) gives its user data, with only its pointers telling.
// The block error byte is the OR of the pointers unless c2_bits gives it
// (then an unstable sector's bad read adds its own).
void applySectorFaults(const DriveSettings& settings, DriveState& state, std::int32_t lba, SectorKind kind,
                       std::uint8_t* raw, C2Field& c2);

// The sector whose sub-channel is read with lba: lba + k in a desync range.
std::int32_t subchannelSource(const DriveSettings& settings, const Disc& disc, std::int32_t lba);

}  // namespace virtual_drive
