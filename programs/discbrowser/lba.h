// Sector addresses are 32-bit two's complement numbers on the wire (READ CD
// sends them as such), so stepping past the largest one wraps as the drive
// would see it, without signed overflow.
#pragma once

#include <cstdint>

inline int lbaAfter(int lba, std::uint32_t count) {
    return static_cast<int>(static_cast<std::uint32_t>(lba) + count);
}

// The Primary Volume Descriptor's sector, counted from a volume's start LBA.
constexpr std::uint32_t PRIMARY_DESCRIPTOR = 16;
