// One line of a command trace, as VDRIVE_TRACE and CDKIT_TRACE write it:
//   <drive> <CDB bytes in hex> len=<data length> dir=<in|out|none> status=<hex>[ sense=<key>/<ASC>/<ASCQ>]
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mmc {

inline std::string hexByte(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xFu], digits[value & 0xFu]};
}

// Everything up to the status: the drive, the CDB, the length and the
// direction ("in", "out" or "none").
inline std::string traceCommand(const char* drive, const std::uint8_t* cdb, std::size_t cdbLength,
                                std::uint32_t dataLength, const char* direction) {
    std::string line = drive != nullptr ? drive : "";
    // Appended piece by piece: a text literal joined to a temporary string
    // trips some compilers' overlap analysis.
    for (std::size_t i = 0; cdb != nullptr && i < cdbLength; ++i)
        line.append(" ").append(hexByte(cdb[i]));
    line.append(" len=").append(std::to_string(dataLength));
    line.append(" dir=").append(direction);
    return line;
}

// The status and, for one other than GOOD, the key, ASC and ASCQ of the
// fixed-format sense (at least 14 bytes).
inline std::string traceStatus(std::uint8_t status, const std::uint8_t* sense) {
    std::string text = " status=";
    text.append(hexByte(status));
    if (status != 0 && sense != nullptr) {
        text.append(" sense=").append(hexByte(sense[2]));
        text.append("/").append(hexByte(sense[12]));
        text.append("/").append(hexByte(sense[13]));
    }
    return text;
}

}  // namespace mmc
