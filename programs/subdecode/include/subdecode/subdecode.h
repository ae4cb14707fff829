// subdecode: prints each 96-byte record of a raw P-W subchannel dump as its
// eight channels P to W, twelve bytes each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mmc/sector.h"

namespace subdecode {

constexpr std::size_t RECORD_SIZE = mmc::SUBCHANNEL;
constexpr std::size_t CHANNEL_COUNT = 8;
constexpr std::size_t CHANNEL_SIZE = 12;

inline constexpr const char* SUBCHANNEL_FILE = "sector.sub";

// Channel c (0 = P ... 7 = W) holds bit 7 - c of the record's bytes, eight to a
// byte, the first in the most significant bit.
using Channels = std::array<std::array<std::uint8_t, CHANNEL_SIZE>, CHANNEL_COUNT>;

Channels deinterleave(const std::uint8_t* record);

// Eight lines "PACK%4d(%c):" and twelve "%02X " groups.
void printRecord(const Channels& channels, int counter, std::FILE* out);

// The exit status when the file cannot be opened (said on err).
constexpr int FILE_UNREADABLE = -1;

// Prints every whole record of the file at path. Returns the exit status: the
// bytes left after the last whole record (0 to 95), or FILE_UNREADABLE.
int run(const char* path, std::FILE* out, std::FILE* err);

}  // namespace subdecode
