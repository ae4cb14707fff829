// MDS/MDF images: a media descriptor (.mds, version 1.x, little-endian),
// and the sector data in one or more .mdf files. The descriptor holds a
// header ("MEDIA DESCRIPTOR", version, medium type, the sessions' count and
// offset), a block per session (its first and last track and where its data
// blocks lie), and per session the data blocks: full TOC entries (ADR and
// control, point, P-MSF) of points A0-A2 and of each track. A track's block
// adds its mode, whether 96 bytes of raw P-W follow each sector, the sector
// size stored, the LBA of index 1, its offset in the data, an index block
// (the sectors of index 0 and of index 1) and its file names, each in a
// filename block ("*.mdf": the descriptor's own name with .mdf). A track's
// stored sectors run from its index 0 (the pregap before LBA 0 is not
// stored) to its end; several names are parts of one run, one after the
// other. DVD descriptors and descriptors of other versions are refused.
#include <algorithm>
#include <filesystem>
#include <map>

#include "disc/address.h"
#include "disc/sector.h"
#include "loaders.h"
#include "mmc/byte_order.h"
#include "spliced_source.h"
#include "text_lines.h"

namespace virtual_drive {

namespace {

constexpr std::uint64_t HEADER_BYTES = 0x58;
constexpr std::uint64_t SESSION_BYTES = 0x18;
constexpr std::uint64_t BLOCK_BYTES = 0x50;
constexpr std::uint64_t INDEX_BYTES = 8;
constexpr std::uint64_t NAME_BLOCK_BYTES = 0x10;
// Bounds no CD needs more than: the characters of a file name, the parts of
// a track's data.
constexpr std::size_t MAX_NAME = 1024;
constexpr std::uint32_t MAX_PARTS = 256;
constexpr std::uint8_t SUBCHANNELS_STORED = 8;

std::uint64_t le64(const std::uint8_t* in) { return std::uint64_t{mmc::le32(in + 4)} << 32 | mmc::le32(in); }

struct MdsMode {
    std::uint8_t code;  // the low four bits of the mode byte
    TrackMode mode;
    std::uint32_t sizes[2];  // the main channel sizes it may store
};

constexpr MdsMode MDS_MODES[] = {
    {0x9, TrackMode::audio, {RAW_SECTOR, RAW_SECTOR}}, {0xA, TrackMode::mode1, {mmc::USER_DATA, RAW_SECTOR}},
    {0xB, TrackMode::mode2, {2336, RAW_SECTOR}},       {0xC, TrackMode::mode2, {mmc::USER_DATA, RAW_SECTOR}},
    {0xD, TrackMode::mode2, {2324, RAW_SECTOR}},
};

// One track's data block, with its index and filename blocks.
struct MdsTrack {
    int session = 1;
    int number = 0;
    std::uint64_t at = 0;  // of its data block, for messages
    const MdsMode* mode = nullptr;
    std::uint8_t control = 0;
    bool sub = false;
    std::uint32_t stride = 0;  // sector size stored
    std::int32_t start = 0;    // index 1
    std::uint32_t pregap = 0;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    std::vector<std::string> names;
};

struct MdsSession {
    int number = 1;
    int first = 0;  // tracks, from the session block
    int last = 0;
    int pointA0 = -1;  // A0's first track, A1's last, A2's lead-out
    int pointA1 = -1;
    std::int32_t leadOut = -1;
    int discType = -1;
};

class MdsReader {
public:
    explicit MdsReader(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<Disc> read(std::string& error);

private:
    bool fail(const std::string& what) {
        error_ = path_ + ": " + what;
        return false;
    }
    // Reads count bytes at offset of the descriptor; what names them.
    bool bytes(std::uint64_t offset, std::size_t count, std::uint8_t* out, const std::string& what);
    bool readHeader(std::uint32_t& sessions, std::uint64_t& at);
    bool readSession(std::uint64_t at);
    bool readBlock(std::uint64_t at, MdsSession& s);
    bool readTrack(const std::uint8_t* b, MdsTrack& t);
    bool readNames(std::uint64_t count, std::uint64_t at, MdsTrack& t);
    bool readName(std::uint64_t at, bool wide, std::string& name);
    bool checkSession(const MdsSession& s);
    std::shared_ptr<DataSource> source(const MdsTrack& t, std::size_t& index, Disc& disc);
    bool layTrack(Disc& disc, const MdsTrack& t);

    std::string path_;
    std::string error_;
    std::shared_ptr<ImageFile> file_;
    std::vector<MdsSession> sessions_;
    std::vector<MdsTrack> tracks_;
    std::map<std::vector<std::string>, std::size_t> sources_;  // names -> disc.files
};

std::string offsetText(std::uint64_t at) { return "offset " + std::to_string(at); }

std::string hexByte(std::uint8_t b) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 0x0F], 'h'};
}

