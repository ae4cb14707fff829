#include "sector.h"

#include <algorithm>
#include <cstring>

#include "address.h"
#include "edc_ecc.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t SUBMODE_FORM2 = 0x20;
constexpr std::uint8_t SUBMODE_DATA = 0x08;
constexpr std::uint32_t FORM2_USER_DATA = 2324;

SectorKind kindOfMode2(const std::uint8_t* sector) {
    return (sector[18] & SUBMODE_FORM2) != 0 ? SectorKind::mode2Form2 : SectorKind::mode2Form1;
}

// A sector the image does not store (a pregap or postgap of a cue sheet):
// silence, or a data sector of zeros with its header (Mode 2: Form 2).
void synthesizeGap(const Track& track, std::int32_t lba, std::uint8_t* out, SectorKind& kind) {
    std::memset(out, 0, RAW_SECTOR);
    if (track.mode == TrackMode::audio) {
        kind = SectorKind::audio;
    } else if (track.mode == TrackMode::mode1) {
        writeSyncAndHeader(out, lba, 1);
        encodeMode1(out);
        kind = SectorKind::mode1;
    } else {
        writeSyncAndHeader(out, lba, 2);
        out[18] = out[22] = SUBMODE_FORM2;
        encodeMode2Form2(out);
        kind = SectorKind::mode2Form2;
    }
}

// Sectors stored without sync and header: 2336 bytes of Mode 2 (or Mode 0
// in a Mode 1 track), 2324 of Form 2 user data, 2048 of Mode 1 or, in a
// Mode 2 track, Form 1 user data.
bool readCooked(DataSource& file, const Extent& e, const Track& track, std::int32_t lba, std::uint8_t* out,
                SectorKind& kind, bool withEdcEcc) {
    const std::uint64_t at = e.byteOf(lba);
    const bool mode2 = track.mode == TrackMode::mode2;
    if (e.sectorSize == 2336) {
        writeSyncAndHeader(out, lba, mode2 ? 2 : 0);
        kind = mode2 ? SectorKind::mode2Form1 : SectorKind::mode1;
        if (!file.read(at, out + 16, 2336)) {
            return false;
        }
        kind = mode2 ? kindOfMode2(out) : SectorKind::mode1;
        return true;
    }
    if (e.sectorSize == FORM2_USER_DATA) {
        writeSyncAndHeader(out, lba, 2);
        out[18] = out[22] = SUBMODE_FORM2;
        kind = SectorKind::mode2Form2;
        if (!file.read(at, out + 24, FORM2_USER_DATA)) {
            return false;
        }
        std::memset(out + 24 + FORM2_USER_DATA, 0, 4);
        encodeMode2Form2(out);
        return true;
    }
    writeSyncAndHeader(out, lba, mode2 ? 2 : 1);
    kind = mode2 ? SectorKind::mode2Form1 : SectorKind::mode1;
    const std::size_t data = mode2 ? 24 : 16;
    if (!file.read(at, out + data, USER_DATA)) {
        return false;
    }
    if (withEdcEcc) {
        mode2 ? encodeMode2Form1(out) : encodeMode1(out);
    } else {
        std::memset(out + data + USER_DATA, 0, RAW_SECTOR - data - USER_DATA);
    }
    return true;
}

bool readStored(const Disc& disc, const Extent& e, const Track& track, std::int32_t lba, std::uint8_t* out,
                SectorKind& kind, bool withEdcEcc) {
    DataSource& file = *disc.files[e.file];
    if (e.sectorSize != RAW_SECTOR && e.sectorSize != CDG_SECTOR) {
        return readCooked(file, e, track, lba, out, kind, withEdcEcc);
    }
    if (!file.read(e.byteOf(lba), out, RAW_SECTOR)) {
        return false;
    }
    if (track.mode == TrackMode::audio) {
        if (e.swapAudioBytes) {
            for (std::size_t i = 0; i + 1 < RAW_SECTOR; i += 2) {
                std::swap(out[i], out[i + 1]);
            }
        }
        kind = SectorKind::audio;
    } else {
        kind = out[15] == 2 ? kindOfMode2(out) : SectorKind::mode1;
    }
    return true;
}

}  // namespace

void writeSyncAndHeader(std::uint8_t* sector, std::int32_t lba, std::uint8_t mode) {
    sector[0] = 0x00;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0x00;
    const Msf t = msfOfLba(lba);
    sector[12] = toBcd(t.minute);
    sector[13] = toBcd(t.second);
    sector[14] = toBcd(t.frame);
    sector[15] = mode;
    if (mode == 2) {
        std::memset(sector + 16, 0, 8);
        sector[18] = sector[22] = SUBMODE_DATA;
    }
}

