// CD-TEXT packs (18 bytes: pack type, track number, sequence number, block
// and character position, 12 text bytes, CRC) built from the texts of a
// disc and its tracks: block 0, ISO 8859-1, English, and the three size
// information packs (8Fh) at the end.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "disc.h"

namespace virtual_drive {

// Pack types 80h to 85h: title, performer, songwriter, composer, arranger,
// message.
constexpr std::size_t CD_TEXT_KINDS = 6;
using CdTexts = std::array<std::string, CD_TEXT_KINDS>;

// texts[0] is the disc's, texts[i] those of track firstTrack + i - 1.
// False when the packs would not fit in one block (256 packs).
bool buildCdText(const std::vector<CdTexts>& texts, int firstTrack, std::vector<CdTextPack>& packs);

}  // namespace virtual_drive
