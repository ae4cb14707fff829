// The bytes of one sector as the drive reads them off the disc: the 2352
// bytes of the main channel and the 96 of the sub-channel, read from the
// image where it stores them and synthesized where it does not.
#pragma once

#include <cstdint>

#include "disc.h"
#include "mmc/sector.h"
#include "subchannel.h"

namespace virtual_drive {

using mmc::RAW_SECTOR;
using mmc::SUBCHANNEL;
using mmc::USER_DATA;
// A CD+G sector as a cue sheet stores it: the audio, then the raw
// interleaved sub-channel whose R-W bits carry the graphics.
constexpr std::uint32_t CDG_SECTOR = RAW_SECTOR + SUBCHANNEL;

// What a sector holds, as READ CD's expected sector types name it.
enum class SectorKind : std::uint8_t { audio, mode1, mode2Formless, mode2Form1, mode2Form2 };

// The main channel of lba into out (2352 bytes). EDC and ECC of a sector the
// image stores without them are computed only when withEdcEcc is set.
// False when the image file cannot be read.
bool readMainChannel(const Disc& disc, std::int32_t lba, std::uint8_t* out, SectorKind& kind, bool withEdcEcc);

// The raw interleaved P-W of lba into out (96 bytes): as recorded where the
// image has a sub-channel file, else P and Q synthesized and R-W zero.
bool readRawSubchannel(const Disc& disc, std::int32_t lba, std::uint8_t* out);

// The Q frame of lba: as recorded, or synthesized.
bool readQ(const Disc& disc, std::int32_t lba, QFrame& q);

// Sync, header and, for Mode 2, subheader of a synthesized sector.
void writeSyncAndHeader(std::uint8_t* sector, std::int32_t lba, std::uint8_t mode);

// P and Q alone (R-W zero) into the raw interleaved form.
void interleavePQ(std::uint8_t p, const QFrame& q, std::uint8_t* raw);

}  // namespace virtual_drive