bool readMainChannel(const Disc& disc, std::int32_t lba, std::uint8_t* out, SectorKind& kind, bool withEdcEcc) {
    const Track* track = disc.trackAt(lba);
    if (track == nullptr) {
        std::memset(out, 0, RAW_SECTOR);
        kind = SectorKind::mode1;
        return false;
    }
    const Extent* e = disc.extentAt(lba);
    if (e == nullptr) {
        synthesizeGap(*track, lba, out, kind);
        return true;
    }
    return readStored(disc, *e, *track, lba, out, kind, withEdcEcc);
}

void interleavePQ(std::uint8_t p, const QFrame& q, std::uint8_t* raw) {
    const std::uint8_t pBit = static_cast<std::uint8_t>(p & 0x80u);
    for (std::size_t k = 0; k < 12; ++k) {
        const std::uint8_t qByte = q[k];
        for (std::size_t j = 0; j < 8; ++j) {
            raw[8 * k + j] = static_cast<std::uint8_t>(pBit | ((qByte << j) & 0x80u) >> 1);
        }
    }
}

namespace {

// The sub-channel an extent stores for lba, as raw interleaved P-W.
bool readStoredSubchannel(const Disc& disc, const Extent& e, std::int32_t lba, std::uint8_t* out) {
    std::uint8_t stored[SUBCHANNEL];
    const std::size_t length = e.subFormat == SubFormat::q ? QFrame{}.size() : SUBCHANNEL;
    if (!disc.files[e.subFile]->read(e.subByteOf(lba), stored, length)) {
        return false;
    }
    switch (e.subFormat) {
    case SubFormat::channels:
        interleave(stored, out);
        return true;
    case SubFormat::raw:
        std::memcpy(out, stored, SUBCHANNEL);
        return true;
    case SubFormat::q: {
        QFrame q;
        std::memcpy(q.data(), stored, q.size());
        interleavePQ(pFlag(disc, lba), q, out);
        return true;
    }
    case SubFormat::rawRW:
        break;
    }
    interleavePQ(pFlag(disc, lba), synthesizedQ(disc, lba), out);
    for (std::size_t i = 0; i < SUBCHANNEL; ++i) {
        out[i] = static_cast<std::uint8_t>(out[i] | (stored[i] & 0x3F));
    }
    return true;
}

}  // namespace

bool readRawSubchannel(const Disc& disc, std::int32_t lba, std::uint8_t* out) {
    const Extent* e = disc.extentAt(lba);
    if (e != nullptr && e->sectorSize == CDG_SECTOR) {  // R-W as stored, P and Q synthesized
        std::uint8_t rw[SUBCHANNEL];
        if (!disc.files[e->file]->read(e->byteOf(lba) + RAW_SECTOR, rw, SUBCHANNEL)) {
            return false;
        }
        interleavePQ(pFlag(disc, lba), synthesizedQ(disc, lba), out);
        for (std::size_t i = 0; i < SUBCHANNEL; ++i) {
            out[i] = static_cast<std::uint8_t>(out[i] | (rw[i] & 0x3F));
        }
        return true;
    }
    if (e != nullptr && e->hasSub) {
        return readStoredSubchannel(disc, *e, lba, out);
    }
    interleavePQ(pFlag(disc, lba), synthesizedQ(disc, lba), out);
    return true;
}

bool readQ(const Disc& disc, std::int32_t lba, QFrame& q) {
    const Extent* e = disc.extentAt(lba);
    if (e == nullptr || !e->hasSub || e->subFormat == SubFormat::rawRW) {
        q = synthesizedQ(disc, lba);
        return true;
    }
    if (e->subFormat == SubFormat::channels || e->subFormat == SubFormat::q) {
        const std::uint64_t skip = e->subFormat == SubFormat::channels ? q.size() : 0;
        return disc.files[e->subFile]->read(e->subByteOf(lba) + skip, q.data(), q.size());
    }
    std::uint8_t raw[SUBCHANNEL];
    std::uint8_t channels[SUBCHANNEL];
    if (!disc.files[e->subFile]->read(e->subByteOf(lba), raw, SUBCHANNEL)) {
        return false;
    }
    deinterleave(raw, channels);
    std::memcpy(q.data(), channels + q.size(), q.size());
    return true;
}

}  // namespace virtual_drive
