// The tracks of a cue sheet laid onto the LBAs of a disc: the FILEs one
// after the other, every stored sector at one LBA. A track runs from its
// first index (00, or 01 without it) to the next track's first index,
// across FILE boundaries. Sectors of a FILE before the first index in it
// therefore end the track before; at the start of the disc or of a session,
// where no track comes before, they are the pregap (index 0) of the track
// that follows.
#include <algorithm>

#include "cue_sheet.h"
#include "disc/address.h"
#include "text_lines.h"

namespace virtual_drive {

namespace {

// Sectors stored in one FILE, from offset on.
struct Piece {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::int64_t count = 0;
    std::uint32_t sectorSize = 0;
};

// The stored sectors of a track: lead, before its first index (only at the
// start of the disc or of a session), then from its first index on.
struct TrackPieces {
    std::vector<Piece> lead;
    std::vector<Piece> own;
};

// The track of the disc from its lines: its pregap from pregapStart, its
// indexes where base (the disc LBA of its FILE's first frame) puts them.
Track trackOf(const CueTrack& c, std::int32_t pregapStart, std::int32_t base) {
    Track t;
    t.number = c.number;
    t.session = c.session;
    t.mode = c.mode;
    t.control = static_cast<std::uint8_t>((c.mode == TrackMode::audio ? 0 : CONTROL_DATA) | c.flags);
    t.isrc = c.isrc;
    t.pregapStart = pregapStart;
    t.start = base + c.indexes.at(1);
    for (const auto& [number, frame] : c.indexes) {
        if (number >= 2) {
            t.indexStarts.push_back(base + frame);
        }
    }
    return t;
}

// Which track each stored sector belongs to. Track i owns its FILE's sectors
// from its first index to the next track's first index in the same FILE, or
// to the FILE's end; a FILE's sectors before its first index, and FILEs
// without an index, go to the track before, or at the start of the disc or
// of a session to the pregap of the track after.
std::vector<TrackPieces> piecesOfTracks(const CueSheet& sheet) {
    std::vector<TrackPieces> pieces(sheet.tracks.size());
    auto add = [&](std::vector<Piece>& to, std::size_t file, std::uint64_t offset, std::int64_t count,
                   std::uint32_t size) {
        const std::uint64_t length = sheet.files[file].length;
        const auto available = static_cast<std::int64_t>(offset >= length ? 0 : (length - offset) / size);
        count = std::clamp<std::int64_t>(count, 0, available);
        if (count > 0) {
            to.push_back(Piece{file, sheet.files[file].start + offset, count, size});
        }
    };
    std::size_t nextFile = 0;  // the first FILE none of whose sectors has an owner yet
    std::uint64_t offset = 0;  // where track i's first index lies in its FILE
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& t = sheet.tracks[i];
        const std::int32_t first = t.indexes.begin()->second;
        if (i == 0 || t.file != sheet.tracks[i - 1].file) {
            const bool continues = i > 0 && sheet.tracks[i - 1].session == t.session;
            std::vector<Piece>& before = continues ? pieces[i - 1].own : pieces[i].lead;
            const std::uint32_t beforeSize = continues ? sheet.tracks[i - 1].sectorSize : t.sectorSize;
            for (std::size_t f = nextFile; f < t.file; ++f) {
                add(before, f, 0, INT64_MAX, beforeSize);
            }
            add(before, t.file, 0, first, t.sectorSize);
            offset = static_cast<std::uint64_t>(first) * t.sectorSize;
            nextFile = t.file + 1;
        }
        const bool nextInFile = i + 1 < sheet.tracks.size() && sheet.tracks[i + 1].file == t.file;
        const std::int64_t count = nextInFile ? sheet.tracks[i + 1].indexes.begin()->second - first : INT64_MAX;
        add(pieces[i].own, t.file, offset, count, t.sectorSize);
        offset += static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)) * t.sectorSize;
    }
    for (std::size_t f = nextFile; f < sheet.files.size(); ++f) {
        add(pieces.back().own, f, 0, INT64_MAX, sheet.tracks.back().sectorSize);
    }
    return pieces;
}

