// Nero NRG images written from the format's published layout, for the
// tests and image_craft: chunks (ID, 32-bit big-endian length, data), cue
// points (CUEX: LBA; CUES: MSF in BCD), DAOX/DAOI track tables and the
// footer ("NER5" + 64-bit chunk offset, or "NERO" + 32-bit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nrg_writer {

using Bytes = std::vector<std::uint8_t>;

void putBe(Bytes& out, std::uint64_t value, int bytes);
void appendChunk(Bytes& out, const char* id, const Bytes& data);
// control and ADR as the Q sub-channel's first byte (41h data, 01h audio).
void appendCue(Bytes& out, bool cuex, std::uint8_t controlAdr, int track, int index, std::int32_t lba);

struct DaoTrack {
    std::string isrc;  // 12 characters, or empty
    std::uint16_t sectorSize = 2048;
    std::uint8_t mode = 0;
    std::uint64_t index0 = 0;
    std::uint64_t index1 = 0;
    std::uint64_t end = 0;
};

// The data of a DAOX (wide: 64-bit offsets) or DAOI chunk.
Bytes daoChunk(bool wide, const std::string& mcn, int first, const std::vector<DaoTrack>& tracks);
// A SINF or MTYP chunk's data: one 32-bit number.
Bytes number(std::uint32_t value);
// END!, then the footer that points at chain.
void appendEnd(Bytes& out, bool v2, std::uint64_t chain);

}  // namespace nrg_writer
