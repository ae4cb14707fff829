// Positions on a CD: logical block addresses, minute/second/frame times and
// the BCD form the Q sub-channel and the sector headers carry them in.
#pragma once

#include <cstdint>

namespace virtual_drive {

constexpr std::int32_t FRAMES_PER_SECOND = 75;
constexpr std::int32_t FRAMES_PER_MINUTE = 60 * FRAMES_PER_SECOND;
constexpr std::int32_t LBA_OFFSET = 150;  // LBA 0 is 00:02:00
// The last lead-out start an image may have: every LBA of the disc, and its
// absolute frame number LBA + 150, must fit a signed 32-bit number.
constexpr std::int32_t LAST_LEAD_OUT = 0x7FFFFFFF - LBA_OFFSET;

struct Msf {
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t frame = 0;
};

// A frame count (no offset) as minute, second, frame; the minute keeps its low 8 bits.
constexpr Msf msfOfFrames(std::int32_t frames) {
    const std::int32_t f = frames < 0 ? 0 : frames;
    return Msf{static_cast<std::uint8_t>(f / FRAMES_PER_MINUTE),
               static_cast<std::uint8_t>(f / FRAMES_PER_SECOND % 60),
               static_cast<std::uint8_t>(f % FRAMES_PER_SECOND)};
}

// The absolute time of an LBA (LBA + 150).
constexpr Msf msfOfLba(std::int32_t lba) { return msfOfFrames(lba + LBA_OFFSET); }

constexpr std::int32_t lbaOfMsf(std::int32_t minute, std::int32_t second, std::int32_t frame) {
    return minute * FRAMES_PER_MINUTE + second * FRAMES_PER_SECOND + frame - LBA_OFFSET;
}

constexpr std::uint8_t toBcd(std::uint8_t value) {
    return static_cast<std::uint8_t>(value / 10 % 10 * 16 + value % 10);
}

inline void putBe16(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

inline void putBe24(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 16);
    putBe16(out + 1, value);
}

inline void putBe32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    putBe24(out + 1, value);
}

inline std::uint32_t be16(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) << 8 | in[1];
}

inline std::uint32_t be24(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) << 16 | be16(in + 1);
}

inline std::uint32_t be32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) << 24 | be24(in + 1);
}

// A time as an address field of 4 bytes: 00 M S F.
inline void putMsf(std::uint8_t* out, const Msf& t) {
    out[0] = 0;
    out[1] = t.minute;
    out[2] = t.second;
    out[3] = t.frame;
}

// An address field of 4 bytes: the LBA big-endian, or 00 M S F with msf set.
inline void putAddress(std::uint8_t* out, std::int32_t lba, bool msf) {
    if (msf) {
        putMsf(out, msfOfLba(lba));
    } else {
        putBe32(out, static_cast<std::uint32_t>(lba));
    }
}

}  // namespace virtual_drive
