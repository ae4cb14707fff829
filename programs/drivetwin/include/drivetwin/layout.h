// The disc as drivetwin reads it: the full TOC descriptors (as the drive gave
// them, or built from its plain TOC when it gives none), the sessions' sector
// ranges, CD-TEXT packs, the media catalog number and the tracks' ISRCs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drivetwin/exchange.h"

namespace drivetwin {

using TocEntry = std::array<std::uint8_t, 11>;  // session, ADR/control, TNO, POINT, Min, Sec, Frame, Zero, PMin, PSec, PFrame

enum : std::size_t { SESSION, ADR_CONTROL, TNO, POINT, AMIN, ASEC, AFRAME, ZERO, PMIN, PSEC, PFRAME };

// The bytes of a CD-TEXT pack.
constexpr std::size_t CD_TEXT_PACK = 18;

struct SessionRange {
    int number = 0;
    std::int32_t first = 0;  // the first LBA stored in the image
    std::int32_t end = 0;    // the lead-out start
};

struct DiscLayout {
    std::vector<TocEntry> entries;
    bool tocFromDrive = false;  // false: built from READ TOC format 0
    std::vector<SessionRange> sessions;
    std::vector<std::array<std::uint8_t, CD_TEXT_PACK>> cdText;
    std::string mcn;
    std::map<int, std::string> isrc;  // by track number

    std::int64_t sectorCount() const;
    // The record number of lba in the image, counting the sessions' sectors
    // one after the other; -1 when lba is in no session.
    std::int64_t recordOf(std::int32_t lba) const;
    // The sectors from lba to the end of its session; 0 outside the sessions.
    std::int64_t sectorsLeftInSession(std::int32_t lba) const;
    // The LBA of record n.
    std::int32_t lbaOfRecord(std::int64_t n) const;
};

// The first LBA of each index of each track: index 0 (the pregap, where
// there is one) and 2 and on, by track number.
using TrackIndexes = std::map<int, std::map<int, std::int32_t>>;

// The indexes from the mode 1 Q of the records of the sub-channel file (.sub
// form), read as the capture goes on: Q with a valid CRC where the drive
// gives any; the area before the disc's first track is that track's pregap.
class IndexReader {
public:
    // Reads the records from the last one scanned up to `records`.
    void scan(const DiscLayout& layout, const std::string& subchannel, std::int64_t records);
    TrackIndexes indexes(const DiscLayout& layout) const;

private:
    std::int64_t scanned_ = 0;
    TrackIndexes valid_;  // from Q with a good CRC
    TrackIndexes any_;    // from every mode 1 Q, for a drive that gives no CRC
};

// Where the table of contents contradicts itself (two lead-outs in a session,
// a track at or after its lead-out, tracks that overlap or run backwards, a
// session without tracks or without a lead-out): what, in words; empty when
// it does not. No layout is made up for such a disc.
std::string contradiction(const DiscLayout& layout);

// The layout from the queries' answers; an empty `sessions` when the drive
// gave no table of contents that a CD can have.
DiscLayout layoutOf(const std::vector<Exchange>& answers);

}  // namespace drivetwin
