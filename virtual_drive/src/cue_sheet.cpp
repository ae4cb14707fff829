// Cue sheets: FILE (BINARY, MOTOROLA, WAVE, FLAC), TRACK with its mode,
// INDEX, PREGAP, POSTGAP, CATALOG, ISRC, FLAGS, CDTEXTFILE and REM SESSION.
// INDEX times count sectors of the track's own size from the start of its
// FILE; PREGAP and POSTGAP are sectors the FILE does not store.
//
// The FILEs are laid on the disc one after the other, every stored sector at
// one LBA: a track runs from its first index (00, or 01 without it) to the
// next track's first index, across FILE boundaries. Sectors of a FILE before
// the first index in it therefore end the track before; at the start of the
// disc or of a session, where no track comes before, they are the pregap
// (index 0) of the track that follows.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "address.h"
#include "cd_text.h"
#include "cue_file.h"
#include "drive_file.h"
#include "loaders.h"
#include "text_lines.h"

namespace vdrive {

namespace {

struct CueTrack {
    int number = 0;
    int line = 0;
    int session = 1;
    TrackMode mode = TrackMode::mode1;
    std::uint32_t sectorSize = 2048;
    bool cdi = false;
    std::uint8_t flags = 0;
    std::size_t file = 0;
    std::map<int, std::int32_t> indexes;  // index number: frame in the FILE
    std::int32_t pregap = 0;
    std::int32_t postgap = 0;
    std::string isrc;
};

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

struct TrackModeName {
    const char* name;
    TrackMode mode;
    std::uint32_t size;
    bool cdi;
};

constexpr TrackModeName TRACK_MODES[] = {
    {"AUDIO", TrackMode::audio, 2352, false},      {"CDG", TrackMode::audio, 2448, false},
    {"MODE1/2048", TrackMode::mode1, 2048, false},
    {"MODE1/2352", TrackMode::mode1, 2352, false}, {"MODE2/2336", TrackMode::mode2, 2336, false},
    {"MODE2/2352", TrackMode::mode2, 2352, false}, {"CDI/2336", TrackMode::mode2, 2336, true},
    {"CDI/2352", TrackMode::mode2, 2352, true},
};

const char* const CD_TEXT_COMMANDS[CD_TEXT_KINDS] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER",
                                                     "MESSAGE"};
const char* const IGNORED[] = {"DISC_ID", "GENRE", "TOC_INFO1", "TOC_INFO2", "UPC_EAN", "SIZE_INFO", "REM"};

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// mm:ss:ff, minutes of one to three digits, seconds below 60, frames below 75.
bool parseTime(const std::string& text, std::int32_t& frames) {
    int parts[3] = {0, 0, 0};
    std::size_t part = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ':' && part < 2 && digits > 0) {
            ++part;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < (part == 0 ? 3u : 2u)) {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits;
        } else {
            return false;
        }
    }
    if (part != 2 || digits == 0 || parts[1] > 59 || parts[2] > 74) {
        return false;
    }
    frames = parts[0] * FRAMES_PER_MINUTE + parts[1] * FRAMES_PER_SECOND + parts[2];
    return true;
}

// The printed form CC-OOO-YY-NNNNN of an ISRC, without its dashes; any
// other text unchanged.
std::string undashedIsrc(const std::string& s) {
    if (s.size() == 15 && s[2] == '-' && s[6] == '-' && s[9] == '-') {
        return s.substr(0, 2) + s.substr(3, 3) + s.substr(7, 2) + s.substr(10, 5);
    }
    return s;
}

bool isIsrc(const std::string& s) {
    if (s.size() != 12) {
        return false;
    }
    for (std::size_t i = 0; i < 12; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (i < 5 ? std::isalnum(c) == 0 || std::islower(c) != 0 : std::isdigit(c) == 0) {
            return false;
        }
    }
    return true;
}

class CueParser {
public:
    explicit CueParser(std::string path) : path_(std::move(path)) {}
    bool parse(std::string& error);
    std::shared_ptr<Disc> build(std::string& error);

private:
    bool command(const std::vector<std::string>& w, std::string& what);
    bool file(const std::vector<std::string>& w, std::string& what);
    bool track(const std::vector<std::string>& w, std::string& what);
    bool index(const std::vector<std::string>& w, std::string& what);
    bool gap(const std::vector<std::string>& w, std::string& what);
    bool flags(const std::vector<std::string>& w, std::string& what);
    bool cdTextFile(const std::vector<std::string>& w, std::string& what);
    bool text(std::size_t kind, const std::vector<std::string>& w, std::string& what);
    std::vector<TrackPieces> piecesOfTracks() const;
    bool layTrack(Disc& disc, std::size_t i, const TrackPieces& pieces, std::int64_t& next, std::string& error) const;

