// The drive's mode pages: read error recovery (01h), CD audio control (0Eh),
// power condition (1Ah) and CD capabilities and mechanical status (2Ah). MODE SENSE reads them as
// current, changeable or default values; MODE SELECT changes the bits the
// changeable values allow, in the drive's own state and never on the disc.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "drive_settings.h"

namespace virtual_drive {

// Page 01h byte 2: PER, report a recovered error (else the sector is read as
// any other, GOOD), and DTE, end the transfer with the recovered sector
// (else at the end of the command, naming the last recovered sector).
constexpr std::uint8_t PER = 0x04;
constexpr std::uint8_t DTE = 0x02;

// Page control of MODE SENSE (CDB byte 2 bits 7-6); saved values (3) are refused.
enum class PageControl : std::uint8_t { current = 0, changeable = 1, defaults = 2 };

// The pages a host may change, as they stand now.
struct ModePages {
    std::array<std::uint8_t, 12> errorRecovery = defaultErrorRecovery();
    std::array<std::uint8_t, 16> audioControl = defaultAudioControl();
    std::array<std::uint8_t, 12> powerCondition = defaultPowerCondition();

    ModePages() = default;
    explicit ModePages(const DriveSettings& settings) : errorRecovery(defaultErrorRecovery(settings)) {}

    static std::array<std::uint8_t, 12> defaultErrorRecovery(const DriveSettings& settings);
    static std::array<std::uint8_t, 12> defaultErrorRecovery();
    static std::array<std::uint8_t, 16> defaultAudioControl();
    static std::array<std::uint8_t, 12> defaultPowerCondition();
};

// What a page shows beside the pages themselves: the drive's settings, its
// current read speed in kB/s and whether its tray is locked.
struct PageSource {
    const DriveSettings& settings;
    const ModePages& pages;
    std::uint16_t readSpeed;
    bool locked = false;
};

// The codes of the pages the drive has, in ascending order.
constexpr std::uint8_t PAGE_CODES[] = {0x01, 0x0E, 0x1A, 0x2A};

// The page with that code (01h, 0Eh, 1Ah, 2Ah), or empty when the drive has none.
std::vector<std::uint8_t> modePage(std::uint8_t code, PageControl control, const PageSource& source);

// The writable copy of a page the host may change, or null (page 2Ah and
// unknown pages have none).
std::uint8_t* changeablePage(std::uint8_t code, ModePages& pages);

}  // namespace virtual_drive
