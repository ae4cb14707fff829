// READ TRACK INFORMATION of a pressed CD: the 36-byte track information
// block of a complete track, with the track's start and size as READ TOC
// gives them (a track runs from its start to the next track's start, the
// last of a session to the session's lead-out).
#include "commands.h"
#include "disc/address.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t BY_LBA = 0;
constexpr std::uint8_t BY_TRACK = 1;
constexpr std::uint8_t BY_SESSION = 2;
constexpr std::size_t BLOCK_LENGTH = 36;
constexpr std::uint8_t DATA_MODE_1 = 0x1;
constexpr std::uint8_t DATA_MODE_2 = 0x2;
constexpr std::uint8_t DATA_MODE_UNKNOWN = 0xF;  // audio: no data block type

// The first LBA past the track, as the table of contents bounds it.
std::int32_t tocEnd(const Disc& disc, const Track& track) {
    const Track* next = disc.trackNumbered(track.number + 1);
    if (next != nullptr && next->session == track.session) {
        return next->start;
    }
    return disc.sessionOf(track)->leadOut;
}

// The track whose TOC range holds lba; the first track of a session also
// holds its pregap.
const Track* trackHolding(const Disc& disc, std::int64_t lba) {
    for (const Track& t : disc.tracks) {
        const Session& s = *disc.sessionOf(t);
        const std::int32_t from = t.number == s.firstTrack ? t.pregapStart : t.start;
        if (lba >= from && lba < tocEnd(disc, t)) {
            return &t;
        }
    }
    return nullptr;
}

const Track* firstTrackOfSession(const Disc& disc, std::uint32_t number) {
    for (const Session& s : disc.sessions) {
        if (static_cast<std::uint32_t>(s.number) == number) {
            return disc.trackNumbered(s.firstTrack);
        }
    }
    return nullptr;
}

std::vector<std::uint8_t> trackInformation(const Disc& disc, const Track& t) {
    std::vector<std::uint8_t> b(BLOCK_LENGTH, 0);
    putBe16(&b[0], BLOCK_LENGTH - 2);
    b[2] = static_cast<std::uint8_t>(t.number);
    b[3] = static_cast<std::uint8_t>(t.session);
    b[5] = t.control;  // track mode: the control nibble; damage and copy clear
    b[6] = t.mode == TrackMode::audio ? DATA_MODE_UNKNOWN : t.mode == TrackMode::mode1 ? DATA_MODE_1 : DATA_MODE_2;
    putBe32(&b[8], static_cast<std::uint32_t>(t.start));
    putBe32(&b[24], static_cast<std::uint32_t>(tocEnd(disc, t) - t.start));
    return b;
}

}  // namespace

// Byte 1 bits 1-0: address type (00b an LBA in the track, 01b the track
// number, 10b a session number: its first track); bit 2 (Open) asks for an
// open track, which a pressed disc never has. Bytes 2-5: the address or
// number; bytes 7-8: the allocation length.
Sense readTrackInformation(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    const unsigned type = cdb[1] & 0x03u;
    const std::uint32_t value = cdb.be32(2);
    if ((cdb[1] & 0x04) != 0 || type > BY_SESSION) {
        return INVALID_FIELD;
    }
    const Disc& disc = *ctx.disc;
    const Track* track = nullptr;
    if (type == BY_LBA) {
        track = trackHolding(disc, static_cast<std::int32_t>(value));
        if (track == nullptr) {
            return withInfo(LBA_OUT_OF_RANGE, static_cast<std::int32_t>(value));
        }
    } else {
        track = type == BY_TRACK ? (value <= 99 ? disc.trackNumbered(static_cast<int>(value)) : nullptr)
                                 : firstTrackOfSession(disc, value);
        if (track == nullptr) {
            return INVALID_FIELD;
        }
    }
    out.limit(cdb.be16(7));
    out.answer(trackInformation(disc, *track));
    return SENSE_GOOD;
}

}  // namespace virtual_drive
