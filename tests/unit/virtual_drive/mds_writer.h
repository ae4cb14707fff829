// MDS descriptors (version 1.3) written from the format's published layout,
// for the tests and image_craft: the 58h-byte header, a 18h-byte block per
// session, per session the 50h-byte data blocks of points A0, A1, A2 and of
// each track (little-endian; ADR in the high nibble of the ADR/control
// byte; MSF not BCD), an index block per track (sectors of index 0 and of
// index 1) and its filename blocks and names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mds_writer {

using Bytes = std::vector<std::uint8_t>;

struct Track {
    int number = 1;
    std::uint8_t mode = 0xAA;  // A9h audio, AAh Mode 1, ABh Mode 2, ACh Form 1, ADh Form 2
    bool sub = false;          // 96 bytes of raw P-W after each sector
    std::uint8_t control = 4;
    std::uint16_t sectorSize = 2048;  // stored, the sub-channel included
    std::int32_t start = 0;           // index 1
    std::uint32_t pregap = 0;         // sectors of index 0
    std::uint32_t length = 0;         // of index 1 on
    std::uint64_t offset = 0;         // in the data
    std::vector<std::string> names{"*.mdf"};
    bool wideNames = false;  // 16-bit characters
};

struct Session {
    std::int32_t leadOut = 0;
    std::uint8_t discType = 0;  // A0's second byte
    std::vector<Track> tracks;
};

// medium: 0 CD-ROM, 1 CD-R, 2 CD-RW (10h, 12h: DVD).
Bytes descriptor(const std::vector<Session>& sessions, std::uint16_t medium = 0);

}  // namespace mds_writer