bool MdsReader::bytes(std::uint64_t offset, std::size_t count, std::uint8_t* out, const std::string& what) {
    if (offset > file_->size() || count > file_->size() - offset || !file_->read(offset, out, count)) {
        return fail(what + " at " + offsetText(offset) + ": its " + std::to_string(count) +
                    " bytes run past the end of the descriptor (" + std::to_string(file_->size()) + " bytes)");
    }
    return true;
}

bool MdsReader::readHeader(std::uint32_t& sessions, std::uint64_t& at) {
    std::uint8_t h[HEADER_BYTES];
    if (!bytes(0, HEADER_BYTES, h, "the header")) {
        return false;
    }
    if (std::string(reinterpret_cast<const char*>(h), 16) != "MEDIA DESCRIPTOR") {
        return fail("no \"MEDIA DESCRIPTOR\" mark at offset 0: not an MDS descriptor");
    }
    if (h[16] != 1) {
        return fail("an MDS descriptor of version " + std::to_string(h[16]) + "." + std::to_string(h[17]) +
                    "; only version 1.x descriptors are read");
    }
    const std::uint32_t medium = mmc::le16(h + 0x12);
    if (medium == 0x10 || medium == 0x12) {
        return fail(std::string("a DVD descriptor (medium type ") + (medium == 0x10 ? "DVD-ROM" : "DVD-R") +
                    "); only CD images are served");
    }
    if (medium > 2) {
        return fail("unknown medium type " + std::to_string(medium) + " at offset 18 (0 to 2: CD-ROM, CD-R, CD-RW)");
    }
    sessions = mmc::le16(h + 0x14);
    at = mmc::le32(h + 0x50);
    if (sessions == 0 || sessions > 99) {
        return fail(std::to_string(sessions) + " sessions at offset 20 (1 to 99)");
    }
    return true;
}

