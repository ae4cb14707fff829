// The drive a drive file describes: its image, identity, capability bits
// and the faults it shows. The command engine answers by them; a bare image
// path is a drive with these defaults.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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

// The delays of one selector: the command is as late as the longest.
struct LongestDelay {
    std::uint32_t ms = 0;
    static LongestDelay of(const std::vector<DelayFault>& given, const std::size_t* indexes, std::size_t n) {
        LongestDelay d;
        for (std::size_t i = 0; i < n; ++i)
            d.ms = std::max(d.ms, given[indexes[i]].ms);
        return d;
    }
};

struct OverrideFault {
    CommandSelector which;
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// The overrides of one selector as the bytes they leave, applied in the order
// given: pieces that do not overlap, sorted by offset, each owned by the
// override given last over it (owner: its index). One override alone needs
// no pieces: it is its own (single).
struct OverridePieces {
    std::vector<OwnedRange> pieces;
    std::size_t single = 0;
    static OverridePieces of(const std::vector<OverrideFault>& given, const std::size_t* indexes, std::size_t n) {
        OverridePieces o;
        if (n == 1) {
            o.single = indexes[0];
            return o;
        }
        std::vector<LbaRange> ranges(n);
        for (std::size_t i = 0; i < n; ++i) {
            const OverrideFault& f = given[indexes[i]];
            ranges[i] = {static_cast<std::int32_t>(f.offset), static_cast<std::int32_t>(f.offset + f.bytes.size() - 1)};
        }
        o.pieces = splitRanges(ranges, true);
        for (OwnedRange& p : o.pieces)
            p.owner = indexes[p.owner];
        return o;
    }
};

struct FailFault {
    CommandSelector which;
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    // The whole fixed-format sense (14 to mmc::SENSE_MAX bytes) when the
    // drive file gives it: answered as it is, response code, information
    // field and length included; empty otherwise.
    std::vector<std::uint8_t> sense;
};

// A command the host adapter ends with an error: no SCSI status, no sense.
struct HostErrorFault {
    CommandSelector which;
};

// A recorded answer: the command answers GOOD with exactly these bytes, cut
// to the allocation length its CDB gives.
struct AnswerFault {
    CommandSelector which;
    std::vector<std::uint8_t> bytes;
};

// The longest recorded answer: a 16-bit allocation length's worth.
constexpr std::size_t ANSWER_MAX = 65535;

// An unreadable sector, or one that comes back with C2 errors, carries
// nothing more than its LBA.
struct Unreadable {};
struct C2Error {};

// READ CD's C2 field: 294 pointer bytes, one bit for each of a sector's 2352
// bytes (code 01b), or the block error byte, a pad byte and the 294 (10b).
constexpr std::uint32_t C2_POINTER_BYTES = 294;
constexpr std::uint32_t C2_BLOCK_FIELD = C2_POINTER_BYTES + 2;

// The C2 field a drive gives for a sector, as it gave it: the 294 pointer
// bytes after the block error byte and the pad byte, those two given too
// (blockGiven) or made from the pointers as the drive does without them.
struct C2Bits {
    std::array<std::uint8_t, C2_BLOCK_FIELD> field{};
    bool blockGiven = false;
};

// Reads of these sectors end in CHECK CONDITION with this sense: made from
// key, ASC and ASCQ with the sector's LBA as its information, or the whole
// sense as given (as FailFault's).
struct ReadError {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::vector<std::uint8_t> sense;
};

// Sectors that read differently every time: good from read goodAfter + 1 on,
// or never (0).
struct Unstable {
    unsigned goodAfter = 0;
};

// Sectors whose sub-channel is that of the sector shift further on.
struct Desync {
    std::int32_t shift = 0;
};

// Which C2 field of READ CD the drive returns: 294 pointer bytes (01b) and
// the 296 with the block error byte (10b), the 294 alone, or none.
enum class C2Support : std::uint8_t { both, pointersOnly, none };

// The timing model: on only when the drive file gives a seek time.
struct TimingSettings {
    bool timed = false;
    double seekShortMs = 0;  // to a nearby sector
    double seekFullMs = 0;   // across the whole disc
    std::uint32_t cacheSectors = 0;
};

// A PMA descriptor is 11 bytes, as a full TOC's; the PMA area of a disc is
// 1000 frames (13 seconds 25 frames before the lead-in), one entry a frame.
constexpr std::size_t PMA_DESCRIPTOR = 11;
constexpr std::size_t MAX_PMA_DESCRIPTORS = 1000;

// The faults a drive file may give at most, of all kinds together (each
// range of a line of sector faults counts as one).
constexpr std::size_t MAX_FAULTS = 1000000;

struct DriveSettings {
    std::string image;  // path of the disc image; empty with no medium
    bool medium = true;
    bool verifySha1 = false;  // the image's own SHA-1 checked when the drive opens
    std::string vendor = "TEAC";
    std::string product = "VIRTUAL CD-ROM";
    std::string revision = "1.00";
    std::string vendorSpecific;  // INQUIRY bytes 36-55
    std::string serial;          // vital product data page 80h, at most 20 characters
    bool readBarCode = false;
    bool readUpc = true;
    bool readIsrc = true;
    bool audioPlay = true;  // PLAY AUDIO and its kin, page 2Ah byte 4 bit 0, feature 0103h
    bool trayOpen = false;  // the tray's state when the drive starts
    bool locked = false;    // the tray locked (prevented) when the drive starts
    std::optional<std::array<std::uint8_t, 8>> barCode;
    std::vector<std::uint8_t> atip;  // ATIP descriptor (after the 4-byte header)
    std::vector<std::uint8_t> pma;   // PMA descriptors (after the 4-byte header)
    std::uint16_t readSpeed = 7056;  // the fastest, kB/s (40x)
    TimingSettings timing;
    C2Support c2Pointers = C2Support::both;
    bool reportRecovered = false;  // mode page 01h's PER as the drive starts
    unsigned notReady = 0;
    LbaFaults<Unreadable> unreadable;
    LbaFaults<ReadError> readErrors;
    LbaFaults<C2Error> c2Errors;
    LbaFaults<C2Bits> c2Bits;
    LbaFaults<Unstable> unstable;
    std::int32_t readOffset = 0;  // audio samples
    LbaFaults<Desync> desync;
    CommandFaults<DelayFault, LongestDelay> delays;
    CommandFaults<OverrideFault, OverridePieces> overrides;
    CommandFaults<FailFault> failures;
    CommandFaults<AnswerFault> answers;
    CommandFaults<HostErrorFault> hostErrors;

