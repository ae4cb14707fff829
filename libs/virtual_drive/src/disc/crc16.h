// CRC-16 CCITT (polynomial 1021h, most significant bit first), a byte at a
// time through one table made at compile time. The Q sub-channel's CRC
// (initial 0, inverted) and a CHD's hunk and map CRCs (initial FFFFh) run on
// it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace virtual_drive {

inline constexpr std::array<std::uint16_t, 256> CRC16_CCITT_TABLE = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1;
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

// crc carried on over the count bytes at data.
constexpr std::uint16_t crc16Ccitt(std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc << 8 ^ CRC16_CCITT_TABLE[(crc >> 8 ^ data[i]) & 0xFFu]);
    }
    return crc;
}

}  // namespace virtual_drive
