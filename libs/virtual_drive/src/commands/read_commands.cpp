// READ CAPACITY, READ(10), READ(12), READ CD, READ CD MSF and SEEK(10): the
// commands that read sectors or move the head.
#include <array>
#include <cstring>

#include "commands.h"
#include "disc/address.h"
#include "read_layout.h"
#include "sector_faults.h"

namespace virtual_drive {

namespace {

constexpr int USER_DATA_2048 = -1;  // READ(10)/(12): Mode 1 or Form 1 user data

struct ReadRange {
    std::int32_t first = 0;
    std::int64_t count = 0;
    int expectedType = USER_DATA_2048;
    ReadSelection selection;
};

bool kindAllowed(SectorKind kind, int expectedType) {
    if (expectedType == USER_DATA_2048) {
        return kind == SectorKind::mode1 || kind == SectorKind::mode2Form1;
    }
    return matchesExpectedType(kind, static_cast<unsigned>(expectedType));
}

// The sub-channel the selection asks for (that of another sector where the
// drive file desynchronizes it); false when the image cannot give it.
bool appendSubchannel(const DriveContext& ctx, std::int32_t sector, std::uint8_t selection, std::uint8_t* out,
                      std::uint32_t& length) {
    const Disc& disc = *ctx.disc;
    const std::int32_t lba = subchannelSource(ctx.settings, disc, sector);
    if (selection == 0) {
        return true;
    }
    if (selection == 2) {
        QFrame q{};
        std::memset(out + q.size(), 0, 4);
        length += 16;
        if (!readQ(disc, lba, q)) {
            return false;
        }
        std::memcpy(out, q.data(), q.size());
        return true;
    }
    length += SUBCHANNEL;
    if (!readRawSubchannel(disc, lba, out)) {
        return false;
    }
    if (selection == 4) {
        for (std::size_t i = 0; i < SUBCHANNEL; ++i) {
            out[i] &= 0x3F;
        }
    }
    return true;
}

// The C2 field of READ CD: the 294 pointer bytes, after the block error
// byte and a pad byte when 296 are asked for.
void putC2Field(const C2Field& c2, std::uint32_t size, std::uint8_t* out) {
    if (size != 0) {
        std::memcpy(out, c2.data() + (C2_BLOCK_FIELD - size), size);
    }
}

// A drive with a read offset reads audio on into the lead-out by as many
// sectors as the offset spans, so that the last samples of the disc can be
// had: the lead-out's first sectors of a disc that ends with audio.
std::int32_t overread(const DriveContext& ctx, const ReadRange& r) {
    const std::int32_t offset = ctx.settings.readOffset;
    if (offset <= 0 || r.expectedType == USER_DATA_2048 || ctx.disc->tracks.back().mode != TrackMode::audio) {
        return 0;
    }
    return (offset + SAMPLES_PER_SECTOR - 1) / SAMPLES_PER_SECTOR;
}

// The sense of a read_error sector: the whole sense its line gives, or one
// made from its key, ASC and ASCQ naming the sector.
Sense readErrorSense(const ReadError& e, std::int32_t lba) {
    return withInfo(Sense{e.key, e.asc, e.ascq, false, 0, e.sense.empty() ? nullptr : &e.sense}, lba);
}

// One sector in the form the command asks for; a sense when it cannot be read.
Sense readOne(DriveContext& ctx, const ReadRange& r, std::int32_t lba, std::uint8_t* out, std::uint32_t& length) {
    if (ctx.settings.isUnreadable(lba)) {
        return withInfo(UNRECOVERED_READ, lba);
    }
    if (const ReadError* e = ctx.settings.readErrorAt(lba); e != nullptr && e->key != mmc::RECOVERED_ERROR) {
        return readErrorSense(*e, lba);
    }
    const Disc& disc = *ctx.disc;
    const bool leadOut = lba >= disc.leadOut();  // read on past the disc's end: see overread
    if (disc.trackAt(lba) == nullptr && !leadOut) {
        return withInfo(LBA_OUT_OF_RANGE, lba);
    }
    std::array<std::uint8_t, RAW_SECTOR> raw;
    SectorKind kind = SectorKind::audio;
    if (!leadOut && !readMainChannel(disc, lba, raw.data(), kind, r.selection.edcEcc)) {
        return withInfo(UNRECOVERED_READ, lba);
    }
    if (!kindAllowed(kind, r.expectedType)) {
        return withInfo(ILLEGAL_MODE, lba);
    }
    const bool rawRead = r.expectedType != USER_DATA_2048;
    if (rawRead && kind == SectorKind::audio && ctx.settings.readOffset != 0 &&
        !shiftAudio(disc, ctx.settings.readOffset, lba, raw.data())) {
        return withInfo(UNRECOVERED_READ, lba);
    }
    C2Field c2{};
    applySectorFaults(ctx.settings, ctx.state, lba, kind, raw.data(), c2);
    if (r.expectedType == 3 && kind != SectorKind::audio) {
        kind = SectorKind::mode2Formless;
    }
    length = selectFields(raw.data(), kind, r.selection, out);
    putC2Field(c2, r.selection.c2Bytes, out + length - r.selection.c2Bytes);
    if (!appendSubchannel(ctx, lba, r.selection.subchannel, out + length, length)) {
        return withInfo(UNRECOVERED_READ, lba);
    }
    return SENSE_GOOD;
}

// Whether READ CD answers user data alone of Mode 1 sectors, which an
// extent of 2048-byte sectors stores as they are answered.
bool userDataAsStored(const ReadRange& r, const Extent& e, const Track& t) {
    const ReadSelection& s = r.selection;
    const bool userDataAlone = s.userData && !s.sync && !s.header && !s.subheader && !s.edcEcc && s.c2Bytes == 0 &&
                               s.subchannel == 0;
    const bool mode1Allowed = r.expectedType == USER_DATA_2048 || r.expectedType == 0 || r.expectedType == 2;
    return e.sectorSize == USER_DATA && e.packed() && t.mode == TrackMode::mode1 && userDataAlone && mode1Allowed;
}

// Whether READ CD answers the 2352 bytes that an extent of raw sectors
// stores, as they are: every main-channel field of a data sector (of any
// mode, as no sector type is expected), or any main-channel field of audio
// kept in the drive's byte order and not shifted by a read offset.
bool rawAsStored(const DriveContext& ctx, const ReadRange& r, const Extent& e, const Track& t) {
    const ReadSelection& s = r.selection;
    if (e.sectorSize != RAW_SECTOR || !e.packed() || s.c2Bytes != 0 || s.subchannel != 0) {
        return false;
    }
    if (t.mode == TrackMode::audio) {
        const bool mainChannel = s.sync || s.header || s.subheader || s.userData || s.edcEcc;
        return mainChannel && (r.expectedType == 0 || r.expectedType == 1) && !e.swapAudioBytes &&
               ctx.settings.readOffset == 0;
    }
    return r.expectedType == 0 && s.sync && s.header && s.subheader && s.userData && s.edcEcc;
}

// The bytes of each sector when every sector of the range reads as the
// image's own bytes, with nothing between them and the answer
// (userDataAsStored: 2048, rawAsStored: 2352): the whole range in one extent
// and one track, no sector unreadable, refused (read_error), C2-damaged or
// unstable, and room for the whole answer. 0 when the range is read sector
// by sector.
std::uint32_t plainSectorBytes(const DriveContext& ctx, const ReadRange& r, const DataArea& out,
                               const Extent*& extent) {
    const auto last = static_cast<std::int32_t>(r.first + r.count - 1);
    extent = ctx.disc->extentAt(r.first);
    const Track* track = ctx.disc->trackAt(r.first);
    if (extent == nullptr || last - extent->firstLba >= extent->count || track == nullptr ||
        ctx.disc->trackAt(last) != track) {
        return 0;
    }
    const std::uint32_t size = userDataAsStored(r, *extent, *track)   ? USER_DATA
                               : rawAsStored(ctx, r, *extent, *track) ? RAW_SECTOR
                                                                      : 0;
    if (size == 0 || r.count * size > out.capacity() - out.written() ||
        ctx.settings.mainChannelFaultIn(r.first, last)) {
        return 0;
    }
    return size;
}

// The range read from the image with one read, straight into the answer;
// false (the head where it was, nothing counted as written) when it does
// not apply or the image cannot give the bytes: the sector-by-sector path
// then answers, with the sense it finds.
bool readPlainSectors(DriveContext& ctx, const ReadRange& r, DataArea& out) {
    const Extent* e = nullptr;
    const std::uint32_t size = plainSectorBytes(ctx, r, out, e);
    if (size == 0) {
        return false;
    }
    const auto bytes = static_cast<std::uint32_t>(r.count * size);
    const std::uint64_t at = e->byteOf(r.first);
    if (!ctx.disc->files[e->file]->read(at, out.data() + out.written(), bytes)) {
        return false;
    }
    out.setWritten(out.written() + bytes);
    ctx.state.head = static_cast<std::int32_t>(r.first + r.count - 1);
    return true;
}

Sense readSectors(DriveContext& ctx, const ReadRange& r, DataArea& out) {
    if (r.count == 0) {
        return SENSE_GOOD;
    }
    if (r.first < 0 || r.first + r.count > ctx.disc->leadOut() + overread(ctx, r)) {
        return withInfo(LBA_OUT_OF_RANGE, r.first);
    }
    ctx.state.busyMicros += ctx.state.timing.read(ctx.settings.timing, r.first, r.count, ctx.state.readSpeed);
    if (readPlainSectors(ctx, r, out)) {
        return SENSE_GOOD;
    }
    std::array<std::uint8_t, RAW_SECTOR + C2_BLOCK_FIELD + SUBCHANNEL> sector;
    const std::uint8_t recovery = ctx.state.pages.errorRecovery[2];
    Sense recovered = SENSE_GOOD;
    for (std::int64_t i = 0; i < r.count; ++i) {
        const auto lba = static_cast<std::int32_t>(r.first + i);
        ctx.state.head = lba;
        std::uint32_t length = 0;
        if (Sense s = readOne(ctx, r, lba, sector.data(), length); !s.good()) {
            return s;
        }
        const bool whole = out.append(sector.data(), length);
        if ((recovery & PER) != 0) {
            if (const ReadError* e = ctx.settings.readErrorAt(lba)) {  // recovered: readOne delivered it
                recovered = readErrorSense(*e, lba);
                if ((recovery & DTE) != 0) {
                    return recovered;
                }
            }
        }
        if (!whole) {
            break;
        }
    }
    return recovered;
}

std::int32_t signedLba(const Cdb& cdb, std::size_t at) { return static_cast<std::int32_t>(cdb.be32(at)); }

ReadRange userDataRange(std::int32_t first, std::int64_t count) {
    ReadRange r;
    r.first = first;
    r.count = count;
    r.selection.userData = true;
    return r;
}

// READ CD and READ CD MSF share byte 1 (expected sector type) and bytes 9,
// 10. A drive refuses the C2 field it has no pointers for.
bool decodeReadCd(const DriveSettings& settings, const Cdb& cdb, ReadRange& r) {
    r.expectedType = (cdb[1] >> 2) & 7;
    if (r.expectedType > 5 || !decodeSelection(cdb[9], cdb[10], r.selection)) {
        return false;
    }
    switch (settings.c2Pointers) {
    case C2Support::none:
        return r.selection.c2Bytes == 0;
    case C2Support::pointersOnly:
        return r.selection.c2Bytes != C2_BLOCK_FIELD;
    case C2Support::both:
        break;
    }
    return true;
}

}  // namespace

Sense readCapacity(DriveContext& ctx, const Cdb&, DataArea& out) {
    std::vector<std::uint8_t> data(8, 0);
    putBe32(&data[0], static_cast<std::uint32_t>(ctx.disc->leadOut() - 1));
    putBe32(&data[4], USER_DATA);
    out.answer(data);
    return SENSE_GOOD;
}

Sense read10(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    return readSectors(ctx, userDataRange(signedLba(cdb, 2), std::int64_t{cdb.be16(7)}), out);
}

Sense read12(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    const std::uint32_t count = static_cast<std::uint32_t>(signedLba(cdb, 6));
    return readSectors(ctx, userDataRange(signedLba(cdb, 2), count), out);
}

Sense readCd(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    ReadRange r;
    if (!decodeReadCd(ctx.settings, cdb, r)) {
        return INVALID_FIELD;
    }
    r.first = signedLba(cdb, 2);
    r.count = cdb.be24(6);
    return readSectors(ctx, r, out);
}

Sense readCdMsf(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    ReadRange r;
    if (!decodeReadCd(ctx.settings, cdb, r) || cdb[4] > 59 || cdb[5] > 74 || cdb[7] > 59 || cdb[8] > 74) {
        return INVALID_FIELD;
    }
    r.first = lbaOfMsf(cdb[3], cdb[4], cdb[5]);
    const std::int32_t end = lbaOfMsf(cdb[6], cdb[7], cdb[8]);
    if (end < r.first) {
        return INVALID_FIELD;
    }
    r.count = end - r.first;
    return readSectors(ctx, r, out);
}

Sense seek10(DriveContext& ctx, const Cdb& cdb, DataArea&) {
    const std::int32_t lba = signedLba(cdb, 2);
    if (lba < 0 || lba >= ctx.disc->leadOut() || ctx.disc->trackAt(lba) == nullptr) {
        return withInfo(LBA_OUT_OF_RANGE, lba);
    }
    moveHead(ctx, lba);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