    std::string path_;
    int line_ = 0;
    int session_ = 1;
    std::string mcn_;
    std::vector<CueFile> files_;
    std::vector<int> fileLines_;
    std::vector<CueTrack> tracks_;
    std::vector<CdTextPack> cdText_;
    std::vector<CdTexts> texts_{1};  // the disc's, then one per track
    bool cdTextFile_ = false;
};

bool CueParser::parse(std::string& error) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        error = path_ + ": cannot open the file";
        return false;
    }
    for (std::string text; std::getline(in, text);) {
        ++line_;
        if (line_ == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) {
            text = text.substr(3);  // byte order mark
        }
        const auto w = splitWords(text);
        std::string what;
        if (!w.empty() && !command(w, what)) {
            error = lineError(path_, line_, what);
            return false;
        }
    }
    for (const CueTrack& t : tracks_) {
        if (t.indexes.count(1) == 0) {
            error = lineError(path_, t.line, "track " + std::to_string(t.number) + " has no INDEX 01");
            return false;
        }
    }
    if (tracks_.empty()) {
        error = path_ + ": no TRACK";
        return false;
    }
    texts_.resize(tracks_.size() + 1);
    if (!cdTextFile_ && !buildCdText(texts_, tracks_.front().number, cdText_)) {
        error = path_ + ": the CD-TEXT of TITLE, PERFORMER, ... lines needs more than 256 packs";
        return false;
    }
    return true;
}

bool CueParser::command(const std::vector<std::string>& w, std::string& what) {
    const std::string name = upper(w[0]);
    if (name == "REM" && w.size() >= 3 && upper(w[1]) == "SESSION") {
        long long n = 0;
        if (!tracks_.empty() && tracks_.back().session != session_) {
            what = "session " + std::to_string(session_) + " holds no track";
            return false;
        }
        const int expected = tracks_.empty() ? 1 : session_ + 1;
        if (!parseInteger(w[2], n) || n != expected) {
            what = "REM SESSION " + w[2] + " where session " + std::to_string(expected) + " comes next";
            return false;
        }
        session_ = static_cast<int>(n);
        return true;
    }
    if (name == "FILE") {
        return file(w, what);
    }
    if (name == "TRACK") {
        return track(w, what);
    }
    if (name == "INDEX") {
        return index(w, what);
    }
    if (name == "PREGAP" || name == "POSTGAP") {
        return gap(w, what);
    }
    if (name == "FLAGS") {
        return flags(w, what);
    }
    if (name == "CDTEXTFILE") {
        return cdTextFile(w, what);
    }
    if (name == "CATALOG") {
        if (w.size() != 2 || w[1].size() != 13 ||
            !std::all_of(w[1].begin(), w[1].end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            what = "CATALOG needs 13 digits";
            return false;
        }
        mcn_ = w[1];
        return true;
    }
    if (name == "ISRC") {
        const std::string isrc = w.size() == 2 ? undashedIsrc(w[1]) : std::string();
        if (tracks_.empty() || !isIsrc(isrc)) {
            what = tracks_.empty() ? "ISRC before any TRACK"
                                   : "ISRC needs 12 characters: 5 letters or digits, 7 digits (or CC-OOO-YY-NNNNN)";
            return false;
        }
        tracks_.back().isrc = isrc;
        return true;
    }
    for (std::size_t kind = 0; kind < CD_TEXT_KINDS; ++kind) {
        if (name == CD_TEXT_COMMANDS[kind]) {
            return text(kind, w, what);
        }
    }
    if (std::find(std::begin(IGNORED), std::end(IGNORED), name) != std::end(IGNORED)) {
        return true;
    }
    what = "unknown command \"" + w[0] + "\"";
    return false;
}

bool CueParser::file(const std::vector<std::string>& w, std::string& what) {
    if (w.size() != 3) {
        what = "FILE needs a name and a type";
        return false;
    }
    CueFile f;
    if (!openCueFile(path_, w[1], upper(w[2]), f, what)) {
        return false;
    }
    files_.push_back(f);
    fileLines_.push_back(line_);
    return true;
}

bool CueParser::track(const std::vector<std::string>& w, std::string& what) {
    long long number = 0;
    if (files_.empty()) {
        what = "TRACK before any FILE";
        return false;
    }
    if (w.size() != 3 || !parseInteger(w[1], number) || number < 1 || number > 99) {
        what = "TRACK needs a number from 1 to 99 and a mode";
        return false;
    }
    if (!tracks_.empty() && number != tracks_.back().number + 1) {
        what = "track " + w[1] + " does not follow track " + std::to_string(tracks_.back().number);
        return false;
    }
    const std::string mode = upper(w[2]);
    const auto* m = std::find_if(std::begin(TRACK_MODES), std::end(TRACK_MODES),
                                 [&](const TrackModeName& t) { return mode == t.name; });
    if (m == std::end(TRACK_MODES)) {
        what = "unsupported track mode \"" + w[2] + "\"";
        return false;
    }
    CueTrack t;
    t.number = static_cast<int>(number);
    t.line = line_;
    t.session = session_;
    t.mode = m->mode;
    t.sectorSize = m->size;
    t.cdi = m->cdi;
    t.file = files_.size() - 1;
    tracks_.push_back(t);
    return true;
}

bool CueParser::index(const std::vector<std::string>& w, std::string& what) {
    long long number = 0;
    std::int32_t frames = 0;
    if (tracks_.empty()) {
        what = "INDEX before any TRACK";
        return false;
    }
    if (w.size() != 3 || !parseInteger(w[1], number) || number < 0 || number > 99 || !parseTime(w[2], frames)) {
        what = "INDEX needs a number from 0 to 99 and a time mm:ss:ff (ss below 60, ff below 75)";
        return false;
    }
    CueTrack& t = tracks_.back();
    if (t.file != files_.size() - 1) {
        if (!t.indexes.empty()) {
            what = "the indexes of track " + std::to_string(t.number) + " lie in two FILEs";
            return false;
        }
        t.file = files_.size() - 1;  // a FILE line between TRACK and its first INDEX
    }
    if (!t.indexes.empty() && (number != t.indexes.rbegin()->first + 1 || frames < t.indexes.rbegin()->second)) {
        what = "INDEX " + w[1] + " out of order";
        return false;
    }
    if (t.indexes.empty() && number > 1) {
        what = "INDEX " + w[1] + " before INDEX 01";
        return false;
    }
    if (t.postgap != 0) {
        what = "INDEX after POSTGAP";
        return false;
    }
    t.indexes[static_cast<int>(number)] = frames;
    return true;
}

bool CueParser::gap(const std::vector<std::string>& w, std::string& what) {
    std::int32_t frames = 0;
    const bool pre = upper(w[0]) == "PREGAP";
    if (tracks_.empty() || w.size() != 2 || !parseTime(w[1], frames)) {
        what = tracks_.empty() ? w[0] + " before any TRACK" : w[0] + " needs a time mm:ss:ff";
        return false;
    }
    CueTrack& t = tracks_.back();
    if (pre != t.indexes.empty()) {
        what = pre ? "PREGAP after INDEX" : "POSTGAP before INDEX";
        return false;
    }
    (pre ? t.pregap : t.postgap) = frames;
    return true;
}

bool CueParser::flags(const std::vector<std::string>& w, std::string& what) {
    if (tracks_.empty()) {
        what = "FLAGS before any TRACK";
        return false;
    }
    std::uint8_t control = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::string f = upper(w[i]);
        if (f == "DCP") {
            control |= CONTROL_DCP;
        } else if (f == "4CH") {
            control |= CONTROL_4CH;
        } else if (f == "PRE") {
            control |= CONTROL_PRE;
        } else if (f != "SCMS") {
            what = "unknown flag \"" + w[i] + "\"";
            return false;
        }
    }
    tracks_.back().flags = control;
    return true;
}