bool MdsReader::readName(std::uint64_t at, bool wide, std::string& name) {
    const std::size_t unit = wide ? 2 : 1;
    const std::uint64_t room =
        std::min<std::uint64_t>((MAX_NAME + 1) * unit, file_->size() - std::min(at, file_->size()));
    std::vector<std::uint8_t> text(static_cast<std::size_t>(room));
    if (room == 0 || !file_->read(at, text.data(), text.size())) {
        return fail("the file name at " + offsetText(at) + " lies past the end of the descriptor");
    }
    std::u16string units;
    bool ended = false;
    for (std::size_t i = 0; !ended && i + unit <= text.size(); i += unit) {
        const char16_t c = wide ? static_cast<char16_t>(mmc::le16(&text[i])) : text[i];
        ended = c == 0;
        if (!ended) {
            units.push_back(c);
        }
    }
    if (!ended || units.empty()) {
        return fail("the file name at " + offsetText(at) + " is empty, or has no end within " +
                    std::to_string(MAX_NAME) + " characters and the descriptor");
    }
    name.clear();
    for (std::size_t i = 0; i < units.size(); ++i) {  // UTF-16 (or Latin-1) to UTF-8
        std::uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        if (c < 0x80) {
            name += static_cast<char>(c);
        } else if (c < 0x800) {
            name += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            name += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            name += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                     static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return true;
}

// The filename blocks of a track: each the offset of its name and whether
// the name is of 16-bit characters. A name beginning with * stands for the
// descriptor's own name without its extension; a path written with
// backslashes or a drive letter is taken from the descriptor's folder.
bool MdsReader::readNames(std::uint64_t count, std::uint64_t at, MdsTrack& t) {
    const std::string where = "track " + std::to_string(t.number) + " (data block at " + offsetText(t.at) + ")";
    if (count == 0 || count > MAX_PARTS) {
        return fail(where + ": " + std::to_string(count) + " file names (1 to " + std::to_string(MAX_PARTS) + ")");
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t b[NAME_BLOCK_BYTES];
        if (!bytes(at + i * NAME_BLOCK_BYTES, NAME_BLOCK_BYTES, b,
                   where + ": filename block " + std::to_string(i + 1))) {
            return false;
        }
        std::string name;
        if (b[4] > 1) {
            return fail(where + ": filename block at " + offsetText(at + i * NAME_BLOCK_BYTES) + ": name format " +
                        std::to_string(b[4]) + " (0: 8-bit, 1: 16-bit characters)");
        }
        if (!readName(mmc::le32(b), b[4] == 1, name)) {
            return false;
        }
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.size() > 1 && name[1] == ':') {
            name = std::filesystem::path(name).filename().string();
        }
        if (name[0] == '*') {
            name = std::filesystem::path(path_).stem().string() + name.substr(1);
        }
        std::string found;
        std::string what;
        if (!findBeside(path_, name, found, what)) {
            return fail(where + ": " + what);
        }
        t.names.push_back(found);
    }
    return true;
}

bool MdsReader::readTrack(const std::uint8_t* b, MdsTrack& t) {
    const std::string where = "track " + std::to_string(t.number) + " (data block at " + offsetText(t.at) + ")";
    for (const MdsMode& m : MDS_MODES) {
        t.mode = m.code == (b[0] & 0x0F) ? &m : t.mode;
    }
    if (t.mode == nullptr) {
        return fail(where + ": mode byte " + hexByte(b[0]) + " is none of audio, Mode 1, Mode 2, Form 1, Form 2");
    }
    if (b[1] != 0 && b[1] != SUBCHANNELS_STORED) {
        return fail(where + ": " + std::to_string(b[1]) + " sub-channels stored (0, or 8: raw P-W after each sector)");
    }
    t.sub = b[1] == SUBCHANNELS_STORED;
    t.control = static_cast<std::uint8_t>(b[2] & 0x0F);
    t.stride = mmc::le16(b + 0x10);
    const std::uint32_t main = t.stride - (t.sub ? SUBCHANNEL : 0);
    if (t.stride < (t.sub ? SUBCHANNEL : 0) || (main != t.mode->sizes[0] && main != t.mode->sizes[1])) {
        return fail(where + ": sector size " + std::to_string(t.stride) + " does not fit mode byte " + hexByte(b[0]) +
                    (t.sub ? " with sub-channel" : ""));
    }
    t.start = static_cast<std::int32_t>(mmc::le32(b + 0x24));
    if (t.start != lbaOfMsf(b[9], b[10], b[11])) {
        return fail(where + ": its start sector " + std::to_string(t.start) + " is not its TOC entry's " +
                    std::to_string(b[9]) + ":" + std::to_string(b[10]) + ":" + std::to_string(b[11]));
    }
    t.offset = le64(b + 0x28);
    if (const std::uint32_t index = mmc::le32(b + 0x0C); index != 0) {
        std::uint8_t i[INDEX_BYTES];
        if (!bytes(index, INDEX_BYTES, i, where + ": its index block")) {
            return false;
        }
        t.pregap = mmc::le32(i);
        t.length = mmc::le32(i + 4);
    }
    return readNames(mmc::le32(b + 0x30), mmc::le32(b + 0x34), t);
}

// A data block: A0 (first track, disc type), A1 (last track), A2 (the
// lead-out), a track; other points of the lead-in (B0, C0) are passed over.
bool MdsReader::readBlock(std::uint64_t at, MdsSession& s) {
    std::uint8_t b[BLOCK_BYTES];
    if (!bytes(at, BLOCK_BYTES, b, "session " + std::to_string(s.number) + ": the data block")) {
        return false;
    }
    const int point = b[4];
    if (point == 0xA0) {
        s.pointA0 = b[9];
        s.discType = b[10];
    } else if (point == 0xA1) {
        s.pointA1 = b[9];
    } else if (point == 0xA2) {
        s.leadOut = lbaOfMsf(b[9], b[10], b[11]);
    } else if (point >= 1 && point <= 99) {
        MdsTrack t;
        t.session = s.number;
        t.number = point;
        t.at = at;
        if (!readTrack(b, t)) {
            return false;
        }
        tracks_.push_back(std::move(t));
    } else if (point < 0xA3) {
        return fail("data block at " + offsetText(at) + ": point " + std::to_string(point) +
                    " (1 to 99, or A0h and up)");
    }
    return true;
}

bool MdsReader::readSession(std::uint64_t at) {
    std::uint8_t b[SESSION_BYTES];
    if (!bytes(at, SESSION_BYTES, b, "session block " + std::to_string(sessions_.size() + 1))) {
        return false;
    }
    MdsSession s;
    s.number = static_cast<int>(mmc::le16(b + 8));
    s.first = static_cast<int>(mmc::le16(b + 0x0C));
    s.last = static_cast<int>(mmc::le16(b + 0x0E));
    if (s.number != static_cast<int>(sessions_.size()) + 1) {
        return fail("session block at " + offsetText(at) + ": session " + std::to_string(s.number) + " where " +
                    std::to_string(sessions_.size() + 1) + " comes");
    }
    const std::uint64_t blocks = b[0x0A];
    const std::uint64_t first = mmc::le32(b + 0x14);
    if (first > file_->size() || blocks * BLOCK_BYTES > file_->size() - first) {
        return fail("session block at " + offsetText(at) + ": " + std::to_string(blocks) + " data blocks at " +
                    offsetText(first) + " run past the end of the descriptor (" + std::to_string(file_->size()) +
                    " bytes)");
    }
    const std::size_t before = tracks_.size();
    for (std::uint64_t i = 0; i < blocks; ++i) {
        if (!readBlock(first + i * BLOCK_BYTES, s)) {
            return false;
        }
    }
    sessions_.push_back(s);
    for (std::size_t i = before; i < tracks_.size(); ++i) {
        if (tracks_[i].number != s.first + static_cast<int>(i - before) || tracks_[i].number > s.last) {
            return fail("track " + std::to_string(tracks_[i].number) + " (data block at " + offsetText(tracks_[i].at) +
                        ") is not of session " + std::to_string(s.number) + "'s tracks " + std::to_string(s.first) +
                        " to " + std::to_string(s.last) + " in order");
        }
    }
    return checkSession(s) &&
           (tracks_.size() - before == static_cast<std::size_t>(s.last - s.first + 1) ||
            fail("session " + std::to_string(s.number) + " holds tracks " + std::to_string(s.first) + " to " +
                 std::to_string(s.last) + ", and " + std::to_string(tracks_.size() - before) + " track blocks"));
}

// A0-A2 against the session block's tracks; a track's sectors end where the
// next one's pregap begins, the last one's at the lead-out.
bool MdsReader::checkSession(const MdsSession& s) {
    const std::string where = "session " + std::to_string(s.number) + ": ";
    if ((s.pointA0 >= 0 && s.pointA0 != s.first) || (s.pointA1 >= 0 && s.pointA1 != s.last)) {
        return fail(where + "A0 and A1 give tracks " + std::to_string(s.pointA0) + " to " + std::to_string(s.pointA1) +
                    ", the session block " + std::to_string(s.first) + " to " + std::to_string(s.last));
    }
    if (s.leadOut < 0) {
        return fail(where + "no A2 entry (the lead-out)");
    }
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const MdsTrack& t = tracks_[i];
        if (t.session != s.number) {
            continue;
        }
        const bool last = i + 1 == tracks_.size() || tracks_[i + 1].session != s.number;
        const std::int64_t end = std::int64_t{t.start} + t.length;
        const std::int64_t next = last ? s.leadOut : std::int64_t{tracks_[i + 1].start} - tracks_[i + 1].pregap;
        if (t.length == 0 || end != next) {
            return fail("track " + std::to_string(t.number) + " (data block at " + offsetText(t.at) +
                        "): " + std::to_string(t.length) + " sectors from " + std::to_string(t.start) + " end at " +
                        std::to_string(end) + ", not at " + (last ? "the lead-out, " : "the next track's pregap, ") +
                        std::to_string(next));
        }
    }
    return true;
}

