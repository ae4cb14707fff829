// Cue sheets: FILE (BINARY, MOTOROLA, WAVE, FLAC), TRACK with its mode,
// INDEX, PREGAP, POSTGAP, CATALOG, ISRC, FLAGS, CDTEXTFILE and REM SESSION.
// INDEX times count sectors of the track's own size from the start of its
// FILE; PREGAP and POSTGAP are sectors the FILE does not store. The sheet
// read here is laid onto the disc by cue_layout.cpp.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "cue_sheet.h"
#include "disc/address.h"
#include "disc/cd_text.h"
#include "disc/sector.h"
#include "loaders.h"
#include "text_lines.h"
#include "track_modes.h"

namespace virtual_drive {

namespace {

const char* const CD_TEXT_COMMANDS[CD_TEXT_KINDS] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER",
                                                     "MESSAGE"};
const char* const IGNORED[] = {"DISC_ID", "GENRE", "TOC_INFO1", "TOC_INFO2", "UPC_EAN", "SIZE_INFO", "REM"};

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
    frames = mmc::framesOfMsf(parts[0], parts[1], parts[2]);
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

class CueParser {
public:
    explicit CueParser(std::string path) { sheet_.path = std::move(path); }
    bool parse(std::string& error);
    const CueSheet& sheet() const { return sheet_; }

private:
    bool command(const std::vector<std::string>& w, std::string& what);
    bool file(const std::vector<std::string>& w, std::string& what);
    bool track(const std::vector<std::string>& w, std::string& what);
    bool index(const std::vector<std::string>& w, std::string& what);
    bool gap(const std::vector<std::string>& w, std::string& what);
    bool flags(const std::vector<std::string>& w, std::string& what);
    bool cdTextFile(const std::vector<std::string>& w, std::string& what);
    bool text(std::size_t kind, const std::vector<std::string>& w, std::string& what);

    CueSheet sheet_;
    int line_ = 0;
    int session_ = 1;
    OpenedFiles opened_;  // while the sheet is read
    std::vector<CdTexts> texts_{1};  // the disc's, then one per track
    bool cdTextFile_ = false;
};

bool CueParser::parse(std::string& error) {
    std::ifstream in(sheet_.path, std::ios::binary);
    if (!in) {
        error = sheet_.path + ": cannot open the file";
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
            error = lineError(sheet_.path, line_, what);
            return false;
        }
    }
    for (const CueTrack& t : sheet_.tracks) {
        if (t.indexes.count(1) == 0) {
            error = lineError(sheet_.path, t.line, "track " + std::to_string(t.number) + " has no INDEX 01");
            return false;
        }
    }
    if (sheet_.tracks.empty()) {
        error = sheet_.path + ": no TRACK";
        return false;
    }
    texts_.resize(sheet_.tracks.size() + 1);
    if (!cdTextFile_ && !buildCdText(texts_, sheet_.tracks.front().number, sheet_.cdText)) {
        error = sheet_.path + ": the CD-TEXT of TITLE, PERFORMER, ... lines needs more than 256 packs";
        return false;
    }
    return true;
}

