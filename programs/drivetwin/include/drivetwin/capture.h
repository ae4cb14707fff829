// The sector capture: every sector of the disc's sessions read raw with its
// P-W sub-channel into the CloneCD .img and .sub, failures recorded as the
// drive gave them, and the state that lets a stopped capture resume.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "drivetwin/exchange.h"
#include "drivetwin/layout.h"
#include "mmc/sector.h"
#include "mmc/subchannel.h"

namespace drivetwin {

using mmc::RAW_SECTOR;
using mmc::SUBCHANNEL;
// The C2 error pointers of READ CD (C2 field 01b): a bit for each of the 2352 bytes.
constexpr std::size_t C2_POINTERS = 294;
// The longest read asked of a drive: the longest transfer the road to it
// carries (maxTransfer), at most 1 MiB (428 sectors of 2448 bytes, 382 with
// C2 pointers, 512 by READ(10)); where the road tells no bound, 256 KiB (107
// sectors of 2448 bytes, 95 with C2 pointers, 128 by READ(10)), which drives
// commonly take. A drive or a host adapter that refuses a length is asked for
// half as many sectors from then on.
constexpr std::size_t MAX_TRANSFER = 1048576;
constexpr std::size_t UNTOLD_TRANSFER = 262144;
// The bytes a read may ask for on a road that carries at most road bytes
// (maxTransfer's answer).
std::size_t transferFor(std::uint32_t road);
// The status of a read the drive answered GOOD while moving fewer bytes than
// it asked for (a short answer, recorded as such, never as good sectors).
constexpr int SHORT_ANSWER = -3;
// The reads of a sector that differs from read to read, looking for two alike.
constexpr int SETTLE_READS = 16;

// What READ CD is asked for besides the 2352 bytes of main channel.
struct ReadCdFields {
    bool subchannel = false;  // raw P-W
    unsigned c2 = 0;  // the C2 field: 0 none, 1 the 294 pointers, 2 the block error byte, a pad byte and the 294
    std::size_t c2Bytes() const { return c2 == 1 ? C2_POINTERS : c2 == 2 ? C2_POINTERS + 2 : 0; }
    std::size_t stride() const { return RAW_SECTOR + c2Bytes() + (subchannel ? SUBCHANNEL : 0); }
    bool msf = false;  // READ CD MSF (B9h), for a drive that has no READ CD
};

// READ CD (or READ CD MSF) of count sectors from lba: sync, headers, user
// data, EDC/ECC (F8h), the C2 field and raw P-W sub-channel when asked for.
std::vector<std::uint8_t> readCdCommand(std::int32_t lba, int count, ReadCdFields fields);

// A sector that reads GOOD but not plainly: with C2 errors flagged, or
// differently from one read to the next.
struct SectorMark {
    enum class Kind { c2, unstable } kind = Kind::c2;
    std::int32_t lba = 0;
    unsigned goodAfter = 0;  // unstable: good from read goodAfter + 1 on; 0: never
    std::vector<std::uint8_t> pointers;  // c2: the C2_POINTERS bytes as the drive gave them
};

struct SectorFailure {
    std::int32_t lba = 0;
    int status = 0;
    std::vector<std::uint8_t> sense;  // empty when the drive gave none
};

struct CaptureState {
    std::int64_t next = 0;  // the first record not yet read
    std::vector<SectorFailure> failures;
    std::string stopped;  // why the capture stopped before the end; empty otherwise
    // The sense with which the drive refused READ CD as a command it does not
    // know; the sectors are then read by READ(10), user data only.
    std::vector<std::uint8_t> readCdRefusal;
    // The drive leaves out the sub-channel READ CD asks for: the .sub holds zeros.
    bool noSubchannel = false;
    // The drive gives READ CD's C2 error pointers: the sectors are read with them.
    bool c2Pointers = false;
    // The drive has no READ CD but READ CD MSF: the sectors are read raw by it.
    bool readCdMsf = false;
    std::vector<SectorMark> marks;

    // The fields of the READ CDs that read the sectors.
    ReadCdFields fields() const { return ReadCdFields{!noSubchannel, c2Pointers ? 1u : 0u, readCdMsf}; }
    // The sectors come by READ(10), user data only.
    bool userDataOnly() const { return !readCdRefusal.empty() && !readCdMsf; }
};


// Raw interleaved P-W (bit 7 of byte n is P's bit n) to the .sub form (P's 12
// bytes, then Q's, ... W's).
using mmc::deinterleave;

// The state file: "next = N", "failed = LBA STATUS SENSE", "c2 = LBA POINTERS"
// and "unstable = LBA N" lines. Reading
// refuses lines it does not know and records past `records`.
bool writeState(const std::string& path, const CaptureState& state, const std::string& toc);
bool readState(const std::string& path, std::int64_t records, const std::string& toc, CaptureState& state,
               std::string& error);

// The state cut to the first `records` records (files shorter than the state
// says): the failures and marks past them dropped, to be read again.
void keepRecords(CaptureState& state, std::int64_t records, const DiscLayout& layout);

// Whether the disc in the drive is the one whose sectors the image holds:
// up to three sectors already read (the first, one in the middle, the last;
// none that failed or is marked) read again and compared with the image.
bool sameDiscAsImage(DeviceSpec device, const DiscLayout& layout, const CaptureState& state, const std::string& image);

// Set by SIGINT and SIGTERM: the walk stops after the sectors in hand.
void watchInterrupts();
bool interrupted();

struct CaptureFiles {
    std::string image;       // .img
    std::string subchannel;  // .sub
};

struct WalkOptions {
    int retries = 0;
    std::FILE* progress = nullptr;  // standard error
    // Called every few seconds with the state so far (checkpoints).
    void (*checkpoint)(const CaptureState&, void*) = nullptr;
    void* context = nullptr;
    // Every batch read twice; a sector that differs is read until two reads
    // agree (SETTLE_READS at most).
    bool reread = false;
    // READ CD reads of sectors before the walk (the probes), by LBA: an
    // unstable sector's count of bad reads starts from them.
    std::map<std::int32_t, unsigned> earlierReads;
    // The drive answered READ CD MSF: where it refuses READ CD, the sectors come by it.
    bool readCdMsf = false;
};

// Reads from state.next to the end of the layout, appending to the files
// (which are cut to state.next records first). Returns false with state.stopped set when
// it stopped early.
bool walkSectors(DeviceSpec device, const DiscLayout& layout, const CaptureFiles& files, const WalkOptions& options,
                 CaptureState& state);

}  // namespace drivetwin
