// READ TOC/PMA/ATIP (formats 0 to 5) and READ DISC INFORMATION.
#include "commands.h"
#include "disc/address.h"
#include "disc/full_toc.h"

namespace virtual_drive {

namespace {

// Bytes of one descriptor per format: TOC and session information, full TOC
// and PMA, ATIP, CD-TEXT pack.
constexpr std::size_t TOC_DESCRIPTOR = 8;
constexpr std::size_t FULL_TOC_DESCRIPTOR = 11;
constexpr std::size_t ATIP_DESCRIPTOR = 24;
constexpr std::size_t CD_TEXT_PACK = 18;

std::uint8_t adrControl(std::uint8_t control) { return static_cast<std::uint8_t>(0x10 | control); }

void addDescriptor(std::vector<std::uint8_t>& out, std::uint8_t adrCtl, std::uint8_t number, std::int32_t lba,
                   bool msf) {
    const std::size_t at = out.size();
    out.resize(at + 8, 0);
    out[at + 1] = adrCtl;
    out[at + 2] = number;
    putAddress(&out[at + 4], lba, msf);
}

// The answer's length field counts the bytes after it in 16 bits. An answer
// longer than the field can say is cut to the whole descriptors it can say,
// so that the field and the bytes sent agree, as a drive's answer to the
// longest allocation length would.
void finishLength(std::vector<std::uint8_t>& out, std::size_t descriptorSize) {
    constexpr std::size_t MOST = 0xFFFF;  // what the field can say
    if (out.size() - 2 > MOST) {
        out.resize(4 + (MOST - 2) / descriptorSize * descriptorSize);
    }
    putBe16(&out[0], static_cast<std::uint32_t>(out.size() - 2));
}

// Format 0: the tracks from the given number on, then the lead-out (AAh).
Sense tocFormat0(const Disc& disc, unsigned track, bool msf, std::vector<std::uint8_t>& out) {
    const int firstNumber = disc.tracks.front().number;
    const int lastNumber = disc.tracks.back().number;
    if (track != 0xAA && static_cast<int>(track) > lastNumber) {
        return INVALID_FIELD;
    }
    out = {0, 0, static_cast<std::uint8_t>(firstNumber), static_cast<std::uint8_t>(lastNumber)};
    for (const Track& t : disc.tracks) {
        if (track != 0xAA && t.number >= static_cast<int>(track)) {
            addDescriptor(out, adrControl(t.control), static_cast<std::uint8_t>(t.number), t.start, msf);
        }
    }
    addDescriptor(out, adrControl(disc.tracks.back().control), 0xAA, disc.leadOut(), msf);
    finishLength(out, TOC_DESCRIPTOR);
    return SENSE_GOOD;
}

// Format 1: the first track of the last session.
Sense tocFormat1(const Disc& disc, bool msf, std::vector<std::uint8_t>& out) {
    const Session& last = disc.sessions.back();
    const Track& first = *disc.trackNumbered(last.firstTrack);
    out = {0, 0, static_cast<std::uint8_t>(disc.sessions.front().number), static_cast<std::uint8_t>(last.number)};
    addDescriptor(out, adrControl(first.control), static_cast<std::uint8_t>(first.number), first.start, msf);
    finishLength(out, TOC_DESCRIPTOR);
    return SENSE_GOOD;
}

// Format 2: the full TOC from the given session on. Its P fields are always
// minute, second and frame, whatever the MSF bit says.
Sense tocFormat2(const Disc& disc, unsigned session, std::vector<std::uint8_t>& out) {
    const unsigned from = session == 0 ? 1 : session;
    if (from > static_cast<unsigned>(disc.sessions.back().number)) {
        return INVALID_FIELD;
    }
    out = {0, 0, static_cast<std::uint8_t>(disc.sessions.front().number),
           static_cast<std::uint8_t>(disc.sessions.back().number)};
    for (const TocEntry& e : fullToc(disc)) {
        if (e.session >= from) {
            out.insert(out.end(), {e.session, e.adrControl, e.tno, e.point, e.min, e.sec, e.frame, e.zero, e.pmin,
                                   e.psec, e.pframe});
        }
    }
    finishLength(out, FULL_TOC_DESCRIPTOR);
    return SENSE_GOOD;
}

// Formats 3 to 5: PMA and ATIP only where the medium has them; CD-TEXT is
// the header alone when the disc has none.
Sense tocRecordedArea(const std::vector<std::uint8_t>& bytes, std::size_t descriptorSize,
                      std::vector<std::uint8_t>& out) {
    if (bytes.empty()) {
        return INVALID_FIELD;
    }
    out = {0, 0, 0, 0};
    out.insert(out.end(), bytes.begin(), bytes.end());
    finishLength(out, descriptorSize);
    return SENSE_GOOD;
}

Sense cdText(const Disc& disc, std::vector<std::uint8_t>& out) {
    out = {0, 0, 0, 0};
    for (const CdTextPack& pack : disc.cdText) {
        out.insert(out.end(), pack.begin(), pack.end());
    }
    finishLength(out, CD_TEXT_PACK);
    return SENSE_GOOD;
}

}  // namespace

Sense readToc(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    const bool msf = (cdb[1] & 0x02) != 0;
    unsigned format = cdb[2] & 0x0Fu;
    if (format == 0) {
        format = cdb[9] >> 6;  // the older ATAPI place of the format
    }
    const Disc& disc = *ctx.disc;
    std::vector<std::uint8_t> data;
    Sense s = INVALID_FIELD;
    switch (format) {
    case 0:
        s = tocFormat0(disc, cdb[6], msf, data);
        break;
    case 1:
        s = tocFormat1(disc, msf, data);
        break;
    case 2:
        s = tocFormat2(disc, cdb[6], data);
        break;
    case 3:
        s = tocRecordedArea(ctx.settings.pma, FULL_TOC_DESCRIPTOR, data);
        break;
    case 4:
        s = tocRecordedArea(ctx.settings.atip, ATIP_DESCRIPTOR, data);
        break;
    case 5:
        s = cdText(disc, data);
        break;
    default:
        break;
    }
    if (s.good()) {
        out.limit(cdb.be16(7));
        out.answer(data);
    }
    return s;
}

// Standard disc information, 34 bytes: a complete (finalized) disc, the
// disc type, and the bar code with its valid bit when the medium has one.
Sense readDiscInformation(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    if ((cdb[1] & 0x07) != 0) {
        return INVALID_FIELD;
    }
    const Disc& disc = *ctx.disc;
    const Session& last = disc.sessions.back();
    std::vector<std::uint8_t> data(34, 0);
    putBe16(&data[0], 32);
    data[2] = 0x0E;  // last session complete, disc complete
    data[3] = static_cast<std::uint8_t>(disc.tracks.front().number);
    data[4] = static_cast<std::uint8_t>(disc.sessions.size());
    data[5] = static_cast<std::uint8_t>(last.firstTrack);
    data[6] = static_cast<std::uint8_t>(last.lastTrack);
    data[7] = 0x20;  // unrestricted use
    data[8] = disc.discType;
    putBe32(&data[16], 0xFFFFFFFFu);  // no next session: lead-in start unused
    putBe32(&data[20], 0xFFFFFFFFu);  // last possible lead-out start unused
    if (ctx.settings.barCode) {
        data[7] |= 0x40;  // DBC_V
        std::copy(ctx.settings.barCode->begin(), ctx.settings.barCode->end(), data.begin() + 24);
    }
    out.limit(cdb.be16(7));
    out.answer(data);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