// The data a track's names give: a file, or its parts one after the other.
std::shared_ptr<DataSource> MdsReader::source(const MdsTrack& t, std::size_t& index, Disc& disc) {
    if (const auto known = sources_.find(t.names); known != sources_.end()) {
        index = known->second;
        return disc.files[index];
    }
    std::vector<SplicedPiece> pieces;
    std::uint64_t size = 0;
    for (const std::string& name : t.names) {
        std::string error;
        std::shared_ptr<ImageFile> part = ImageFile::open(name, error);
        if (!part) {
            fail("track " + std::to_string(t.number) + ": " + error);
            return nullptr;
        }
        pieces.push_back(SplicedPiece{part, 0, part->size(), false});
        size += part->size();
    }
    std::shared_ptr<DataSource> data = pieces[0].file;
    if (pieces.size() > 1) {
        data = std::make_shared<SplicedSource>(t.names[0] + " and its parts", std::move(pieces), size, 1, 0);
    }
    index = disc.files.size();
    disc.files.push_back(data);
    sources_.emplace(t.names, index);
    return data;
}

bool MdsReader::layTrack(Disc& disc, const MdsTrack& t) {
    std::size_t file = 0;
    const std::shared_ptr<DataSource> data = source(t, file, disc);
    if (!data) {
        return false;
    }
    const std::int64_t pregapStart = std::max<std::int64_t>(0, std::int64_t{t.start} - t.pregap);
    const std::int64_t end = std::int64_t{t.start} + t.length;
    const auto count = static_cast<std::uint64_t>(end - pregapStart);
    if (t.start < 0 || end > LAST_LEAD_OUT || t.offset > data->size() || count > (data->size() - t.offset) / t.stride) {
        return fail("track " + std::to_string(t.number) + " (data block at " + offsetText(t.at) +
                    "): " + std::to_string(count) + " sectors of " + std::to_string(t.stride) + " bytes at offset " +
                    std::to_string(t.offset) + " run past the end of " + data->path() + " (" +
                    std::to_string(data->size()) + " bytes)");
    }
    Track track;
    track.number = t.number;
    track.session = t.session;
    track.mode = t.mode->mode;
    track.control =
        static_cast<std::uint8_t>((t.control & ~CONTROL_DATA) | (t.mode->mode == TrackMode::audio ? 0 : CONTROL_DATA));
    track.start = t.start;
    track.pregapStart = static_cast<std::int32_t>(pregapStart);
    const std::uint32_t main = t.stride - (t.sub ? SUBCHANNEL : 0);
    Extent e{track.pregapStart, static_cast<std::int32_t>(count), file, t.offset, main};
    e.stride = t.stride;
    e.hasSub = t.sub;
    e.subFile = file;
    e.subOffset = t.offset + main;
    e.subStride = t.stride;
    e.subFormat = SubFormat::raw;
    disc.extents.push_back(e);
    disc.tracks.push_back(track);
    if (disc.sessions.empty() || disc.sessions.back().number != t.session) {
        disc.sessions.push_back(Session{t.session, t.number, t.number, sessions_[t.session - 1].leadOut});
    }
    return true;
}

