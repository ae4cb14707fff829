// GET EVENT STATUS NOTIFICATION (polled, media class) and PREVENT ALLOW
// MEDIUM REMOVAL: what a host sends on every open and close of the drive.
// The disc never changes and the tray never opens, so the media class has
// no event to report, only the medium's presence.
#include "commands.h"
#include "disc/address.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t MEDIA_CLASS = 4;
constexpr std::uint8_t SUPPORTED_CLASSES = 1u << MEDIA_CLASS;
constexpr std::uint8_t NO_EVENT_AVAILABLE = 0x80;  // NEA

}  // namespace

// CDB byte 1 bit 0: polled (the drive has no asynchronous notification);
// byte 4: the classes asked for; bytes 7-8: the allocation length.
Sense getEventStatusNotification(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    if ((cdb[1] & 0x01) == 0) {
        return INVALID_FIELD;
    }
    std::vector<std::uint8_t> data{0, 2, NO_EVENT_AVAILABLE, SUPPORTED_CLASSES};
    if ((cdb[4] & SUPPORTED_CLASSES) != 0) {
        // media event: no change; media status: present (bit 1), tray closed
        data = {0, 6, MEDIA_CLASS, SUPPORTED_CLASSES, 0x00, static_cast<std::uint8_t>(ctx.disc ? 0x02 : 0x00), 0, 0};
    }
    out.limit(cdb.be16(7));
    out.answer(data);
    return SENSE_GOOD;
}

// Byte 4 bits 1-0: prevent or allow. The tray is never opened by the drive,
// so either is accepted and nothing else changes.
Sense preventAllowMediumRemoval(DriveContext&, const Cdb&, DataArea&) { return SENSE_GOOD; }

}  // namespace virtual_drive
