// The keys of a drive file that shape the drive model: its speed and timing,
// its C2 pointers, and the faults of sectors (C2 errors, unstable sectors,
// read offset, sub-channel desync); and the check that no two fault ranges
// claim the same sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "commands/drive_settings.h"

namespace virtual_drive {

// LBAs and ranges separated by commas ("16, 20-25"), appended to out.
bool parseRanges(const std::string& value, std::vector<LbaRange>& out);

// A value of LBAs and ranges, each given to faults with payload.
template <class Payload>
bool parseSectorFaults(const std::string& value, LbaFaults<Payload>& faults, const Payload& payload = {}) {
    std::vector<LbaRange> ranges;
    if (!parseRanges(value, ranges)) {
        return false;
    }
    for (const LbaRange& r : ranges) {
        faults.add(r, payload);
    }
    return true;
}

// Parses one of the model's keys; known is false for any other key. On a
// bad value returns false, with what the value should be in why.
bool parseModelKey(const std::string& key, const std::string& value, DriveSettings& s, bool& known, std::string& why);

// The fault ranges a drive has so far, to find those a line added.
struct RangeCounts {
    std::size_t unreadable = 0;
    std::size_t readErrors = 0;
    std::size_t c2Errors = 0;
    std::size_t c2Bits = 0;
    std::size_t unstable = 0;
    std::size_t desync = 0;
};
RangeCounts rangeCounts(const DriveSettings& s);

// The sectors the fault ranges of a drive file claim, so that no sector is
// claimed twice: by two ranges of the main channel (unreadable, read_error,
// c2_errors, c2_bits, unstable; a sector may have C2 errors and be unstable)
// or two of the sub-channel (subchannel_desync). Each range costs a
// logarithmic lookup.
class SectorClaims {
public:
    // Claims the ranges added since before, given on line; a message naming
    // the first that overlaps a range claimed earlier and that range, else
    // empty.
    std::string claimAdded(const DriveSettings& s, const RangeCounts& before, int line);

private:
    enum Kind : std::uint8_t { unreadable, readErrors, c2Errors, c2Bits, unstable, desync };
    struct Claim {
        std::int32_t last = 0;
        int line = 0;
        Kind kind = unreadable;
    };
    using Layer = std::map<std::int32_t, Claim>;  // by first LBA; never overlapping
    template <class Payload>
    std::string claimEach(const LbaFaults<Payload>& faults, std::size_t from, Kind kind, int line);
    std::vector<Layer*> layersOf(Kind kind);
    std::string claim(Kind kind, LbaRange range, int line);

    Layer c2_;        // unreadable, read_error, c2_errors, c2_bits
    Layer unstable_;  // unreadable, read_error, unstable
    Layer subchannel_;
};

}  // namespace virtual_drive
