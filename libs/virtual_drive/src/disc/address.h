// Positions on a CD: logical block addresses, minute/second/frame times and
// the BCD form the Q sub-channel and the sector headers carry them in (the
// arithmetic is mmc's), and the address fields of the drive's answers.
#pragma once

#include <cstdint>

#include "mmc/byte_order.h"
#include "mmc/msf.h"

namespace virtual_drive {

using mmc::FRAMES_PER_MINUTE;
using mmc::FRAMES_PER_SECOND;
using mmc::fromBcd;
using mmc::LBA_OFFSET;
using mmc::lbaOfMsf;
using mmc::Msf;
using mmc::msfOfFrames;
using mmc::msfOfLba;
using mmc::putBe16;
using mmc::putBe32;
using mmc::toBcd;

// The last lead-out start an image may have: every LBA of the disc, and its
// absolute frame number LBA + 150, must fit a signed 32-bit number.
constexpr std::int32_t LAST_LEAD_OUT = 0x7FFFFFFF - LBA_OFFSET;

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
