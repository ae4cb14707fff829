// Positions on a CD: a logical block address (LBA) and the time of the same
// sector as minute, second and frame (MSF), 75 frames a second, 60 seconds a
// minute, LBA 0 at 00:02:00.
#pragma once

#include <cstdint>

namespace mmc {

constexpr std::int32_t FRAMES_PER_SECOND = 75;
constexpr std::int32_t FRAMES_PER_MINUTE = 60 * FRAMES_PER_SECOND;
constexpr std::int32_t LBA_OFFSET = 150;  // LBA 0 is 00:02:00

// Minute, second and frame, one byte each, as CDBs and answers carry them.
struct Msf {
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t frame = 0;
};

// A frame count split into minute, second and frame, the minute whole.
struct FrameTime {
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t frame = 0;
};

constexpr FrameTime splitFrames(std::int32_t frames) {
    return FrameTime{frames / FRAMES_PER_MINUTE, frames / FRAMES_PER_SECOND % 60, frames % FRAMES_PER_SECOND};
}

// A frame count (no offset) as minute, second, frame; a negative count is
// 00:00:00 and the minute keeps its low 8 bits.
constexpr Msf msfOfFrames(std::int32_t frames) {
    const FrameTime t = splitFrames(frames < 0 ? 0 : frames);
    return Msf{static_cast<std::uint8_t>(t.minute), static_cast<std::uint8_t>(t.second),
               static_cast<std::uint8_t>(t.frame)};
}

// The absolute time of an LBA (LBA + 150).
constexpr Msf msfOfLba(std::int32_t lba) { return msfOfFrames(lba + LBA_OFFSET); }

// The frames of a time (no offset), in 32-bit arithmetic that wraps as a
// drive's does.
constexpr std::int32_t framesOfMsf(std::int32_t minute, std::int32_t second, std::int32_t frame) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(minute) * FRAMES_PER_MINUTE +
                                     static_cast<std::uint32_t>(second) * FRAMES_PER_SECOND +
                                     static_cast<std::uint32_t>(frame));
}

// The LBA of an absolute time (00:02:00 is LBA 0).
constexpr std::int32_t lbaOfMsf(std::int32_t minute, std::int32_t second, std::int32_t frame) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(framesOfMsf(minute, second, frame)) -
                                     static_cast<std::uint32_t>(LBA_OFFSET));
}

// Two decimal digits in one byte, as the Q sub-channel and the sector
// headers carry times and numbers.
constexpr std::uint8_t toBcd(std::uint8_t value) {
    return static_cast<std::uint8_t>(value / 10 % 10 * 16 + value % 10);
}

constexpr std::uint8_t fromBcd(std::uint8_t value) {
    return static_cast<std::uint8_t>((value >> 4) * 10 + (value & 0x0F));
}

}  // namespace mmc
