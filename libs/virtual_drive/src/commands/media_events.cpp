// GET EVENT STATUS NOTIFICATION, polled: what a host sends on every open and
// close of the drive, and what it polls to learn of a new disc. The drive
// has the classes it claims: operational change (the Morphing feature),
// power management (the Power Management feature), media, and device busy
// (the Core feature's DBE).
#include <array>

#include "commands.h"
#include "disc/address.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t OPERATIONAL_CHANGE = 1;
constexpr std::uint8_t POWER_MANAGEMENT = 2;
constexpr std::uint8_t MEDIA = 4;
constexpr std::uint8_t DEVICE_BUSY = 6;
constexpr std::uint8_t SUPPORTED_CLASSES =
    1u << OPERATIONAL_CHANGE | 1u << POWER_MANAGEMENT | 1u << MEDIA | 1u << DEVICE_BUSY;
constexpr std::uint8_t NO_EVENT_AVAILABLE = 0x80;  // NEA
constexpr std::uint8_t POWER_CHANGE_SUCCESSFUL = 1;

bool hasEvent(const Mechanism& m, std::uint8_t cls) {
    return (cls == MEDIA && !m.events.media.empty()) || (cls == POWER_MANAGEMENT && m.events.powerChanged);
}

// The 4-byte descriptor of a class, its event (if any) consumed.
std::array<std::uint8_t, 4> descriptor(Mechanism& m, std::uint8_t cls) {
    std::array<std::uint8_t, 4> d{};
    if (cls == MEDIA) {
        if (!m.events.media.empty()) {
            d[0] = static_cast<std::uint8_t>(m.events.media.front());
            m.events.media.pop_front();
        }
        d[1] = static_cast<std::uint8_t>((m.tray.mediumPresent() ? 0x02 : 0) | (m.tray.open ? 0x01 : 0));
    } else if (cls == POWER_MANAGEMENT) {
        d[0] = m.events.powerChanged ? POWER_CHANGE_SUCCESSFUL : 0;
        m.events.powerChanged = false;
        d[1] = static_cast<std::uint8_t>(m.power.status);
    }
    // Operational change and device busy: no change, the drive available.
    return d;
}

}  // namespace

// CDB byte 1 bit 0: polled (the drive has no asynchronous notification);
// byte 4: the classes asked for; bytes 7-8: the allocation length. The
// lowest class asked for that has an event reports it (and the event is
// gone); without one, the lowest class asked for reports no change. Classes
// the drive does not have alone: the header with NEA set.
Sense getEventStatusNotification(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    if ((cdb[1] & 0x01) == 0) {
        return INVALID_FIELD;
    }
    Mechanism& m = ctx.state.mechanism;
    const std::uint8_t asked = cdb[4] & SUPPORTED_CLASSES;
    std::vector<std::uint8_t> data{0, 2, NO_EVENT_AVAILABLE, SUPPORTED_CLASSES};
    if (asked != 0) {
        std::uint8_t cls = 0;
        while ((asked & (1u << cls)) == 0) {
            ++cls;
        }
        for (std::uint8_t c = cls; c < 8; ++c) {
            if ((asked & (1u << c)) != 0 && hasEvent(m, c)) {
                cls = c;
                break;
            }
        }
        const auto d = descriptor(m, cls);
        data = {0, 6, cls, SUPPORTED_CLASSES, d[0], d[1], d[2], d[3]};
    }
    out.limit(cdb.be16(7));
    out.answer(data);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
