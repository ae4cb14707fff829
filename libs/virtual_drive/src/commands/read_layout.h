// Which bytes of a sector READ CD returns: the fields that CDB byte 9
// selects (sync, header codes, user data, EDC/ECC, C2 error information) and
// the sub-channel selection of byte 10, laid out for each kind of sector.
#pragma once

#include <cstdint>

#include "disc/sector.h"

namespace virtual_drive {

struct ReadSelection {
    bool sync = false;
    bool header = false;
    bool subheader = false;
    bool userData = false;
    bool edcEcc = false;
    std::uint32_t c2Bytes = 0;  // 0, 294 or 296
    std::uint8_t subchannel = 0;  // 0 none, 1 raw P-W, 2 formatted Q, 4 R-W
};

// Decodes bytes 9 and 10; false for a combination MMC does not allow: the
// selected main-channel fields (sync, headers, user data, EDC/ECC) must
// be adjacent in the sector (no sync without a header, no EDC/ECC without user data after a header), C2 code
// 11b is reserved, and the sub-channel selection must be 0, 1, 2 or 4.
bool decodeSelection(std::uint8_t byte9, std::uint8_t byte10, ReadSelection& out);

// Whether the sector kind matches the expected sector type of CDB byte 1
// (0 any, 1 CD-DA, 2 Mode 1, 3 Mode 2 formless, 4 Form 1, 5 Form 2).
bool matchesExpectedType(SectorKind kind, unsigned expectedType);

// Copies the selected fields of a raw sector to out; returns the count.
// Mode 2 sectors read as formless when the expected type is 3.
std::uint32_t selectFields(const std::uint8_t* raw, SectorKind kind, const ReadSelection& sel, std::uint8_t* out);

}  // namespace virtual_drive
