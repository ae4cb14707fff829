// The drive a drive file describes: its image, identity, capability bits
// and the faults it shows. The command engine answers by them; a bare image
// path is a drive with these defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/fault_index.h"

namespace virtual_drive {

struct DelayFault {
    CommandSelector which;
    std::uint32_t ms = 0;
};

struct OverrideFault {
    CommandSelector which;
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct FailFault {
    CommandSelector which;
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// An unreadable sector carries nothing more than its LBA.
struct Unreadable {};

// A PMA descriptor is 11 bytes, as a full TOC's; the PMA area of a disc is
// 1000 frames (13 seconds 25 frames before the lead-in), one entry a frame.
constexpr std::size_t PMA_DESCRIPTOR = 11;
constexpr std::size_t MAX_PMA_DESCRIPTORS = 1000;

// The faults a drive file may give at most, of all kinds together (each
// range of an unreadable line counts as one).
constexpr std::size_t MAX_FAULTS = 1000000;

struct DriveSettings {
    std::string image;  // path of the disc image; empty with no medium
    bool medium = true;
    std::string vendor = "TEAC";
    std::string product = "VIRTUAL CD-ROM";
    std::string revision = "1.00";
    std::string vendorSpecific;  // INQUIRY bytes 36-55
    std::string serial;          // vital product data page 80h, at most 20 characters
    bool readBarCode = false;
    bool readUpc = true;
    bool readIsrc = true;
    std::optional<std::array<std::uint8_t, 8>> barCode;
    std::vector<std::uint8_t> atip;  // ATIP descriptor (after the 4-byte header)
    std::vector<std::uint8_t> pma;   // PMA descriptors (after the 4-byte header)
    unsigned notReady = 0;
    LbaFaults<Unreadable> unreadable;
    CommandFaults<DelayFault> delays;
    CommandFaults<OverrideFault> overrides;
    CommandFaults<FailFault> failures;

    bool isUnreadable(std::int32_t lba) const { return unreadable.find(lba) != nullptr; }
    std::size_t faultCount() const {
        return unreadable.size() + delays.size() + overrides.size() + failures.size();
    }
    // Builds the indexes once every fault is given (parseDriveFile does).
    void sealFaults() {
        unreadable.seal();
        delays.seal();
        overrides.seal();
        failures.seal();
    }
};

}  // namespace virtual_drive