bool CueParser::command(const std::vector<std::string>& w, std::string& what) {
    const std::string name = upperCase(w[0]);
    if (name == "REM" && w.size() >= 3 && upperCase(w[1]) == "SESSION") {
        long long n = 0;
        if (!sheet_.tracks.empty() && sheet_.tracks.back().session != session_) {
            what = "session " + std::to_string(session_) + " holds no track";
            return false;
        }
        const int expected = sheet_.tracks.empty() ? 1 : session_ + 1;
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
        sheet_.mcn = w[1];
        return true;
    }
    if (name == "ISRC") {
        const std::string isrc = w.size() == 2 ? undashedIsrc(w[1]) : std::string();
        if (sheet_.tracks.empty() || !isIsrc(isrc)) {
            what = sheet_.tracks.empty() ? "ISRC before any TRACK"
                                   : "ISRC needs 12 characters: 5 letters or digits, 7 digits (or CC-OOO-YY-NNNNN)";
            return false;
        }
        sheet_.tracks.back().isrc = isrc;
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
    if (!openCueFile(sheet_.path, w[1], upperCase(w[2]), opened_, f, what)) {
        return false;
    }
    sheet_.files.push_back(f);
    sheet_.fileLines.push_back(line_);
    return true;
}

bool CueParser::track(const std::vector<std::string>& w, std::string& what) {
    long long number = 0;
    if (sheet_.files.empty()) {
        what = "TRACK before any FILE";
        return false;
    }
    if (w.size() != 3 || !parseInteger(w[1], number) || number < 1 || number > 99) {
        what = "TRACK needs a number from 1 to 99 and a mode";
        return false;
    }
    if (!sheet_.tracks.empty() && number != sheet_.tracks.back().number + 1) {
        what = "track " + w[1] + " does not follow track " + std::to_string(sheet_.tracks.back().number);
        return false;
    }
    const TrackModeName* m = trackModeNamed(upperCase(w[2]), ModeNames::cueSheet);
    if (m == nullptr) {
        what = "unsupported track mode \"" + w[2] + "\"";
        return false;
    }
    CueTrack t;
    t.number = static_cast<int>(number);
    t.line = line_;
    t.session = session_;
    t.mode = m->mode;
    t.sectorSize = m->size;
    t.cdi = isCdiMode(*m);
    t.file = sheet_.files.size() - 1;
    sheet_.tracks.push_back(t);
    return true;
}

bool CueParser::index(const std::vector<std::string>& w, std::string& what) {
    long long number = 0;
    std::int32_t frames = 0;
    if (sheet_.tracks.empty()) {
        what = "INDEX before any TRACK";
        return false;
    }
    if (w.size() != 3 || !parseInteger(w[1], number) || number < 0 || number > 99 || !parseTime(w[2], frames)) {
        what = "INDEX needs a number from 0 to 99 and a time mm:ss:ff (ss below 60, ff below 75)";
        return false;
    }
    CueTrack& t = sheet_.tracks.back();
    if (t.file != sheet_.files.size() - 1) {
        if (!t.indexes.empty()) {
            what = "the indexes of track " + std::to_string(t.number) + " lie in two FILEs";
            return false;
        }
        t.file = sheet_.files.size() - 1;  // a FILE line between TRACK and its first INDEX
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
    const bool pre = upperCase(w[0]) == "PREGAP";
    if (sheet_.tracks.empty() || w.size() != 2 || !parseTime(w[1], frames)) {
        what = sheet_.tracks.empty() ? w[0] + " before any TRACK" : w[0] + " needs a time mm:ss:ff";
        return false;
    }
    CueTrack& t = sheet_.tracks.back();
    if (pre != t.indexes.empty()) {
        what = pre ? "PREGAP after INDEX" : "POSTGAP before INDEX";
        return false;
    }
    (pre ? t.pregap : t.postgap) = frames;
    return true;
}

bool CueParser::flags(const std::vector<std::string>& w, std::string& what) {
    if (sheet_.tracks.empty()) {
        what = "FLAGS before any TRACK";
        return false;
    }
    std::uint8_t control = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::string f = upperCase(w[i]);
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
    sheet_.tracks.back().flags = control;
    return true;
}

// TITLE, PERFORMER, ...: before the first TRACK the disc's, after it the track's.
bool CueParser::text(std::size_t kind, const std::vector<std::string>& w, std::string& what) {
    if (w.size() != 2) {
        what = w[0] + " needs one text (in double quotes when it holds blanks)";
        return false;
    }
    texts_.resize(sheet_.tracks.size() + 1);
    texts_.back()[kind] = w[1].substr(0, 160);
    return true;
}

// Packs of 18 bytes, with or without the 4-byte header READ TOC gives them.
bool CueParser::cdTextFile(const std::vector<std::string>& w, std::string& what) {
    std::string error;
    std::string found;
    if (w.size() == 2 && !findBeside(sheet_.path, w[1], found, what)) {
        return false;
    }
    auto image = w.size() == 2 ? ImageFile::open(found, error) : nullptr;
    if (!image) {
        what = w.size() == 2 ? "cannot open the CD-TEXT file \"" + w[1] + "\"" : "CDTEXTFILE needs a name";
        return false;
    }
    const std::uint64_t size = image->size();
    const std::uint64_t skip = size % 18 == 4 ? 4 : 0;
    if ((size - skip) % 18 != 0 || size > 18 * MAX_CD_TEXT_PACKS + 4) {
        what = "the CD-TEXT file does not hold whole 18-byte packs";
        return false;
    }
    if (sheet_.cdText.size() + (size - skip) / 18 > MAX_CD_TEXT_PACKS) {
        what = "more CD-TEXT than a disc holds (" + std::to_string(MAX_CD_TEXT_PACKS) + " packs: 8 blocks of 256)";
        return false;
    }
    for (std::uint64_t at = skip; at < size; at += 18) {
        CdTextPack pack{};
        image->read(at, pack.data(), pack.size());
        sheet_.cdText.push_back(pack);
    }
    cdTextFile_ = true;
    return true;
}

}  // namespace

std::shared_ptr<const Disc> loadCueSheet(const std::string& path, std::string& error) {
    CueParser parser(path);
    if (!parser.parse(error)) {
        return nullptr;
    }
    return layCueSheet(parser.sheet(), error);
}

}  // namespace virtual_drive
