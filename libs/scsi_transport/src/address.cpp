// LBA and MSF: 75 frames a second, 60 seconds a minute, LBA 0 at 00:02:00.
#include <cstdint>

#include "mmc/byte_order.h"
#include "mmc/msf.h"
#include "scsi_transport/scsi_transport.h"

namespace {

// The pointers must not be null: each is written and then read back for the Msf, which keeps only
// the low byte of each value.
Msf splitFrames(int* minute, int* second, int* frame, int frames) {
    const mmc::FrameTime t = mmc::splitFrames(frames);
    *minute = t.minute;
    *second = t.second;
    *frame = t.frame;
    return Msf{static_cast<std::uint8_t>(*minute), static_cast<std::uint8_t>(*second),
               static_cast<std::uint8_t>(*frame)};
}

}  // namespace

int msfToLBA(int minute, int second, int frame) {
    // Wraps like the 32-bit arithmetic of the drive's own conversion.
    return mmc::lbaOfMsf(minute, second, frame);
}

Msf lbaToMSF(int* minute, int* second, int* frame, int lba) {
    // Added as unsigned, so an LBA near the top of the int range wraps instead of overflowing; LBA
    // 16 becomes 166 frames, 00:02:16.
    return splitFrames(minute, second, frame, static_cast<int>(static_cast<std::uint32_t>(lba) + mmc::LBA_OFFSET));
}

Msf lbaToMSFNoOffset(int* minute, int* second, int* frame, int frames) {
    return splitFrames(minute, second, frame, frames);
}

Msf be32LBAToMSF(int* minute, int* second, int* frame, const std::uint8_t* bytes) {
    return lbaToMSF(minute, second, frame, readBE32(bytes));
}

// Bytes with the top bit set come out negative: FF FF FF FF gives -1, which be32LBAToMSF turns
// into 149 frames, 00:01:74.
int readBE32(const std::uint8_t* bytes) { return static_cast<int>(mmc::be32(bytes)); }
