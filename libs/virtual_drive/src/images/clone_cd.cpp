// CloneCD images: the .ccd control file ([CloneCD], [Disc], [Session N],
// [Entry N] full TOC descriptors, [TRACK N], [CDText]), the .img of 2352-byte
// sectors and the optional .sub of 96 de-interleaved sub-channel bytes a
// sector (P, Q, ... W, 12 bytes each). The full TOC and the sub-channel are
// served as recorded. Both files hold the readable sectors of every session
// one after the other, without the lead-out and lead-in between sessions.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "disc/address.h"
#include "disc/sector.h"
#include "disc/subchannel.h"
#include "loaders.h"
#include "text_lines.h"

namespace virtual_drive {

namespace {

struct Value {
    std::string text;
    int line = 0;
};

struct Section {
    std::string name;  // lower case
    int line = 0;
    std::vector<std::pair<std::string, Value>> keys;  // lower-case key
    std::optional<Value> get(const std::string& key) const {
        for (const auto& [k, v] : keys) {
            if (k == key) {
                return v;
            }
        }
        return std::nullopt;
    }
};

class CcdReader {
public:
    explicit CcdReader(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<Disc> read(std::string& error);

private:
    bool parseSections(std::string& error);
    const Section* section(const std::string& name) const;
    bool number(const Section& s, const std::string& key, long& out, std::string& error, bool required = true) const;
    bool readEntry(const Section& s, TocEntry& e, std::string& error) const;
    bool readTracks(Disc& disc, std::string& error) const;
    bool readTrackSection(Track& t, std::string& error) const;
    bool readCdText(Disc& disc, std::string& error) const;
    bool attachFiles(Disc& disc, std::string& error) const;

    std::string path_;
    std::vector<Section> sections_;
};

bool CcdReader::parseSections(std::string& error) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        error = path_ + ": cannot open the file";
        return false;
    }
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        text = trim(text);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text.front() == '[' && text.back() == ']') {
            sections_.push_back(Section{lowerCase(trim(text.substr(1, text.size() - 2))), line, {}});
            continue;
        }
        const auto equals = text.find('=');
        if (equals == std::string::npos || sections_.empty()) {
            error = lineError(path_, line, sections_.empty() ? "a key before any [section]" : "expected key=value");
            return false;
        }
        sections_.back().keys.emplace_back(lowerCase(trim(text.substr(0, equals))),
                                           Value{trim(text.substr(equals + 1)), line});
    }
    return true;
}

