// The drive a drive file describes: its image, identity, capability bits
// and the faults it shows. The command engine answers by them; a bare image
// path is a drive with these defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace virtual_drive {

// Which commands a fault applies to: one operation code or every command
// ("*"), and either every such command or only the n-th ("BE#2").
struct CommandSelector {
    int opcode = -1;          // -1: any command
    unsigned occurrence = 0;  // 0: every one; n: only the n-th of that opcode (or of all commands)
    bool matches(std::uint8_t op, unsigned count) const {
        return (opcode < 0 || opcode == op) && (occurrence == 0 || occurrence == count);
    }
};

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

struct LbaRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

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
    std::vector<LbaRange> unreadable;
    std::vector<DelayFault> delays;
    std::vector<OverrideFault> overrides;
    std::vector<FailFault> failures;

    bool isUnreadable(std::int32_t lba) const {
        for (const LbaRange& r : unreadable) {
            if (lba >= r.first && lba <= r.last) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace virtual_drive
