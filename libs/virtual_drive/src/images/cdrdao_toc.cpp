// cdrdao TOC files: a header (CATALOG, CD_DA, CD_ROM, CD_ROM_XA, CD_TEXT)
// and TRACKs, each with its mode and sub-channel mode (RW, RW_RAW), its
// flags (COPY, PRE_EMPHASIS, FOUR_CHANNEL_AUDIO, ISRC, CD_TEXT) and the
// statements whose data make it up, one after the other: FILE/AUDIOFILE,
// DATAFILE, SILENCE, ZERO, PREGAP; START ends its pregap, INDEX counts
// from its start. The tracks lie one after the other from LBA 0, in one
// session. Raw audio files hold big-endian samples (SWAP: little-endian),
// .wav files little-endian ones.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "cue_file.h"
#include "disc/address.h"
#include "disc/cd_text.h"
#include "disc/sector.h"
#include "loaders.h"
#include "spliced_source.h"
#include "text_lines.h"
#include "toc_tokens.h"
#include "track_modes.h"

namespace virtual_drive {

namespace {

// A TOC is a short text file; anything much longer is not one.
constexpr std::uint64_t MAX_TOC_BYTES = 4 * 1024 * 1024;
constexpr std::uint32_t SAMPLE_BYTES = 4;
constexpr std::uint32_t SAMPLES_PER_SECTOR = RAW_SECTOR / SAMPLE_BYTES;

const char* const CD_TEXT_ITEMS[CD_TEXT_KINDS] = {"TITLE",    "PERFORMER", "SONGWRITER",
                                                  "COMPOSER", "ARRANGER",  "MESSAGE"};
// Items read and checked, but not made into packs.
const char* const OTHER_CD_TEXT_ITEMS[] = {"DISC_ID",   "GENRE",     "TOC_INFO1", "TOC_INFO2", "UPC_EAN",   "ISRC",
                                           "SIZE_INFO", "RESERVED1", "RESERVED2", "RESERVED3", "RESERVED4", "CLOSED"};

struct TocTrack {
    int line = 0;
    const TrackModeName* mode = nullptr;
    bool subchannel = false;
    std::uint8_t control = 0;
    std::string isrc;
    std::vector<SplicedPiece> pieces;
    std::uint64_t bytes = 0;
    std::int64_t pregap = -1;           // sectors; -1: no START or PREGAP
    std::vector<std::int64_t> indexes;  // sectors from the track's start
    std::uint32_t block() const { return mode->size + (subchannel ? SUBCHANNEL : 0); }
    bool audio() const { return mode->mode == TrackMode::audio; }
};

class TocReader {
public:
    explicit TocReader(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<Disc> read(std::string& error);

private:
    bool fail(int line, const std::string& what);
    bool fail(const std::string& what) { return fail(lastLine(), what); }
    int lastLine() const;
    const TocToken* peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }
    bool peekWord(const char* word) const;
    bool take(TocToken& t, const char* what);
    bool expectMark(const char* mark);
    bool inBlock(TocToken& t);
    bool stringValue(const std::string& of, std::string& value);
    bool header();
    bool track();
    bool trackStatement(TocTrack& t, const TocToken& word);
    bool flag(TocTrack& t, const std::string& word, bool& matched);
    bool msf(const std::string& of, std::int64_t& frames);
    bool length(const TocTrack& t, const std::string& of, std::uint64_t& bytes, bool optional, bool& given);
    bool addBytes(TocTrack& t, SplicedPiece piece, int line);
    bool file(TocTrack& t, const TocToken& word);
    bool zeros(TocTrack& t, const TocToken& word);
    bool start(TocTrack& t, const TocToken& word);
    bool cdText(std::size_t texts);
    bool cdTextLanguage(std::size_t texts, bool kept);
    bool cdTextData(std::string& value);
    bool lay(Disc& disc);
    void layExtents(Disc& disc, const TocTrack& t, std::size_t file, std::int32_t first, std::int64_t sectors) const;