const Section* CcdReader::section(const std::string& name) const {
    for (const Section& s : sections_) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

// Decimal, or hexadecimal with 0x.
bool CcdReader::number(const Section& s, const std::string& key, long& out, std::string& error, bool required) const {
    const auto v = s.get(key);
    if (!v) {
        if (required) {
            error = lineError(path_, s.line, "[" + s.name + "] has no " + key);
        }
        return !required;
    }
    char* end = nullptr;
    errno = 0;
    out = std::strtol(v->text.c_str(), &end, 0);
    if (v->text.empty() || errno != 0 || *end != '\0') {
        error = lineError(path_, v->line, "bad number for " + key + ": \"" + v->text + "\"");
        return false;
    }
    return true;
}

bool CcdReader::readEntry(const Section& s, TocEntry& e, std::string& error) const {
    const char* const keys[] = {"session", "point", "adr", "control", "trackno", "amin", "asec", "aframe",
                                "zero",    "pmin",  "psec", "pframe"};
    long v[12] = {};
    for (std::size_t i = 0; i < 12; ++i) {
        if (!number(s, keys[i], v[i], error)) {
            return false;
        }
        if (v[i] < 0 || v[i] > 255) {
            error = lineError(path_, s.get(keys[i])->line, std::string(keys[i]) + " out of range");
            return false;
        }
    }
    auto b = [&v](std::size_t i) { return static_cast<std::uint8_t>(v[i]); };
    e = TocEntry{b(0), static_cast<std::uint8_t>((v[2] & 0x0F) << 4 | (v[3] & 0x0F)), b(4), b(1), b(5), b(6), b(7),
                 b(8), b(9), b(10), b(11)};
    return true;
}

bool CcdReader::readTrackSection(Track& t, std::string& error) const {
    const Section* s = section("track " + std::to_string(t.number));
    if (s == nullptr) {
        t.mode = (t.control & CONTROL_DATA) != 0 ? TrackMode::mode1 : TrackMode::audio;
        return true;
    }
    long mode = (t.control & CONTROL_DATA) != 0 ? 1 : 0;
    long index0 = -1;
    if (!number(*s, "mode", mode, error, false) || !number(*s, "index 0", index0, error, false)) {
        return false;
    }
    if (mode < 0 || mode > 2) {
        error = lineError(path_, s->get("mode")->line, "MODE must be 0, 1 or 2");
        return false;
    }
    t.mode = mode == 0 ? TrackMode::audio : mode == 1 ? TrackMode::mode1 : TrackMode::mode2;
    if (index0 >= 0 && index0 <= t.start) {
        t.pregapStart = static_cast<std::int32_t>(index0);
    }
    for (long n = 2; n < 100; ++n) {
        long at = -1;
        if (!number(*s, "index " + std::to_string(n), at, error, false)) {
            return false;
        }
        if (at > t.start) {
            t.indexStarts.push_back(static_cast<std::int32_t>(at));
        }
    }
    if (const auto isrc = s->get("isrc"); isrc && isrc->text.size() == 12) {
        t.isrc = isrc->text;
    }
    return true;
}

// Sessions from the A2 entries, tracks from the entries of points 1 to 99.
bool CcdReader::readTracks(Disc& disc, std::string& error) const {
    for (const TocEntry& e : disc.recordedToc) {
        const std::int32_t p = lbaOfMsf(e.pmin, e.psec, e.pframe);
        if (e.point == 0xA2) {
            disc.sessions.push_back(Session{e.session, 0, 0, p});
        } else if (e.point == 0xA0 && e.session == 1) {
            disc.discType = e.psec;
        } else if (e.point >= 1 && e.point <= 99 && (e.adrControl >> 4) == 1) {
            Track t;
            t.number = e.point;
            t.session = e.session;
            t.control = static_cast<std::uint8_t>(e.adrControl & 0x0F);
            t.start = p;
            t.pregapStart = p;
            disc.tracks.push_back(t);
        }
    }
    std::sort(disc.tracks.begin(), disc.tracks.end(), [](const Track& a, const Track& b) { return a.number < b.number; });
    std::sort(disc.sessions.begin(), disc.sessions.end(),
              [](const Session& a, const Session& b) { return a.number < b.number; });
    for (Track& t : disc.tracks) {
        if (!readTrackSection(t, error)) {
            return false;
        }
    }
    for (std::size_t i = 1; i < disc.tracks.size(); ++i) {
        Track& t = disc.tracks[i];
        if (t.session != disc.tracks[i - 1].session && t.pregapStart == t.start) {
            t.pregapStart = t.start - LBA_OFFSET;  // the pregap of a session's first track
        }
    }
    return true;
}

bool CcdReader::readCdText(Disc& disc, std::string& error) const {
    const Section* s = section("cdtext");
    long entries = 0;
    if (s == nullptr || !number(*s, "entries", entries, error, false)) {
        return s == nullptr;
    }
    if (entries < 0 || static_cast<unsigned long>(entries) > MAX_CD_TEXT_PACKS) {
        const auto line = s->get("entries");
        error = lineError(path_, line ? line->line : s->line,
                          "Entries=" + std::to_string(entries) + ": more CD-TEXT than a disc holds (" +
                              std::to_string(MAX_CD_TEXT_PACKS) + " packs: 8 blocks of 256)");
        return false;
    }
    for (long i = 0; i < entries; ++i) {
        const auto v = s->get("entry " + std::to_string(i));
        std::vector<std::uint8_t> bytes;
        if (!v || !parseHexBytes(v->text, bytes) || (bytes.size() != 16 && bytes.size() != 18)) {
            error = lineError(path_, v ? v->line : s->line, "CD-TEXT entry " + std::to_string(i) + " needs 16 or 18 hex bytes");
            return false;
        }
        CdTextPack pack{};
        std::copy(bytes.begin(), bytes.end(), pack.begin());
        if (bytes.size() == 16) {
            const std::uint16_t crc = qCrc(pack.data(), 16);
            pack[16] = static_cast<std::uint8_t>(crc >> 8);
            pack[17] = static_cast<std::uint8_t>(crc);
        }
        disc.cdText.push_back(pack);
    }
    return true;
}

// The readable sectors of each session, one after the other in the files.
bool CcdReader::attachFiles(Disc& disc, std::string& error) const {
    std::filesystem::path img(path_);
    img.replace_extension(".img");
    auto image = ImageFile::open(img.string(), error);
    if (!image) {
        error = path_ + ": cannot open the image file " + img.filename().string();
        return false;
    }
    disc.files.push_back(image);
    std::filesystem::path sub(path_);
    sub.replace_extension(".sub");
    std::string ignored;
    auto subFile = ImageFile::open(sub.string(), ignored);
    if (subFile) {
        disc.files.push_back(subFile);
    }
    std::uint64_t sector = 0;
    for (const Session& s : disc.sessions) {
        const Track& first = *disc.trackNumbered(s.firstTrack);
        const std::int32_t from = s.number == disc.sessions.front().number ? 0 : first.pregapStart;
        disc.extents.push_back(Extent{from, s.leadOut - from, 0, sector * RAW_SECTOR, RAW_SECTOR, false,
                                      subFile != nullptr, 1, sector * SUBCHANNEL});
        sector += static_cast<std::uint64_t>(s.leadOut - from);
    }
    return true;
}

std::shared_ptr<Disc> CcdReader::read(std::string& error) {
    if (!parseSections(error)) {
        return nullptr;
    }
    const Section* disc = section("disc");
    if (disc == nullptr) {
        error = path_ + ": no [Disc] section";
        return nullptr;
    }
    long scrambled = 0;
    if (!number(*disc, "datatracksscrambled", scrambled, error, false)) {
        return nullptr;
    }
    if (scrambled != 0) {
        error = lineError(path_, disc->get("datatracksscrambled")->line, "scrambled data tracks are not supported");
        return nullptr;
    }
    auto out = std::make_shared<Disc>();
    out->path = path_;
    if (const auto catalog = disc->get("catalog"); catalog && catalog->text.size() == 13) {
        out->mcn = catalog->text;
    }
    for (const Section& s : sections_) {
        if (s.name.rfind("entry ", 0) == 0) {
            TocEntry e;
            if (!readEntry(s, e, error)) {
                return nullptr;
            }
            out->recordedToc.push_back(e);
        }
    }
    if (!readTracks(*out, error) || !readCdText(*out, error)) {
        return nullptr;
    }
    if (out->sessions.empty()) {
        error = path_ + ": no lead-out entry (Point=0xa2)";
        return nullptr;
    }
    const std::uint8_t discType = out->discType;
    if (std::string problem = finishDisc(*out); !problem.empty()) {
        error = path_ + ": " + problem;
        return nullptr;
    }
    out->discType = discType;
    if (!attachFiles(*out, error)) {
        return nullptr;
    }
    return out;
}

}  // namespace

std::shared_ptr<const Disc> loadCloneCd(const std::string& path, std::string& error) {
    return CcdReader(path).read(error);
}

}  // namespace virtual_drive
