// START STOP UNIT, PREVENT ALLOW MEDIUM REMOVAL and MECHANISM STATUS: the
// tray, its lock, the spindle and the power condition, as a host drives them.
#include "commands.h"
#include "disc/address.h"
#include "mode_pages.h"

namespace virtual_drive {

namespace {

// START STOP UNIT byte 4, bits 7-4: the power conditions the drive takes.
constexpr std::uint8_t START_VALID = 0x0;
constexpr std::uint8_t ACTIVE = 0x1;
constexpr std::uint8_t IDLE = 0x2;
constexpr std::uint8_t STANDBY = 0x3;
constexpr std::uint8_t LU_CONTROL = 0x7;  // back to the drive's own timers
constexpr std::uint8_t FORCE_IDLE_0 = 0xA;
constexpr std::uint8_t FORCE_STANDBY_0 = 0xB;

void setPower(DriveState& state, PowerStatus status) {
    Power& p = state.mechanism.power;
    if (p.status != status) {
        p.status = status;
        state.mechanism.events.powerChanged = true;
    }
}

Sense powerCondition(DriveState& state, std::uint8_t condition) {
    switch (condition) {
    case ACTIVE:
    case LU_CONTROL:
        setPower(state, PowerStatus::active);
        return SENSE_GOOD;
    case IDLE:
    case FORCE_IDLE_0:
        setPower(state, PowerStatus::idle);
        return SENSE_GOOD;
    case STANDBY:
    case FORCE_STANDBY_0:
        setPower(state, PowerStatus::standby);
        return SENSE_GOOD;
    default:
        return INVALID_FIELD;
    }
}

// Mechanism states of MECHANISM STATUS byte 1, bits 7-5.
constexpr std::uint8_t MECHANISM_IDLE = 0;
constexpr std::uint8_t MECHANISM_PLAYING = 1;

}  // namespace

void openTray(DriveState& state) {
    Mechanism& m = state.mechanism;
    if (m.tray.open) {
        return;
    }
    if (m.tray.mediumPresent()) {
        m.events.post(MediaEvent::mediaRemoval);
    }
    m.tray.open = true;
    m.play.status = AudioStatus::none;
    m.events.unitAttention = false;
}

void closeTray(DriveState& state) {
    Mechanism& m = state.mechanism;
    if (!m.tray.open) {
        return;
    }
    m.tray.open = false;
    if (m.tray.hasDisc) {
        m.events.post(MediaEvent::newMedia);
        m.events.unitAttention = true;
        state.head = 0;
    }
}

// Byte 4: power condition (bits 7-4), LoEj (bit 1), Start (bit 0). With a
// power condition, LoEj and Start are ignored. LoEj with Start loads the
// disc (closes the tray), LoEj alone ejects it unless a host prevents its
// removal; Start alone spins the disc up (active) or down (standby).
Sense startStopUnit(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    const std::uint8_t condition = cdb[4] >> 4;
    if (condition != START_VALID) {
        return powerCondition(ctx.state, condition);
    }
    const bool loadEject = (cdb[4] & 0x02) != 0;
    const bool start = (cdb[4] & 0x01) != 0;
    if (!loadEject) {
        setPower(ctx.state, start ? PowerStatus::active : PowerStatus::standby);
        return SENSE_GOOD;
    }
    if (start) {
        closeTray(ctx.state);
        return SENSE_GOOD;
    }
    if (ctx.state.mechanism.tray.locked()) {
        return MEDIUM_REMOVAL_PREVENTED;
    }
    openTray(ctx.state);
    return SENSE_GOOD;
}

// Byte 4 bit 0: prevent; bit 1: persistent prevent. Each is set or cleared
// as asked; the tray stays locked while either is set.
Sense preventAllowMediumRemoval(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    Tray& tray = ctx.state.mechanism.tray;
    const bool prevent = (cdb[4] & 0x01) != 0;
    if ((cdb[4] & 0x02) != 0) {
        tray.persistent = prevent;
    } else {
        tray.prevent = prevent;
    }
    return SENSE_GOOD;
}

// An 8-byte header and no slot tables (the drive is no changer): the
// mechanism state (playing while an audio play runs), the door open bit,
// the current LBA (the head, or the play's position).
Sense mechanismStatus(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    advancePlay(ctx);
    const Mechanism& m = ctx.state.mechanism;
    std::vector<std::uint8_t> data(8, 0);
    const std::uint8_t state = m.play.status == AudioStatus::playing ? MECHANISM_PLAYING : MECHANISM_IDLE;
    data[1] = static_cast<std::uint8_t>(state << 5 | (m.tray.open ? 0x10 : 0));
    data[2] = static_cast<std::uint8_t>(ctx.state.head >> 16);
    data[3] = static_cast<std::uint8_t>(ctx.state.head >> 8);
    data[4] = static_cast<std::uint8_t>(ctx.state.head);
    out.limit(cdb.be16(8));
    out.answer(data);
    return SENSE_GOOD;
}

// Page 1Ah's timers (in 100 ms) bring an unused drive to idle, then to
// standby; an access to the medium makes it active again.
void usePower(DriveContext& ctx, bool mediumAccess) {
    Power& p = ctx.state.mechanism.power;
    const auto& page = ctx.state.pages.powerCondition;
    const std::uint64_t unused = ctx.nowMs > p.lastAccessMs ? ctx.nowMs - p.lastAccessMs : 0;
    const bool idleTimer = (page[3] & 0x02) != 0;
    const bool standbyTimer = (page[3] & 0x01) != 0;
    if (standbyTimer && unused >= 100ull * mmc::be32(&page[8]) && p.status != PowerStatus::standby) {
        setPower(ctx.state, PowerStatus::standby);
    } else if (idleTimer && unused >= 100ull * mmc::be32(&page[4]) && p.status == PowerStatus::active) {
        setPower(ctx.state, PowerStatus::idle);
    }
    if (mediumAccess) {
        p.status = PowerStatus::active;  // the drive's own spin-up: no event
        p.lastAccessMs = ctx.nowMs;
    }
}

}  // namespace virtual_drive