// TITLE, PERFORMER, ...: before the first TRACK the disc's, after it the track's.
bool CueParser::text(std::size_t kind, const std::vector<std::string>& w, std::string& what) {
    if (w.size() != 2) {
        what = w[0] + " needs one text (in double quotes when it holds blanks)";
        return false;
    }
    texts_.resize(tracks_.size() + 1);
    texts_.back()[kind] = w[1].substr(0, 160);
    return true;
}

// Packs of 18 bytes, with or without the 4-byte header READ TOC gives them.
bool CueParser::cdTextFile(const std::vector<std::string>& w, std::string& what) {
    std::string error;
    std::string found;
    if (w.size() == 2 && !findBeside(path_, w[1], found, what)) {
        return false;
    }
    auto image = w.size() == 2 ? ImageFile::open(found, error) : nullptr;
    if (!image) {
        what = w.size() == 2 ? "cannot open the CD-TEXT file \"" + w[1] + "\"" : "CDTEXTFILE needs a name";
        return false;
    }
    const std::uint64_t size = image->size();
    const std::uint64_t skip = size % 18 == 4 ? 4 : 0;
    if ((size - skip) % 18 != 0 || size > 18 * 8 * 256 + 4) {
        what = "the CD-TEXT file does not hold whole 18-byte packs";
        return false;
    }
    for (std::uint64_t at = skip; at < size; at += 18) {
        CdTextPack pack{};
        image->read(at, pack.data(), pack.size());
        cdText_.push_back(pack);
    }
    cdTextFile_ = true;
    return true;
}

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
std::vector<TrackPieces> CueParser::piecesOfTracks() const {
    std::vector<TrackPieces> pieces(tracks_.size());
    auto add = [&](std::vector<Piece>& to, std::size_t file, std::uint64_t offset, std::int64_t count,
                   std::uint32_t size) {
        const std::uint64_t length = files_[file].length;
        const auto available = static_cast<std::int64_t>(offset >= length ? 0 : (length - offset) / size);
        count = std::clamp<std::int64_t>(count, 0, available);
        if (count > 0) {
            to.push_back(Piece{file, files_[file].start + offset, count, size});
        }
    };
    std::size_t nextFile = 0;  // the first FILE none of whose sectors has an owner yet
    std::uint64_t offset = 0;  // where track i's first index lies in its FILE
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const CueTrack& t = tracks_[i];
        const std::int32_t first = t.indexes.begin()->second;
        if (i == 0 || t.file != tracks_[i - 1].file) {
            const bool continues = i > 0 && tracks_[i - 1].session == t.session;
            std::vector<Piece>& before = continues ? pieces[i - 1].own : pieces[i].lead;
            const std::uint32_t beforeSize = continues ? tracks_[i - 1].sectorSize : t.sectorSize;
            for (std::size_t f = nextFile; f < t.file; ++f) {
                add(before, f, 0, INT64_MAX, beforeSize);
            }
            add(before, t.file, 0, first, t.sectorSize);
            offset = static_cast<std::uint64_t>(first) * t.sectorSize;
            nextFile = t.file + 1;
        }
        const bool nextInFile = i + 1 < tracks_.size() && tracks_[i + 1].file == t.file;
        const std::int64_t count = nextInFile ? tracks_[i + 1].indexes.begin()->second - first : INT64_MAX;
        add(pieces[i].own, t.file, offset, count, t.sectorSize);
        offset += static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)) * t.sectorSize;
    }
    for (std::size_t f = nextFile; f < files_.size(); ++f) {
        add(pieces.back().own, f, 0, INT64_MAX, tracks_.back().sectorSize);
    }
    return pieces;
}

