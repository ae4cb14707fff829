// Nero NRG images: the disc's sectors, then a chain of chunks that the
// footer points to: "NER5" and a 64-bit offset in the last 12 bytes, or
// "NERO" and a 32-bit offset in the last 8. Each chunk is an ID, a 32-bit
// big-endian length and that many bytes; the chain ends with END!. Read
// here: CUEX/CUES (where each track and index lies, in LBAs or MSF), DAOX/
// DAOI (per session: the MCN, then per track its ISRC, sector size, mode
// and the file offsets of its index 0, index 1 and end), ETN2/ETNF (per
// session of a track-at-once image: each track's offset, length, mode and
// LBA), SINF (the tracks of each session), CDTX (CD-TEXT packs) and MTYP.
// Sectors are 2048, 2336 or 2352 bytes, and 2352 with 16 bytes of Q or 96
// of raw P-W after each.
#include <algorithm>
#include <cstring>

#include "disc/address.h"
#include "disc/sector.h"
#include "loaders.h"
#include "mmc/byte_order.h"
#include "text_lines.h"

namespace virtual_drive {

namespace {

// Bounds of what a chain may hold: no CD needs more.
constexpr std::size_t MAX_CHUNKS = 1024;
constexpr std::uint32_t MAX_CHUNK_BYTES = 1 << 20;
constexpr std::uint32_t Q_BYTES = 16;

std::uint64_t be64(const std::uint8_t* in) { return std::uint64_t{mmc::be32(in)} << 32 | mmc::be32(in + 4); }

struct NeroMode {
    std::uint8_t code;
    TrackMode mode;
    std::uint32_t size;  // of the main channel stored
};

// The mode codes of DAO and ETN entries; a sector size larger than the
// mode's main channel by 16 or 96 bytes stores Q or raw P-W after it.
constexpr NeroMode NERO_MODES[] = {
    {0x00, TrackMode::mode1, 2048}, {0x02, TrackMode::mode2, 2048}, {0x03, TrackMode::mode2, 2336},
    {0x05, TrackMode::mode1, 2352}, {0x06, TrackMode::mode2, 2352}, {0x07, TrackMode::audio, 2352},
    {0x0F, TrackMode::mode1, 2352}, {0x10, TrackMode::audio, 2352}, {0x11, TrackMode::mode2, 2352},
};

struct Chunk {
    std::string id;
    std::uint64_t offset = 0;  // of its header
    std::vector<std::uint8_t> data;
};

// One track as the DAO or ETN entries give it.
struct NeroTrack {
    int session = 1;
    std::string isrc;
    const NeroMode* mode = nullptr;
    std::uint32_t sectorSize = 0;
    std::uint64_t index0 = 0;  // file offsets
    std::uint64_t index1 = 0;
    std::uint64_t end = 0;
    std::int64_t lba = 0;  // ETN: index 1's LBA
    std::string where;     // the chunk, for messages
};

struct CuePoint {
    std::uint8_t control = 0;
    int track = 0;
    int index = 0;
    std::int32_t lba = 0;
};

class NrgReader {
public:
    explicit NrgReader(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<Disc> read(std::string& error);

private:
    bool fail(const std::string& what) {
        error_ = path_ + ": " + what;
        return false;
    }
    bool readChain();
    bool readCues(const Chunk& c);
    bool readDao(const Chunk& c, int session);
    bool readEtn(const Chunk& c, int session);
    bool readCdText(const Chunk& c, Disc& disc);
    bool modeOf(NeroTrack& t, std::uint32_t code);
    bool layTrack(Disc& disc, const NeroTrack& n, int number);
    const CuePoint* cue(int track, int index) const;

    std::string path_;
    std::string error_;
    std::shared_ptr<ImageFile> file_;
    std::uint64_t dataEnd_ = 0;  // where the chain begins
    std::vector<Chunk> chunks_;
    std::vector<CuePoint> cues_;
    std::vector<NeroTrack> tracks_;
    std::vector<int> sessionTracks_;  // SINF
    std::string mcn_;
};

bool NrgReader::readChain() {
    const std::uint64_t size = file_->size();
    std::uint8_t footer[12] = {};
    std::uint64_t chainEnd = 0;
    if (size >= 12 && file_->read(size - 12, footer, 12) && std::memcmp(footer, "NER5", 4) == 0) {
        dataEnd_ = be64(footer + 4);
        chainEnd = size - 12;
    } else if (size >= 8 && std::memcmp(footer + 4, "NERO", 4) == 0) {
        dataEnd_ = mmc::be32(footer + 8);
        chainEnd = size - 8;
    } else {
        return fail("no NRG footer (NER5 or NERO in the last 12 or 8 bytes)");
    }
    if (dataEnd_ >= chainEnd) {
        return fail("the footer's chunk offset " + std::to_string(dataEnd_) + " lies past the chunks' end (" +
                    std::to_string(chainEnd) + ")");
    }
    for (std::uint64_t at = dataEnd_;;) {
        std::uint8_t header[8];
        if (chunks_.size() == MAX_CHUNKS) {
            return fail("more than " + std::to_string(MAX_CHUNKS) + " chunks (no END! chunk)");
        }
        if (at + 8 > chainEnd || !file_->read(at, header, 8)) {
            return fail("the chunk chain runs past its end at offset " + std::to_string(at) + " (no END! chunk)");
        }
        Chunk c{std::string(reinterpret_cast<const char*>(header), 4), at, {}};
        const std::uint32_t length = mmc::be32(header + 4);
        if (length > MAX_CHUNK_BYTES || at + 8 + length > chainEnd) {
            return fail("chunk " + c.id + " at offset " + std::to_string(at) + ": " + std::to_string(length) +
                        " bytes run past the chain's end");
        }
        c.data.resize(length);
        if (length > 0 && !file_->read(at + 8, c.data.data(), length)) {
            return fail("chunk " + c.id + " at offset " + std::to_string(at) + " cannot be read");
        }
        at += 8 + length;
        if (c.id == "END!") {
            return true;
        }
        chunks_.push_back(std::move(c));
    }
}

bool NrgReader::readCues(const Chunk& c) {
    if (c.data.size() % 8 != 0) {
        return fail("chunk " + c.id + " at offset " + std::to_string(c.offset) + ": " + std::to_string(c.data.size()) +
                    " bytes, not whole 8-byte entries");
    }
    for (std::size_t i = 0; i < c.data.size(); i += 8) {
        const std::uint8_t* e = &c.data[i];
        CuePoint p{static_cast<std::uint8_t>(e[0] >> 4), e[1] == 0xAA ? 0xAA : fromBcd(e[1]), fromBcd(e[2]), 0};
        if (c.id == "CUEX") {
            p.lba = static_cast<std::int32_t>(mmc::be32(e + 4));
        } else {
            p.lba = lbaOfMsf(fromBcd(e[5]), fromBcd(e[6]), fromBcd(e[7]));
        }
        cues_.push_back(p);
    }
    return true;
}

bool NrgReader::modeOf(NeroTrack& t, std::uint32_t code) {
    for (const NeroMode& m : NERO_MODES) {
        t.mode = m.code == code ? &m : t.mode;
    }
    if (t.mode == nullptr) {
        return fail(t.where + ": unknown mode code " + std::to_string(code));
    }
    const std::uint32_t extra = t.sectorSize - std::min(t.sectorSize, t.mode->size);
    if (t.sectorSize < t.mode->size || (extra != 0 && extra != Q_BYTES && extra != SUBCHANNEL) ||
        (extra != 0 && t.mode->size != RAW_SECTOR)) {
        return fail(t.where + ": sector size " + std::to_string(t.sectorSize) + " does not fit mode code " +
                    std::to_string(code));
    }
    return true;
}

// DAOX/DAOI: a 22-byte header (length, MCN, toc type, first and last
// track), then per track 12 bytes of ISRC, the sector size, the mode and
// three offsets (64-bit in DAOX, 32-bit in DAOI).
bool NrgReader::readDao(const Chunk& c, int session) {
    const bool wide = c.id == "DAOX";
    const std::size_t entry = 18 + (wide ? 24 : 12);
    const std::string where = "chunk " + c.id + " at offset " + std::to_string(c.offset);
    if (c.data.size() < 22) {
        return fail(where + ": shorter than its 22-byte header");
    }
    const int first = c.data[20];
    const int last = c.data[21];
    const std::size_t count = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
    if (first < 1 || last > 99 || count == 0 || 22 + count * entry > c.data.size()) {
        return fail(where + ": tracks " + std::to_string(first) + " to " + std::to_string(last) + " do not fit its " +
                    std::to_string(c.data.size()) + " bytes");
    }
    const std::string mcn(reinterpret_cast<const char*>(&c.data[4]), 13);
    if (std::all_of(mcn.begin(), mcn.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
        mcn != std::string(13, '0')) {
        mcn_ = mcn;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &c.data[22 + i * entry];
        NeroTrack t;
        t.session = session;
        t.where = where + ", track " + std::to_string(first + static_cast<int>(i));
        t.isrc.assign(reinterpret_cast<const char*>(e), 12);
        t.isrc = isIsrc(t.isrc) ? t.isrc : std::string();
        t.sectorSize = mmc::be16(e + 12);
        auto offset = [&](int k) { return wide ? be64(e + 18 + 8 * k) : mmc::be32(e + 18 + 4 * k); };
        t.index0 = offset(0);
        t.index1 = offset(1);
        t.end = offset(2);
        if (!modeOf(t, e[14])) {
            return false;
        }
        tracks_.push_back(t);
    }
    return true;
}

// ETN2/ETNF: per track its offset and length in the file, its mode and the
// LBA it starts at (64-bit offsets in ETN2).
bool NrgReader::readEtn(const Chunk& c, int session) {
    const bool wide = c.id == "ETN2";
    const std::size_t entry = wide ? 32 : 20;
    const std::string where = "chunk " + c.id + " at offset " + std::to_string(c.offset);
    if (c.data.empty() || c.data.size() % entry != 0 || c.data.size() / entry > 99) {
        return fail(where + ": " + std::to_string(c.data.size()) + " bytes, not 1 to 99 entries of " +
                    std::to_string(entry));
    }
    for (std::size_t i = 0; i < c.data.size(); i += entry) {
        const std::uint8_t* e = &c.data[i];
        NeroTrack t;
        t.session = session;
        t.where = where + ", entry " + std::to_string(i / entry + 1);
        const std::uint64_t offset = wide ? be64(e) : mmc::be32(e);
        const std::uint64_t length = wide ? be64(e + 8) : mmc::be32(e + 4);
        const std::uint8_t* rest = e + (wide ? 16 : 8);
        const std::uint32_t code = mmc::be32(rest);
        t.lba = mmc::be32(rest + 4);
        const NeroMode* m = nullptr;
        for (const NeroMode& candidate : NERO_MODES) {
            m = candidate.code == code ? &candidate : m;
        }
        t.sectorSize = m == nullptr                                   ? 0
                       : code == 0x0F || code == 0x10 || code == 0x11 ? RAW_SECTOR + SUBCHANNEL
                                                                      : m->size;
        if (!modeOf(t, code)) {
            return false;
        }
        t.index0 = t.index1 = offset;
        t.end = offset + length;
        tracks_.push_back(t);
    }
    return true;
}

bool NrgReader::readCdText(const Chunk& c, Disc& disc) {
    if (c.data.size() % 18 != 0 || c.data.size() / 18 > MAX_CD_TEXT_PACKS) {
        return fail("chunk CDTX at offset " + std::to_string(c.offset) +
                    ": not whole 18-byte packs, or more CD-TEXT than a disc holds");
    }
    for (std::size_t i = 0; i < c.data.size(); i += 18) {
        CdTextPack pack{};
        std::copy(c.data.begin() + static_cast<std::ptrdiff_t>(i), c.data.begin() + static_cast<std::ptrdiff_t>(i + 18),
                  pack.begin());
        disc.cdText.push_back(pack);
    }
    return true;
}

const CuePoint* NrgReader::cue(int track, int index) const {
    for (const CuePoint& p : cues_) {
        if (p.track == track && p.index == index) {
            return &p;
        }
    }
    return nullptr;
}

bool NrgReader::layTrack(Disc& disc, const NeroTrack& n, int number) {
    const std::uint64_t size = n.sectorSize;
    if (n.index0 > n.index1 || n.index1 > n.end || n.end > dataEnd_ || (n.index1 - n.index0) % size != 0 ||
        (n.end - n.index1) % size != 0 || n.end == n.index1) {
        return fail(n.where + ": offsets " + std::to_string(n.index0) + ", " + std::to_string(n.index1) + ", " +
                    std::to_string(n.end) + " are not whole sectors of " + std::to_string(size) +
                    " bytes within the data (" + std::to_string(dataEnd_) + " bytes)");
    }
    const CuePoint* one = cue(number, 1);
    std::int64_t start = one != nullptr ? one->lba : n.lba;
    auto pregap = static_cast<std::int64_t>((n.index1 - n.index0) / size);
    const auto sectors = static_cast<std::int64_t>((n.end - n.index1) / size);
    std::uint64_t offset = n.index0;
    if (start - pregap < 0) {  // the pregap before LBA 0 (track 1's) is not served
        const std::int64_t skipped = std::min(pregap, pregap - start);
        offset += static_cast<std::uint64_t>(skipped) * size;
        pregap -= skipped;
    }
    if (start < 0 || start + sectors > LAST_LEAD_OUT) {
        return fail(n.where + ": LBA " + std::to_string(start) + " is outside a CD");
    }
    Track t;
    t.number = number;
    t.session = n.session;
    t.mode = n.mode->mode;
    t.control = one != nullptr ? one->control : (t.mode == TrackMode::audio ? 0 : CONTROL_DATA);
    t.control =
        static_cast<std::uint8_t>((t.control & ~CONTROL_DATA) | (t.mode == TrackMode::audio ? 0 : CONTROL_DATA));
    t.isrc = n.isrc;
    t.start = static_cast<std::int32_t>(start);
    t.pregapStart = static_cast<std::int32_t>(start - pregap);
    for (const CuePoint& p : cues_) {
        if (p.track == number && p.index >= 2 && p.lba > t.start && p.lba < start + sectors) {
            t.indexStarts.push_back(p.lba);
        }
    }
    std::sort(t.indexStarts.begin(), t.indexStarts.end());
    Extent e{t.pregapStart, static_cast<std::int32_t>(pregap + sectors), 0, offset, n.mode->size};
    e.stride = n.sectorSize;
    e.hasSub = n.sectorSize > n.mode->size;
    e.subFile = 0;
    e.subOffset = offset + n.mode->size;
    e.subStride = n.sectorSize;
    e.subFormat = n.sectorSize - n.mode->size == Q_BYTES ? SubFormat::q : SubFormat::raw;
    disc.extents.push_back(e);
    disc.tracks.push_back(t);
    if (disc.sessions.empty() || disc.sessions.back().number != n.session) {
        disc.sessions.push_back(Session{n.session, number, number, 0});
    }
    disc.sessions.back().leadOut = static_cast<std::int32_t>(start + sectors);
    return true;
}

std::shared_ptr<Disc> NrgReader::read(std::string& error) {
    file_ = ImageFile::open(path_, error);
    if (!file_) {
        return nullptr;
    }
    auto disc = std::make_shared<Disc>();
    disc->path = path_;
    disc->files.push_back(file_);
    bool ok = readChain();
    int daoSessions = 0;
    int etnSessions = 0;
    for (std::size_t i = 0; ok && i < chunks_.size(); ++i) {
        const Chunk& c = chunks_[i];
        if (c.id == "CUEX" || c.id == "CUES") {
            ok = readCues(c);
        } else if (c.id == "DAOX" || c.id == "DAOI") {
            ok = readDao(c, ++daoSessions);
        } else if (c.id == "ETN2" || c.id == "ETNF") {
            ok = readEtn(c, ++etnSessions);
        } else if (c.id == "SINF" && c.data.size() >= 4) {
            sessionTracks_.push_back(static_cast<int>(std::min<std::uint32_t>(mmc::be32(c.data.data()), 99)));
        } else if (c.id == "CDTX") {
            ok = readCdText(c, *disc);
        }
    }
    if (ok && daoSessions > 0 && etnSessions > 0) {
        ok = fail("both DAO and ETN chunks");
    }
    if (ok && tracks_.empty()) {
        ok = fail("no DAOX, DAOI, ETN2 or ETNF chunk: no track");
    }
    if (ok && etnSessions > 0 && !sessionTracks_.empty()) {  // a track-at-once image's sessions from SINF
        std::size_t at = 0;
        for (std::size_t s = 0; s < sessionTracks_.size(); ++s) {
            for (int k = 0; k < sessionTracks_[s] && at < tracks_.size(); ++k) {
                tracks_[at++].session = static_cast<int>(s + 1);
            }
        }
    }
    for (std::size_t i = 0; ok && i < tracks_.size(); ++i) {
        ok = tracks_.size() <= 99 && layTrack(*disc, tracks_[i], static_cast<int>(i + 1));
        if (tracks_.size() > 99) {
            ok = fail("more than 99 tracks");
        }
    }
    if (!ok) {
        error = error_;
        return nullptr;
    }
    disc->mcn = mcn_;
    if (std::string problem = finishDisc(*disc); !problem.empty()) {
        error = path_ + ": " + problem;
        return nullptr;
    }
    return disc;
}

}  // namespace

std::shared_ptr<const Disc> loadNeroImage(const std::string& path, std::string& error) {
    return NrgReader(path).read(error);
}

}  // namespace virtual_drive
