// Cue sheets: FILE (BINARY, MOTOROLA), TRACK with its mode, INDEX, PREGAP,
// POSTGAP, CATALOG, ISRC, FLAGS, CDTEXTFILE and REM SESSION. INDEX times
// count sectors of the track's own size from the start of its FILE; PREGAP
// and POSTGAP are sectors the FILE does not store.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "address.h"
#include "cd_text.h"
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

struct CueFile {
    std::shared_ptr<ImageFile> image;
    bool swapAudioBytes = false;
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
    std::int32_t storedInFile(std::size_t i, std::uint64_t offset) const;

    std::string path_;
    int line_ = 0;
    int session_ = 1;
    std::string mcn_;
    std::vector<CueFile> files_;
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
        if (tracks_.empty() || w.size() != 2 || !isIsrc(w[1])) {
            what = tracks_.empty() ? "ISRC before any TRACK" : "ISRC needs 12 characters: 5 letters or digits, 7 digits";
            return false;
        }
        tracks_.back().isrc = w[1];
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
    const std::string type = upper(w[2]);
    if (type != "BINARY" && type != "MOTOROLA") {
        what = "unsupported FILE type \"" + w[2] + "\" (BINARY or MOTOROLA)";
        return false;
    }
    std::string error;
    auto image = ImageFile::open(besideFile(path_, w[1]), error);
    if (!image) {
        what = "cannot open the data file \"" + w[1] + "\"";
        return false;
    }
    files_.push_back(CueFile{image, type == "MOTOROLA"});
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
    auto image = w.size() == 2 ? ImageFile::open(besideFile(path_, w[1]), error) : nullptr;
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

// The sectors track i stores in its FILE from offset on: up to the next
// track of the same FILE, or to the end of the FILE.
std::int32_t CueParser::storedInFile(std::size_t i, std::uint64_t offset) const {
    const CueTrack& t = tracks_[i];
    if (i + 1 < tracks_.size() && tracks_[i + 1].file == t.file) {
        return tracks_[i + 1].indexes.begin()->second - t.indexes.begin()->second;
    }
    const std::uint64_t size = files_[t.file].image->size();
    const std::uint64_t sectors = offset >= size ? 0 : (size - offset) / t.sectorSize;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(sectors, 0x7FFFFFFF / 2));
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

std::shared_ptr<Disc> CueParser::build(std::string& error) {
    auto disc = std::make_shared<Disc>();
    disc->path = path_;
    disc->mcn = mcn_;
    disc->cdText = cdText_;
    for (const CueFile& f : files_) {
        disc->files.push_back(f.image);
    }
    std::int32_t next = 0;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const CueTrack& c = tracks_[i];
        const bool newFile = i == 0 || tracks_[i - 1].file != c.file;
        const std::int32_t firstStored = c.indexes.begin()->second;
        if (newFile) {
            offset = static_cast<std::uint64_t>(firstStored) * c.sectorSize;
        }
        std::int32_t pregap = c.pregap;
        if (i > 0 && c.session != tracks_[i - 1].session) {
            const std::int32_t leadOut = next;
            disc->sessions.back().leadOut = leadOut;
            next = leadOut + (disc->sessions.size() == 1 ? 6750 : 2250) + 4500;
            if (pregap == 0 && c.indexes.count(0) == 0) {
                pregap = 150;
            }
        }
        if (disc->sessions.empty() || disc->sessions.back().number != c.session) {
            disc->sessions.push_back(Session{c.session, 0, 0, 0});
        }
        const std::int32_t stored = storedInFile(i, offset);
        if (stored <= c.indexes.at(1) - firstStored) {
            error = lineError(path_, c.line, "track " + std::to_string(c.number) + " holds no sector of its FILE");
            return nullptr;
        }
        disc->tracks.push_back(trackOf(c, next, next + pregap - firstStored));
        disc->extents.push_back(Extent{next + pregap, stored, c.file, offset, c.sectorSize,
                                       files_[c.file].swapAudioBytes, false, 0, 0});
        offset += static_cast<std::uint64_t>(stored) * c.sectorSize;
        next += pregap + stored + c.postgap;
    }
    disc->sessions.back().leadOut = next;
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