std::shared_ptr<Disc> MdsReader::read(std::string& error) {
    file_ = ImageFile::open(path_, error);
    if (!file_) {
        return nullptr;
    }
    auto disc = std::make_shared<Disc>();
    disc->path = path_;
    std::uint32_t sessions = 0;
    std::uint64_t at = 0;
    bool ok = readHeader(sessions, at);
    for (std::uint32_t i = 0; ok && i < sessions; ++i) {
        ok = readSession(at + i * SESSION_BYTES);
    }
    for (std::size_t i = 0; ok && i < tracks_.size(); ++i) {
        ok = layTrack(*disc, tracks_[i]);
    }
    if (!ok) {
        error = error_;
        return nullptr;
    }
    if (std::string problem = finishDisc(*disc); !problem.empty()) {
        error = path_ + ": " + problem;
        return nullptr;
    }
    const int type = sessions_[0].discType;
    if (type == DISC_TYPE_CD_ROM || type == DISC_TYPE_CD_I || type == DISC_TYPE_CD_ROM_XA) {
        disc->discType = static_cast<std::uint8_t>(type);  // as A0 recorded it
    }
    return disc;
}

}  // namespace

std::shared_ptr<const Disc> loadMdsImage(const std::string& path, std::string& error) {
    return MdsReader(path).read(error);
}

}  // namespace virtual_drive
