// What a drive keeps between commands: the head, the current read speed, the
// mode pages the host changed, the time its reads take, how often each
// unstable sector was read, and its mechanism (tray, events, power, play).
// It lives as long as the drive (the process, or the server), and nothing in
// it reaches the disc.
#pragma once

#include <cstdint>
#include <map>

#include "mechanism.h"
#include "mode_pages.h"
#include "read_timing.h"

namespace virtual_drive {

struct DriveState {
    explicit DriveState(const DriveSettings& settings) : readSpeed(settings.readSpeed), pages(settings) {}

    std::int32_t head = 0;    // LBA under the optical head
    std::uint16_t readSpeed;  // kB/s, as SET CD SPEED left it
    ModePages pages;
    ReadTiming timing;
    std::uint64_t busyMicros = 0;              // what the command being run takes
    std::map<std::int32_t, unsigned> readsOf;  // unstable sectors: reads so far
    Mechanism mechanism;
};

}  // namespace virtual_drive
