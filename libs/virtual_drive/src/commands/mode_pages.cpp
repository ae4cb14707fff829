#include "mode_pages.h"

#include <algorithm>

#include "disc/address.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t ERROR_RECOVERY = 0x01;
constexpr std::uint8_t AUDIO_CONTROL = 0x0E;
constexpr std::uint8_t POWER_CONDITION = 0x1A;
constexpr std::uint8_t CAPABILITIES = 0x2A;

// Page 01h: TB, RC, PER, DTE, DCR (byte 2) and the read retry count; the
// write parameters and AWRE/ARRE belong to drives that write.
constexpr std::array<std::uint8_t, 12> ERROR_RECOVERY_MASK = {0, 0, 0x37, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
// Page 0Eh: IMMED and SOTC, and ports 0 and 1 (channel selection, volume).
constexpr std::array<std::uint8_t, 16> AUDIO_CONTROL_MASK = {0,    0,    0x06, 0,    0, 0, 0, 0,
                                                             0x0F, 0xFF, 0x0F, 0xFF, 0, 0, 0, 0};
// Page 1Ah: the Idle and Standby timers, on or off (byte 3) and their
// lengths in 100 ms (bytes 4-7, 8-11).
constexpr std::array<std::uint8_t, 12> POWER_CONDITION_MASK = {0,    0,    0,    0x03, 0xFF, 0xFF,
                                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

template <std::size_t N>
std::vector<std::uint8_t> bytesOf(const std::array<std::uint8_t, N>& page, std::uint8_t code) {
    std::array<std::uint8_t, N> out = page;
    out[0] = code;
    out[1] = static_cast<std::uint8_t>(N - 2);
    return {out.begin(), out.end()};
}

// Page 2Ah, 22 bytes (page length 14h): nothing in it may be changed.
std::vector<std::uint8_t> capabilitiesPage(const PageSource& source, bool changeable, std::uint16_t currentSpeed) {
    const DriveSettings& s = source.settings;
    std::vector<std::uint8_t> p(22, 0);
    p[0] = CAPABILITIES;
    p[1] = 0x14;
    if (changeable) {
        return p;
    }
    p[2] = 0x07;  // reads CD-R, CD-RW, method 2
    p[4] = s.audioPlay ? 0x71 : 0x70;  // audio play, Mode 2 Form 1 and Form 2, multisession
    p[5] = 0x0F;  // CD-DA commands, accurate stream, R-W, R-W de-interleaved
    p[5] = static_cast<std::uint8_t>(p[5] | (s.c2Pointers != C2Support::none ? 0x10 : 0) | (s.readIsrc ? 0x20 : 0) |
                                     (s.readUpc ? 0x40 : 0) | (s.readBarCode ? 0x80 : 0));
    p[6] = source.locked ? 0x2B : 0x29;      // tray, eject, lock; the lock state
    p[7] = s.audioPlay ? 0x03 : 0x00;        // separate volume and mute
    putBe16(&p[8], s.readSpeed);             // maximum read speed, kB/s
    putBe16(&p[10], s.audioPlay ? 256 : 0);  // volume levels
    putBe16(&p[12], 128);           // buffer size, kB
    putBe16(&p[14], currentSpeed);  // current read speed
    return p;
}

}  // namespace

std::array<std::uint8_t, 12> ModePages::defaultErrorRecovery() {
    std::array<std::uint8_t, 12> p{};
    p[0] = ERROR_RECOVERY;
    p[1] = 0x0A;
    p[3] = 0x10;  // read retry count
    return p;
}

std::array<std::uint8_t, 12> ModePages::defaultErrorRecovery(const DriveSettings& settings) {
    std::array<std::uint8_t, 12> p = defaultErrorRecovery();
    if (settings.reportRecovered) {
        p[2] = static_cast<std::uint8_t>(p[2] | PER);
    }
    return p;
}

std::array<std::uint8_t, 16> ModePages::defaultAudioControl() {
    std::array<std::uint8_t, 16> p{};
    p[0] = AUDIO_CONTROL;
    p[1] = 0x0E;
    p[2] = 0x04;  // IMMED set, SOTC clear
    p[8] = 0x01;  // port 0: channel 0, full volume
    p[9] = 0xFF;
    p[10] = 0x02;  // port 1: channel 1, full volume
    p[11] = 0xFF;
    return p;
}

// Both timers off; when a host turns them on: idle after 5 s, standby after
// 60 s without an access to the medium.
std::array<std::uint8_t, 12> ModePages::defaultPowerCondition() {
    std::array<std::uint8_t, 12> p{};
    p[0] = POWER_CONDITION;
    p[1] = 0x0A;
    putBe32(&p[4], 50);
    putBe32(&p[8], 600);
    return p;
}

std::vector<std::uint8_t> modePage(std::uint8_t code, PageControl control, const PageSource& source) {
    const bool changeable = control == PageControl::changeable;
    const bool defaults = control == PageControl::defaults;
    switch (code) {
    case ERROR_RECOVERY:
        return bytesOf(changeable ? ERROR_RECOVERY_MASK
                       : defaults ? ModePages::defaultErrorRecovery(source.settings)
                                  : source.pages.errorRecovery,
                       code);
    case AUDIO_CONTROL:
        return bytesOf(changeable ? AUDIO_CONTROL_MASK
                       : defaults ? ModePages::defaultAudioControl()
                                  : source.pages.audioControl,
                       code);
    case POWER_CONDITION:
        return bytesOf(changeable ? POWER_CONDITION_MASK
                       : defaults ? ModePages::defaultPowerCondition()
                                  : source.pages.powerCondition,
                       code);
    case CAPABILITIES:
        return capabilitiesPage(source, changeable, defaults ? source.settings.readSpeed : source.readSpeed);
    default:
        return {};
    }
}

std::uint8_t* changeablePage(std::uint8_t code, ModePages& pages) {
    switch (code) {
    case ERROR_RECOVERY:
        return pages.errorRecovery.data();
    case AUDIO_CONTROL:
        return pages.audioControl.data();
    case POWER_CONDITION:
        return pages.powerCondition.data();
    default:
        return nullptr;
    }
}

}  // namespace virtual_drive
