// The hunk map of a CHD: where each hunk of the logical data lies in the
// file and how it is stored. Version 5 stores it compressed (a Huffman code
// of the hunks' kinds, then their lengths, offsets and CRC-16s, the whole
// checked by a CRC-16) or, without compressors, as one hunk number each;
// versions 3 and 4 as 16-byte entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace virtual_drive {

enum class HunkKind : std::uint8_t {
    codec,     // compressed by the header's codec number `codec`
    stored,    // hunkBytes as they are, at offset
    zeros,     // not stored: zeros (an uncompressed map's 0)
    copy,      // the same as the earlier hunk numbered offset
    parent,    // in the parent CHD, which the drive does not read
    repeated,  // versions 3 and 4: the 8 bytes of offset repeated
};

struct Hunk {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t crc = 0;  // CRC-16 (version 5) or CRC-32 (3, 4) of the hunk's bytes
    HunkKind kind = HunkKind::zeros;
    std::uint8_t codec = 0;
    bool checked = false;  // crc is to be checked
};

// The CRC-16 of version 5 maps and hunks: polynomial 1021h, initial FFFFh,
// not reflected.
std::uint16_t chdCrc16(const std::uint8_t* data, std::size_t length);

struct MapShape {
    std::uint32_t hunkCount = 0;
    std::uint32_t hunkBytes = 0;
    std::uint32_t unitBytes = 0;
    std::uint64_t fileSize = 0;
};

// A version 5 compressed map: header (16 bytes) and bits. Returns an error,
// or empty with hunks filled; every stored hunk lies within the file and
// every copy names an earlier hunk.
std::string decodeCompressedMap(const std::vector<std::uint8_t>& map, const MapShape& shape, std::vector<Hunk>& hunks);

// A version 5 map without compression: a 32-bit hunk number a hunk.
std::string decodePlainMap(const std::vector<std::uint8_t>& map, const MapShape& shape, std::vector<Hunk>& hunks);

// A version 3 or 4 map: 16 bytes a hunk.
std::string decodeV34Map(const std::vector<std::uint8_t>& map, const MapShape& shape, std::vector<Hunk>& hunks);

// Whether each hunk lies within the file and copies name earlier hunks;
// the first that does not, named.
std::string checkHunks(const std::vector<Hunk>& hunks, const MapShape& shape);

}  // namespace virtual_drive