    bool isUnreadable(std::int32_t lba) const { return unreadable.find(lba) != nullptr; }
    const ReadError* readErrorAt(std::int32_t lba) const { return readErrors.find(lba); }
    bool isC2Error(std::int32_t lba) const { return c2Errors.find(lba) != nullptr; }
    const C2Bits* c2BitsAt(std::int32_t lba) const { return c2Bits.find(lba); }
    const Unstable* unstableAt(std::int32_t lba) const { return unstable.find(lba); }
    const Desync* desyncAt(std::int32_t lba) const { return desync.find(lba); }
    // Whether a sector of first..last is unreadable, refused, C2-damaged or
    // unstable: the faults that change what a read of the main channel gives.
    bool mainChannelFaultIn(std::int32_t first, std::int32_t last) const {
        return unreadable.touches(first, last) || readErrors.touches(first, last) || c2Errors.touches(first, last) ||
               unstable.touches(first, last);
    }
    std::size_t faultCount() const {
        return unreadable.size() + readErrors.size() + c2Errors.size() + c2Bits.size() + unstable.size() +
               desync.size() + delays.size() + overrides.size() + failures.size() + answers.size() + hostErrors.size();
    }
    // Builds the indexes once every fault is given (parseDriveFile does).
    void sealFaults() {
        unreadable.seal();
        readErrors.seal();
        c2Errors.seal();
        c2Bits.seal();
        unstable.seal();
        desync.seal();
        delays.seal();
        overrides.seal();
        failures.seal();
        answers.seal();
        hostErrors.seal();
    }
};

}  // namespace virtual_drive