// Lays track i from next on: the gap between sessions, its pregap (PREGAP,
// or 150 sectors for a session's first track that has none), its stored
// sectors and its POSTGAP. Every step stays within the LBAs a CD can address.
bool CueParser::layTrack(Disc& disc, std::size_t i, const TrackPieces& pieces, std::int64_t& next,
                         std::string& error) const {
    const CueTrack& c = tracks_[i];
    auto advance = [&](std::int64_t sectors, int line) {
        next += sectors;
        if (next > LAST_LEAD_OUT) {
            error = lineError(path_, line, "the image is too large for a CD");
            return false;
        }
        return true;
    };
    std::int64_t pregap = c.pregap;
    if (i > 0 && c.session != tracks_[i - 1].session) {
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
            if (!advance(p.count, fileLines_[p.file])) {
                return false;
            }
            disc.extents.push_back(Extent{first, static_cast<std::int32_t>(p.count), p.file, p.offset, p.sectorSize,
                                          files_[p.file].swapAudioBytes, false, 0, 0});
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
        error = lineError(path_, c.line, "track " + std::to_string(c.number) + " holds no sector of its FILE");
        return false;
    }
    if (!t.indexStarts.empty() && t.indexStarts.back() >= next) {
        error = lineError(path_, c.line, "the last INDEX of track " + std::to_string(c.number) + " lies past its FILE's end");
        return false;
    }
    disc.tracks.push_back(t);
    return advance(c.postgap, c.line);
}

std::shared_ptr<Disc> CueParser::build(std::string& error) {
    auto disc = std::make_shared<Disc>();
    disc->path = path_;
    disc->mcn = mcn_;
    disc->cdText = cdText_;
    for (const CueFile& f : files_) {
        disc->files.push_back(f.data);
    }
    const std::vector<TrackPieces> pieces = piecesOfTracks();
    std::int64_t next = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (!layTrack(*disc, i, pieces[i], next, error)) {
            return nullptr;
        }
    }
    disc->sessions.back().leadOut = static_cast<std::int32_t>(next);
    if (std::string problem = finishDisc(*disc); !problem.empty()) {
        error = path_ + ": " + problem;
        return nullptr;
    }
    if (std::any_of(tracks_.begin(), tracks_.end(), [](const CueTrack& t) { return t.cdi; })) {
        disc->discType = DISC_TYPE_CD_I;
    }
    return disc;
}

}  // namespace

std::shared_ptr<const Disc> loadCueSheet(const std::string& path, std::string& error) {
    CueParser parser(path);
    if (!parser.parse(error)) {
        return nullptr;
    }
    return parser.build(error);
}

}  // namespace vdrive
