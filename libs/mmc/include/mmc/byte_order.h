// Multi-byte fields of CDBs, drive answers and disc structures. MMC numbers
// are big-endian (most significant byte first); ISO 9660 and RIFF/WAVE also
// store little-endian ones.
#pragma once

#include <cstdint>

namespace mmc {

constexpr std::uint32_t be16(const std::uint8_t* in) { return static_cast<std::uint32_t>(in[0]) << 8 | in[1]; }

constexpr std::uint32_t be24(const std::uint8_t* in) { return static_cast<std::uint32_t>(in[0]) << 16 | be16(in + 1); }

constexpr std::uint32_t be32(const std::uint8_t* in) { return static_cast<std::uint32_t>(in[0]) << 24 | be24(in + 1); }

constexpr std::uint32_t le16(const std::uint8_t* in) { return static_cast<std::uint32_t>(in[1]) << 8 | in[0]; }

constexpr std::uint32_t le32(const std::uint8_t* in) { return le16(in + 2) << 16 | le16(in); }

constexpr void putLe32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

constexpr void putBe16(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

constexpr void putBe24(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 16);
    putBe16(out + 1, value);
}

constexpr void putBe32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    putBe24(out + 1, value);
}

}  // namespace mmc
