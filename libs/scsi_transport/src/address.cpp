// LBA and MSF: 75 frames a second, 60 seconds a minute, LBA 0 at 00:02:00.
#include <cstdint>

#include "scsi_transport/scsi_transport.h"

namespace {

constexpr int FRAMES_PER_SECOND = 75;
constexpr int FRAMES_PER_MINUTE = 60 * FRAMES_PER_SECOND;
constexpr int LEAD_IN_FRAMES = 150;

Msf splitFrames(int* minute, int* second, int* frame, int frames) {
    *minute = frames / FRAMES_PER_MINUTE;
    *second = (frames / FRAMES_PER_SECOND) % 60;
    *frame = frames % FRAMES_PER_SECOND;
    return Msf{static_cast<std::uint8_t>(*minute), static_cast<std::uint8_t>(*second),
               static_cast<std::uint8_t>(*frame)};
}

}  // namespace

int msfToLBA(int minute, int second, int frame) {
    // Wraps like the 32-bit arithmetic of the drive's own conversion.
    auto frames = static_cast<std::uint32_t>(minute) * FRAMES_PER_MINUTE +
                  static_cast<std::uint32_t>(second) * FRAMES_PER_SECOND + static_cast<std::uint32_t>(frame) -
                  LEAD_IN_FRAMES;
    return static_cast<int>(frames);
}

Msf lbaToMSF(int* minute, int* second, int* frame, int lba) {
    return splitFrames(minute, second, frame,
                       static_cast<int>(static_cast<std::uint32_t>(lba) + LEAD_IN_FRAMES));
}

Msf lbaToMSFNoOffset(int* minute, int* second, int* frame, int frames) {
    return splitFrames(minute, second, frame, frames);
}

Msf be32LBAToMSF(int* minute, int* second, int* frame, const std::uint8_t* bytes) {
    return lbaToMSF(minute, second, frame, readBE32(bytes));
}

int readBE32(const std::uint8_t* bytes) {
    std::uint32_t value = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                          std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
    return static_cast<int>(value);
}