    std::string path_;
    std::string error_;
    std::vector<TocToken> tokens_;
    std::size_t at_ = 0;
    std::string mcn_;
    std::uint8_t discType_ = 0xFF;
    std::vector<TocTrack> tracks_;
    std::vector<CdTexts> texts_{1};
    OpenedFiles opened_;
};

bool TocReader::fail(int line, const std::string& what) {
    if (error_.empty()) {
        error_ = lineError(path_, line, what);
    }
    return false;
}

int TocReader::lastLine() const {
    if (tokens_.empty()) {
        return 1;
    }
    return tokens_[std::min(at_, tokens_.size()) - (at_ == 0 ? 0 : 1)].line;
}

bool TocReader::peekWord(const char* word) const {
    const TocToken* t = peek();
    return t != nullptr && t->kind == TocToken::Kind::word && upperCase(t->text) == word;
}

bool TocReader::take(TocToken& t, const char* what) {
    if (at_ >= tokens_.size()) {
        return fail(std::string("the file ends where ") + what + " should follow");
    }
    t = tokens_[at_++];
    return true;
}

bool TocReader::expectMark(const char* mark) {
    TocToken t;
    if (!take(t, (std::string("'") + mark + "'").c_str())) {
        return false;
    }
    if (t.kind != TocToken::Kind::mark || t.text != mark) {
        return fail(t.line, std::string("expected '") + mark + "', not \"" + t.text + "\"");
    }
    return true;
}

// The next token of a { ... } block; false at its '}' (taken) and at the
// end of the file (an error).
bool TocReader::inBlock(TocToken& t) { return take(t, "'}'") && !(t.kind == TocToken::Kind::mark && t.text == "}"); }

bool TocReader::stringValue(const std::string& of, std::string& value) {
    TocToken t;
    if (!take(t, "a string")) {
        return false;
    }
    if (t.kind != TocToken::Kind::string) {
        return fail(t.line, of + " needs a string in double quotes");
    }
    value = t.text;
    return true;
}

// MM:SS:FF (seconds below 60, frames below 75), or a plain number of sectors
// is not a time.
bool TocReader::msf(const std::string& of, std::int64_t& frames) {
    TocToken t;
    if (!take(t, "a time MM:SS:FF")) {
        return false;
    }
    long long parts[3] = {0, 0, 0};
    std::istringstream in(t.text);
    char colon1 = 0;
    char colon2 = 0;
    if (t.kind != TocToken::Kind::word || t.text.size() > 12 ||
        !(in >> parts[0] >> colon1 >> parts[1] >> colon2 >> parts[2]) || !in.eof() || colon1 != ':' || colon2 != ':' ||
        parts[0] < 0 || parts[1] < 0 || parts[1] > 59 || parts[2] < 0 || parts[2] > 74) {
        return fail(t.line, of + " needs a time MM:SS:FF (SS below 60, FF below 75), not \"" + t.text + "\"");
    }
    frames = (parts[0] * 60 + parts[1]) * 75 + parts[2];
    return true;
}

// A length or position: MM:SS:FF counts sectors of the track's block;
// a plain number counts samples in an audio track, bytes in a data track.
bool TocReader::length(const TocTrack& t, const std::string& of, std::uint64_t& bytes, bool optional, bool& given) {
    const TocToken* next = peek();
    given = next != nullptr && next->kind == TocToken::Kind::word && !next->text.empty() && next->text[0] >= '0' &&
            next->text[0] <= '9';
    if (!given) {
        return optional || fail(of + " needs a length");
    }
    if (next->text.find(':') != std::string::npos) {
        std::int64_t frames = 0;
        if (!msf(of, frames)) {
            return false;
        }
        bytes = static_cast<std::uint64_t>(frames) * t.block();
        return true;
    }
    long long n = 0;
    if (!parseInteger(next->text, n) || n < 0 || n > (1LL << 40)) {
        return fail(next->line, of + ": bad number \"" + next->text + "\"");
    }
    ++at_;
    const auto value = static_cast<std::uint64_t>(n);
    bytes = t.audio() ? value / SAMPLES_PER_SECTOR * t.block() + value % SAMPLES_PER_SECTOR * SAMPLE_BYTES : value;
    return true;
}

bool TocReader::addBytes(TocTrack& t, SplicedPiece piece, int line) {
    if (piece.length == 0) {
        return true;
    }
    t.bytes += piece.length;
    if (t.bytes / t.block() > static_cast<std::uint64_t>(LAST_LEAD_OUT)) {
        return fail(line, "the image is too large for a CD");
    }
    t.pieces.push_back(std::move(piece));
    return true;
}

// FILE/AUDIOFILE "name" [SWAP] [#offset] start [length];
// DATAFILE "name" [#offset] [length].
bool TocReader::file(TocTrack& t, const TocToken& word) {
    const std::string kind = upperCase(word.text);
    std::string name;
    if (!stringValue(kind, name)) {
        return false;
    }
    bool swap = false;
    if (kind != "DATAFILE" && peekWord("SWAP")) {
        swap = true;
        ++at_;
    }
    std::uint64_t offset = 0;
    if (const TocToken* mark = peek(); mark != nullptr && mark->kind == TocToken::Kind::offset) {
        long long n = 0;
        if (!parseInteger(mark->text, n) || n < 0) {
            return fail(mark->line, kind + ": bad offset #" + mark->text);
        }
        offset = static_cast<std::uint64_t>(n);
        ++at_;
    }
    bool given = false;
    std::uint64_t from = 0;
    if (kind != "DATAFILE" && !length(t, kind, from, false, given)) {
        return false;
    }
    std::uint64_t bytes = 0;
    if (!length(t, kind, bytes, true, given)) {
        return false;
    }
    const bool wave = lowerCase(std::filesystem::path(name).extension().string()) == ".wav";
    const std::string type = !t.audio() ? "BINARY" : wave ? "WAVE" : "MOTOROLA";
    CueFile f;
    std::string what;
    if (!openCueFile(path_, name, type, opened_, f, what)) {
        return fail(word.line, what);
    }
    const std::uint64_t first = offset + from;
    if (first > f.length || (given && bytes > f.length - first)) {
        return fail(word.line, "\"" + name + "\" holds " + std::to_string(f.length) + " bytes; its data from byte " +
                                   std::to_string(first) + (given ? " for " + std::to_string(bytes) + " bytes" : "") +
                                   " runs past its end");
    }
    if (!given || bytes == 0) {
        bytes = f.length - first;
    }
    return addBytes(t, SplicedPiece{f.data, f.start + first, bytes, t.audio() && (f.swapAudioBytes != swap)},
                    word.line);
}

// SILENCE length; ZERO [mode [sub-channel mode]] length; PREGAP MM:SS:FF.
bool TocReader::zeros(TocTrack& t, const TocToken& word) {
    const std::string kind = upperCase(word.text);
    std::uint64_t bytes = 0;
    if (kind == "PREGAP") {
        std::int64_t frames = 0;
        if (!msf(kind, frames)) {
            return false;
        }
        if (t.pregap >= 0 || t.bytes != 0) {
            return fail(word.line, t.pregap >= 0 ? "a second START or PREGAP" : "PREGAP after the track's data");
        }
        t.pregap = frames;
        return addBytes(t, SplicedPiece{nullptr, 0, static_cast<std::uint64_t>(frames) * t.block(), false}, word.line);
    }
    if (kind == "ZERO") {
        for (int skipped = 0; skipped < 2 && peek() != nullptr && peek()->kind == TocToken::Kind::word &&
                              !peek()->text.empty() && !(peek()->text[0] >= '0' && peek()->text[0] <= '9');
             ++skipped) {
            ++at_;  // the mode and sub-channel mode the zeros are written in
        }
    }
    bool given = false;
    return length(t, kind, bytes, false, given) && addBytes(t, SplicedPiece{nullptr, 0, bytes, false}, word.line);
}

// START [MM:SS:FF]: index 1 begins there, or after the data so far.
bool TocReader::start(TocTrack& t, const TocToken& word) {
    if (t.pregap >= 0) {
        return fail(word.line, "a second START or PREGAP");
    }
    const TocToken* next = peek();
    if (next != nullptr && next->kind == TocToken::Kind::word && next->text.find(':') != std::string::npos) {
        return msf("START", t.pregap);
    }
    t.pregap = static_cast<std::int64_t>((t.bytes + t.block() - 1) / t.block());
    return true;
}

bool TocReader::flag(TocTrack& t, const std::string& word, bool& matched) {
    matched = true;
    if (word == "NO") {
        TocToken what;
        if (!take(what, "COPY or PRE_EMPHASIS")) {
            return false;
        }
        const std::string which = upperCase(what.text);
        if (which != "COPY" && which != "PRE_EMPHASIS") {
            return fail(what.line, "NO must be followed by COPY or PRE_EMPHASIS, not \"" + what.text + "\"");
        }
        t.control &= static_cast<std::uint8_t>(which == "COPY" ? ~CONTROL_DCP : ~CONTROL_PRE);
    } else if (word == "COPY") {
        t.control |= CONTROL_DCP;
    } else if (word == "PRE_EMPHASIS") {
        t.control |= CONTROL_PRE;
    } else if (word == "TWO_CHANNEL_AUDIO") {
        t.control &= static_cast<std::uint8_t>(~CONTROL_4CH);
    } else if (word == "FOUR_CHANNEL_AUDIO") {
        t.control |= CONTROL_4CH;
    } else if (word == "ISRC") {
        std::string isrc;
        if (!stringValue("ISRC", isrc)) {
            return false;
        }
        if (!isIsrc(isrc)) {
            return fail("ISRC needs 12 characters: 5 capital letters or digits, then 7 digits");
        }
        t.isrc = isrc;
    } else {
        matched = false;
    }
    return true;
}

bool TocReader::trackStatement(TocTrack& t, const TocToken& word) {
    const std::string w = upperCase(word.text);
    bool matched = false;
    if (!flag(t, w, matched)) {
        return false;
    }
    if (matched) {
        return true;
    }
    if (w == "FILE" || w == "AUDIOFILE" || w == "DATAFILE") {
        return file(t, word);
    }
    if (w == "SILENCE" || w == "ZERO" || w == "PREGAP") {
        return zeros(t, word);
    }
    if (w == "START") {
        return start(t, word);
    }
    if (w == "INDEX") {
        std::int64_t frames = 0;
        if (!msf("INDEX", frames)) {
            return false;
        }
        if (frames <= (t.indexes.empty() ? 0 : t.indexes.back())) {
            return fail(word.line, "INDEX " + tokens_[at_ - 1].text + " does not come after the index before it");
        }
        if (t.indexes.size() >= 98) {
            return fail(word.line, "more than 99 indexes in a track");
        }
        t.indexes.push_back(frames);
        return true;
    }
    if (w == "CD_TEXT") {
        return cdText(tracks_.size());
    }
    if (w == "FIFO") {
        return fail(word.line, "FIFO: the data of a FIFO cannot be served");
    }
    return fail(word.line, "unknown word \"" + word.text + "\" in a track");
}

bool TocReader::track() {
    TocToken word;
    TocToken mode;
    take(word, "TRACK");
    if (!take(mode, "a track mode")) {
        return false;
    }
    TocTrack t;
    t.line = word.line;
    t.mode = trackModeNamed(upperCase(mode.text), ModeNames::toc);
    if (t.mode == nullptr || mode.kind != TocToken::Kind::word) {
        return fail(mode.line, "unknown track mode \"" + mode.text + "\"");
    }
    if (tracks_.size() == 99) {
        return fail(word.line, "more than 99 tracks");
    }
    if (peekWord("RW") || peekWord("RW_RAW")) {
        t.subchannel = true;
        ++at_;
    }
    texts_.resize(tracks_.size() + 2);
    tracks_.push_back(std::move(t));
    while (peek() != nullptr && !peekWord("TRACK")) {
        TocToken statement;
        take(statement, "a statement");
        if (statement.kind != TocToken::Kind::word) {
            return fail(statement.line, "unexpected \"" + statement.text + "\" in a track");
        }
        if (!trackStatement(tracks_.back(), statement)) {
            return false;
        }
    }
    return true;
}

bool TocReader::header() {
    while (peek() != nullptr && !peekWord("TRACK")) {
        TocToken word;
        take(word, "a statement");
        const std::string w = upperCase(word.text);
        if (word.kind != TocToken::Kind::word) {
            return fail(word.line, "unexpected \"" + word.text + "\"");
        }
        if (w == "CATALOG") {
            if (!stringValue("CATALOG", mcn_)) {
                return false;
            }
            if (mcn_.size() != 13 ||
                !std::all_of(mcn_.begin(), mcn_.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return fail(word.line, "CATALOG needs 13 digits");
            }
        } else if (w == "CD_DA" || w == "CD_ROM") {
            discType_ = DISC_TYPE_CD_ROM;
        } else if (w == "CD_ROM_XA") {
            discType_ = DISC_TYPE_CD_ROM_XA;
        } else if (w == "CD_I") {
            discType_ = DISC_TYPE_CD_I;
        } else if (w == "CD_TEXT") {
            if (!cdText(0)) {
                return false;
            }
        } else {
            return fail(word.line, "unknown word \"" + word.text + "\"");
        }
    }
    return true;
}

// { 0, 10, 255, ... } or a string.
bool TocReader::cdTextData(std::string& value) {
    const TocToken* next = peek();
    if (next != nullptr && next->kind == TocToken::Kind::string) {
        value = next->text.substr(0, 160);
        ++at_;
        return true;
    }
    if (!expectMark("{")) {
        return false;
    }
    value.clear();
    for (TocToken byte; inBlock(byte);) {
        long long n = 0;
        if (byte.kind != TocToken::Kind::mark && (!parseInteger(byte.text, n) || n < 0 || n > 255)) {
            return fail(byte.line, "CD-TEXT binary data needs numbers from 0 to 255, not \"" + byte.text + "\"");
        }
    }
    return error_.empty();
}

// LANGUAGE n { ITEM data ... }; the items of language 0 (block 0) are kept.
bool TocReader::cdTextLanguage(std::size_t texts, bool kept) {
    if (!expectMark("{")) {
        return false;
    }
    for (TocToken item; inBlock(item);) {
        const std::string name = upperCase(item.text);
        const auto* kind = std::find(std::begin(CD_TEXT_ITEMS), std::end(CD_TEXT_ITEMS), name);
        if (item.kind != TocToken::Kind::word ||
            (kind == std::end(CD_TEXT_ITEMS) &&
             std::find(std::begin(OTHER_CD_TEXT_ITEMS), std::end(OTHER_CD_TEXT_ITEMS), name) ==
                 std::end(OTHER_CD_TEXT_ITEMS))) {
            return fail(item.line, "unknown CD-TEXT item \"" + item.text + "\"");
        }
        std::string value;
        if (!cdTextData(value)) {
            return false;
        }
        if (kept && kind != std::end(CD_TEXT_ITEMS)) {
            texts_[texts][static_cast<std::size_t>(kind - std::begin(CD_TEXT_ITEMS))] = value;
        }
    }
    return error_.empty();
}

// CD_TEXT { [LANGUAGE_MAP { n : code ... }] LANGUAGE n { ... } ... }
bool TocReader::cdText(std::size_t texts) {
    if (!expectMark("{")) {
        return false;
    }
    for (TocToken word; inBlock(word);) {
        const std::string w = upperCase(word.text);
        if (w == "LANGUAGE_MAP") {
            if (!expectMark("{")) {
                return false;
            }
            for (TocToken entry; inBlock(entry);) {}
            if (!error_.empty()) {
                return false;
            }
        } else if (w == "LANGUAGE") {
            TocToken number;
            long long n = 0;
            if (!take(number, "a language number") || !parseInteger(number.text, n) || n < 0 || n > 7) {
                return fail(word.line, "LANGUAGE needs a number from 0 to 7");
            }
            if (!cdTextLanguage(texts, n == 0)) {
                return false;
            }
        } else {
            return fail(word.line, "unknown word \"" + word.text + "\" in CD_TEXT");
        }
    }
    return error_.empty();
}

// Sectors made wholly of SILENCE, ZERO or PREGAP in a track whose mode makes
// them as gaps are left to the drive to make; the others are read from the
// track's bytes.
void TocReader::layExtents(Disc& disc, const TocTrack& t, std::size_t file, std::int32_t first,
                           std::int64_t sectors) const {
    const std::uint64_t block = t.block();
    std::vector<std::pair<std::int64_t, std::int64_t>> zeroRuns;  // whole sectors [from, to)
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < t.pieces.size();) {
        std::uint64_t end = at;
        std::size_t j = i;
        for (; j < t.pieces.size() && !t.pieces[j].file; ++j) {
            end += t.pieces[j].length;
        }
        // Sectors of zeros the TOC gives (SILENCE, ZERO, PREGAP) are made
        // as a gap is: silence, or zero data with its header (Mode 2: Form
        // 2); a Form 1 or Mode 0 track keeps its own form of them.
        if (j > i && !keepsOwnZeros(*t.mode)) {
            const auto from = static_cast<std::int64_t>((at + block - 1) / block);
            const auto to = static_cast<std::int64_t>(end / block);
            if (from < to) {
                zeroRuns.emplace_back(from, to);
            }
        }
        at = end + (j < t.pieces.size() ? t.pieces[j].length : 0);
        i = j + 1;
    }
    zeroRuns.emplace_back(sectors, sectors);
    std::int64_t next = 0;
    for (const auto& [from, to] : zeroRuns) {
        if (from > next) {
            Extent e{first + static_cast<std::int32_t>(next),
                     static_cast<std::int32_t>(from - next),
                     file,
                     static_cast<std::uint64_t>(next) * block,
                     t.mode->size,
                     false,
                     t.subchannel,
                     file,
                     static_cast<std::uint64_t>(next) * block + t.mode->size};
            e.stride = t.block();
            e.subFormat = SubFormat::rawRW;
            e.subStride = t.block();
            disc.extents.push_back(e);
        }
        next = to;
    }
}

bool TocReader::lay(Disc& disc) {
    std::int64_t next = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const TocTrack& t = tracks_[i];
        const std::uint64_t block = t.block();
        const auto sectors = static_cast<std::int64_t>((t.bytes + block - 1) / block);
        const std::int64_t pregap = std::max<std::int64_t>(t.pregap, 0);
        if (sectors == 0 || pregap >= sectors) {
            return fail(t.line, "track " + std::to_string(i + 1) +
                                    (sectors == 0 ? " holds no data" : " holds nothing after its START or PREGAP"));
        }
        if (!t.indexes.empty() && t.indexes.back() >= sectors - pregap) {
            return fail(t.line, "an INDEX of track " + std::to_string(i + 1) + " lies past its end");
        }
        if (next + sectors > LAST_LEAD_OUT) {
            return fail(t.line, "the image is too large for a CD");
        }
        const std::uint32_t swapped = t.audio() ? RAW_SECTOR : 0;
        disc.files.push_back(std::make_shared<SplicedSource>(path_ + " track " + std::to_string(i + 1), t.pieces,
                                                             static_cast<std::uint64_t>(sectors) * block,
                                                             static_cast<std::uint32_t>(block), swapped));
        layExtents(disc, t, disc.files.size() - 1, static_cast<std::int32_t>(next), sectors);
        Track track;
        track.number = static_cast<int>(i + 1);
        track.mode = t.mode->mode;
        track.control = static_cast<std::uint8_t>(t.control | (t.audio() ? 0 : CONTROL_DATA));
        track.isrc = t.isrc;
        track.pregapStart = static_cast<std::int32_t>(next);
        track.start = static_cast<std::int32_t>(next + pregap);
        for (std::int64_t index : t.indexes) {
            track.indexStarts.push_back(static_cast<std::int32_t>(track.start + index));
        }
        disc.tracks.push_back(track);
        next += sectors;
    }
    disc.sessions.push_back(Session{1, 1, static_cast<int>(tracks_.size()), static_cast<std::int32_t>(next)});
    return true;
}

std::shared_ptr<Disc> TocReader::read(std::string& error) {
    std::string text;
    {
        auto file = ImageFile::open(path_, error);
        if (!file) {
            return nullptr;
        }
        if (file->size() > MAX_TOC_BYTES) {
            error = path_ + ": " + std::to_string(file->size()) + " bytes: too long for a TOC file";
            return nullptr;
        }
        text.resize(static_cast<std::size_t>(file->size()));
        if (!file->read(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size())) {
            error = path_ + ": cannot read the file";
            return nullptr;
        }
    }
    int line = 0;
    std::string what;
    if (!tokenizeToc(text, tokens_, line, what)) {
        error = lineError(path_, line, what);
        return nullptr;
    }
    bool ok = header();
    while (ok && peek() != nullptr) {
        ok = track();
    }
    auto disc = std::make_shared<Disc>();
    disc->path = path_;
    disc->mcn = mcn_;
    if (ok && tracks_.empty()) {
        error_ = path_ + ": no TRACK";
        ok = false;
    }
    if (ok) {
        texts_.resize(tracks_.size() + 1);
        if (!buildCdText(texts_, 1, disc->cdText)) {
            error_ = path_ + ": the CD-TEXT needs more than 256 packs";
            ok = false;
        }
    }
    if (!ok || !lay(*disc)) {
        error = error_;
        return nullptr;
    }
    if (std::string problem = finishDisc(*disc); !problem.empty()) {
        error = path_ + ": " + problem;
        return nullptr;
    }
    if (discType_ == DISC_TYPE_CD_ROM_XA || discType_ == DISC_TYPE_CD_I) {
        disc->discType = discType_;
    }
    return disc;
}

}  // namespace

std::shared_ptr<const Disc> loadCdrdaoToc(const std::string& path, std::string& error) {
    return TocReader(path).read(error);
}

}  // namespace virtual_drive
