// The disc in the virtual drive: sessions, tracks with their modes, control
// bits, indexes and pregaps, the lead-out, MCN, ISRC, CD-TEXT, and where each
// sector's bytes are stored in the image files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data_source.h"
#include "mmc/sector.h"

namespace virtual_drive {

enum class TrackMode : std::uint8_t { audio, mode1, mode2 };

// Control nibble bits (Q sub-channel, TOC).
constexpr std::uint8_t CONTROL_PRE = 0x1;   // pre-emphasis
constexpr std::uint8_t CONTROL_DCP = 0x2;   // digital copy permitted
constexpr std::uint8_t CONTROL_DATA = 0x4;  // data track
constexpr std::uint8_t CONTROL_4CH = 0x8;   // four-channel audio

// Disc types of the full TOC's A0 entry and of READ DISC INFORMATION.
constexpr std::uint8_t DISC_TYPE_CD_ROM = 0x00;
constexpr std::uint8_t DISC_TYPE_CD_I = 0x10;
constexpr std::uint8_t DISC_TYPE_CD_ROM_XA = 0x20;

struct Track {
    int number = 1;
    int session = 1;
    TrackMode mode = TrackMode::mode1;
    std::uint8_t control = CONTROL_DATA;
    std::int32_t pregapStart = 0;  // index 0 runs from here to start
    std::int32_t start = 0;        // index 1
    std::int32_t end = 0;          // first LBA past the track
    std::vector<std::int32_t> indexStarts;  // index 2, 3, ... in order
    std::string isrc;                        // 12 characters, or empty
};

struct Session {
    int number = 1;
    int firstTrack = 1;
    int lastTrack = 1;
    std::int32_t leadOut = 0;  // lead-out start LBA
};

// How an extent's sub-channel is stored (hasSub): the channels P to W one
// after the other, 12 bytes each (CloneCD's .sub); the 96 raw interleaved
// bytes of P-W; the same of which only the R-W bits count (P and Q are
// synthesized); or the 12 bytes of Q (P synthesized, R-W zero).
enum class SubFormat : std::uint8_t { channels, raw, rawRW, q };

// Sectors stored in an image file: count sectors from firstLba, each
// sectorSize bytes (2048 user data: Mode 1, or Mode 2 Form 1 in a Mode 2
// track; 2324 Mode 2 Form 2 user data; 2336 Mode 2 without sync and header,
// or Mode 0 in a Mode 1 track; 2352 raw, or 2448 CD+G audio with its raw
// sub-channel), the first at offset, one every stride bytes (0: sectorSize;
// more where the file stores something after each sector). Their
// sub-channel, when the image has it, lies in file subFile, the first at
// subOffset, one every subStride bytes.
struct Extent {
    std::int32_t firstLba = 0;
    std::int32_t count = 0;
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::uint32_t sectorSize = mmc::USER_DATA;
    bool swapAudioBytes = false;  // big-endian samples (cue FILE MOTOROLA)
    bool hasSub = false;
    std::size_t subFile = 0;
    std::uint64_t subOffset = 0;
    std::uint32_t stride = 0;
    SubFormat subFormat = SubFormat::channels;
    std::uint32_t subStride = mmc::SUBCHANNEL;

    std::uint64_t byteOf(std::int32_t lba) const {
        return offset + static_cast<std::uint64_t>(lba - firstLba) * (stride == 0 ? sectorSize : stride);
    }
    std::uint64_t subByteOf(std::int32_t lba) const {
        return subOffset + static_cast<std::uint64_t>(lba - firstLba) * subStride;
    }
    // Whether the sectors lie one after the other, nothing between them.
    bool packed() const { return stride == 0 || stride == sectorSize; }
};

// One 11-byte descriptor of the full TOC.
struct TocEntry {
    std::uint8_t session = 1;
    std::uint8_t adrControl = 0x10;
    std::uint8_t tno = 0;
    std::uint8_t point = 0;
    std::uint8_t min = 0;
    std::uint8_t sec = 0;
    std::uint8_t frame = 0;
    std::uint8_t zero = 0;
    std::uint8_t pmin = 0;
    std::uint8_t psec = 0;
    std::uint8_t pframe = 0;
};

using CdTextPack = std::array<std::uint8_t, 18>;
// What a disc's lead-in holds: 8 blocks (languages) of 256 packs.
constexpr std::size_t MAX_CD_TEXT_PACKS = 8 * 256;

struct Disc {
    std::string path;
    std::vector<Session> sessions;
    std::vector<Track> tracks;
    std::string mcn;  // 13 digits, or empty
    std::uint8_t discType = DISC_TYPE_CD_ROM;
    std::vector<CdTextPack> cdText;
    std::vector<TocEntry> recordedToc;  // as a CloneCD image recorded it
    std::vector<std::shared_ptr<DataSource>> files;
    std::vector<Extent> extents;  // in ascending LBA order

    std::int32_t leadOut() const { return sessions.back().leadOut; }
    // The track whose pregap or program holds lba, or null (lead-out, gaps
    // between sessions, outside the disc).
    const Track* trackAt(std::int32_t lba) const;
    const Track* trackNumbered(int number) const;
    const Extent* extentAt(std::int32_t lba) const;
    const Session* sessionOf(const Track& track) const;
    // The index of lba within track: 0 in the pregap, then 1, 2, ...
    int indexAt(const Track& track, std::int32_t lba) const;
    bool isMultisession() const { return sessions.size() > 1; }
};

// Checks what the loaders built (tracks in order, sessions covering their
// tracks) and fills what follows from it: track ends and session track
// ranges, and the disc type. Loaders set each track's pregapStart and start
// and each session's lead-out; track ends follow from them. Returns an error message, or empty.
std::string finishDisc(Disc& disc);

}  // namespace virtual_drive
