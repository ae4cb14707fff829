// SET CD SPEED and REZERO UNIT: settings of the mechanism, never of the disc.
#include <algorithm>

#include "commands.h"
#include "disc/address.h"

namespace virtual_drive {

namespace {

constexpr std::uint16_t FASTEST = 0xFFFF;
constexpr std::uint16_t SINGLE_SPEED = 176;  // 1x: 75 sectors of 2352 bytes a second, in kB/s

}  // namespace

// Byte 1 bits 1-0: rotational control (00b CLV, 01b pure CAV); bytes 2-3
// the read speed in kB/s, FFFFh the fastest; bytes 4-5 the write speed,
// which a drive that does not write ignores. The speed is clamped to what
// the drive can do: from single speed to its fastest.
Sense setCdSpeed(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    if ((cdb[1] & 0x03u) > 1) {
        return INVALID_FIELD;
    }
    const auto asked = static_cast<std::uint16_t>(cdb.be16(2));
    const std::uint16_t fastest = ctx.settings.readSpeed;
    ctx.state.readSpeed = asked == FASTEST ? fastest : std::clamp<std::uint16_t>(asked, SINGLE_SPEED, fastest);
    return SENSE_GOOD;
}

// The head goes back to LBA 0.
Sense rezeroUnit(DriveContext& ctx, const Cdb&, DataArea&) {
    moveHead(ctx, 0);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