// Lays track i from next on: the gap between sessions, its pregap (PREGAP,
// or 150 sectors for a session's first track that has none), its stored
// sectors and its POSTGAP. Every step stays within the LBAs a CD can address.
bool layTrack(const CueSheet& sheet, Disc& disc, std::size_t i, const TrackPieces& pieces, std::int64_t& next,
              std::string& error) {
    const CueTrack& c = sheet.tracks[i];
    auto advance = [&](std::int64_t sectors, int line) {
        next += sectors;
        if (next > LAST_LEAD_OUT) {
            error = lineError(sheet.path, line, "the image is too large for a CD");
            return false;
        }
        return true;
    };
    std::int64_t pregap = c.pregap;
    if (i > 0 && c.session != sheet.tracks[i - 1].session) {
        disc.sessions.back().leadOut = static_cast<std::int32_t>(next);
        if (!advance((disc.sessions.size() == 1 ? 6750 : 2250) + 4500, c.line)) {
            return false;
        }
        if (pregap == 0 && c.indexes.count(0) == 0 && pieces.lead.empty()) {
            pregap = 150;
        }
    }
    if (disc.sessions.empty() || disc.sessions.back().number != c.session) {
        disc.sessions.push_back(Session{c.session, 0, 0, 0});
    }
    const auto pregapStart = static_cast<std::int32_t>(next);
    auto lay = [&](const std::vector<Piece>& run) {
        for (const Piece& p : run) {
            const auto first = static_cast<std::int32_t>(next);
            if (!advance(p.count, sheet.fileLines[p.file])) {
                return false;
            }
            disc.extents.push_back(Extent{first, static_cast<std::int32_t>(p.count), p.file, p.offset, p.sectorSize,
                                          sheet.files[p.file].swapAudioBytes, false, 0, 0});
        }
        return true;
    };
    if (!advance(pregap, c.line) || !lay(pieces.lead)) {
        return false;
    }
    const std::int64_t firstIndex = next;
    if (!lay(pieces.own)) {
        return false;
    }
    Track t = trackOf(c, pregapStart, static_cast<std::int32_t>(firstIndex - c.indexes.begin()->second));
    if (t.start >= next) {
        error = lineError(sheet.path, c.line, "track " + std::to_string(c.number) + " holds no sector of its FILE");
        return false;
    }
    if (!t.indexStarts.empty() && t.indexStarts.back() >= next) {
        error = lineError(sheet.path, c.line, "the last INDEX of track " + std::to_string(c.number) + " lies past its FILE's end");
        return false;
    }
    disc.tracks.push_back(t);
    return advance(c.postgap, c.line);
}

}  // namespace

std::shared_ptr<Disc> layCueSheet(const CueSheet& sheet, std::string& error) {
    auto disc = std::make_shared<Disc>();
    disc->path = sheet.path;
    disc->mcn = sheet.mcn;
    disc->cdText = sheet.cdText;
    for (const CueFile& f : sheet.files) {
        disc->files.push_back(f.data);
    }
    const std::vector<TrackPieces> pieces = piecesOfTracks(sheet);
    std::int64_t next = 0;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        if (!layTrack(sheet, *disc, i, pieces[i], next, error)) {
            return nullptr;
        }
    }
    disc->sessions.back().leadOut = static_cast<std::int32_t>(next);
    if (std::string problem = finishDisc(*disc); !problem.empty()) {
        error = sheet.path + ": " + problem;
        return nullptr;
    }
    if (std::any_of(sheet.tracks.begin(), sheet.tracks.end(), [](const CueTrack& t) { return t.cdi; })) {
        disc->discType = DISC_TYPE_CD_I;
    }
    return disc;
}

}  // namespace virtual_drive
