// A CHD of a CD: its track metadata (CHT2, CHTR or CHCD) laid onto LBAs as
// the frames lie in the CHD, one track after another from LBA 0, each
// track's frames padded to a multiple of 4 in the CHD. A pregap whose type
// begins with V is stored in the track's first frames; any other pregap,
// and a postgap, are not stored and read as a cue sheet's PREGAP and
// POSTGAP do. Audio is stored big-endian.
#include <algorithm>
#include <cstring>
#include <map>

#include "chd_file.h"
#include "disc/address.h"
#include "disc/edc_ecc.h"
#include "disc/sector.h"
#include "disc/subchannel.h"
#include "loaders.h"
#include "mmc/byte_order.h"
#include "text_lines.h"

namespace virtual_drive {

namespace {

constexpr std::uint32_t TAG_CHT2 = chdTag("CHT2");
constexpr std::uint32_t TAG_CHTR = chdTag("CHTR");
constexpr std::uint32_t TAG_CHCD = chdTag("CHCD");
constexpr std::uint32_t TAG_CHGD = chdTag("CHGD");
constexpr std::uint32_t TRACK_PADDING = 4;
constexpr std::uint32_t MAX_FRAMES = 10000000;

// How a track type's sectors lie in a frame and how the drive reads them.
enum class Stored : std::uint8_t { bytes, form1, form2 };

struct TrackType {
    const char* name;
    TrackMode mode;
    std::uint32_t dataSize;  // bytes of each frame that hold the sector
    Stored stored;
};

// The CHD's track types, by the names chdman writes and their older forms.
constexpr TrackType TRACK_TYPES[] = {
    {"MODE1", TrackMode::mode1, 2048, Stored::bytes},          {"MODE1/2048", TrackMode::mode1, 2048, Stored::bytes},
    {"MODE1_RAW", TrackMode::mode1, 2352, Stored::bytes},      {"MODE1/2352", TrackMode::mode1, 2352, Stored::bytes},
    {"MODE2", TrackMode::mode2, 2336, Stored::bytes},          {"MODE2/2336", TrackMode::mode2, 2336, Stored::bytes},
    {"MODE2_FORM1", TrackMode::mode2, 2048, Stored::form1},    {"MODE2/2048", TrackMode::mode2, 2048, Stored::form1},
    {"MODE2_FORM2", TrackMode::mode2, 2324, Stored::form2},    {"MODE2/2324", TrackMode::mode2, 2324, Stored::form2},
    {"MODE2_FORM_MIX", TrackMode::mode2, 2336, Stored::bytes}, {"MODE2_RAW", TrackMode::mode2, 2352, Stored::bytes},
    {"MODE2/2352", TrackMode::mode2, 2352, Stored::bytes},     {"CDI/2352", TrackMode::mode2, 2352, Stored::bytes},
    {"AUDIO", TrackMode::audio, 2352, Stored::bytes},
};
// CHCD's numbers of the types: MODE1, MODE1_RAW, MODE2, MODE2_FORM1,
// MODE2_FORM2, MODE2_FORM_MIX, MODE2_RAW, AUDIO.
constexpr std::size_t CHCD_TYPES[] = {0, 2, 4, 6, 8, 10, 11, 14};

enum class SubType : std::uint8_t { packed, raw, none };

struct ChdTrack {
    const TrackType* type = nullptr;
    SubType sub = SubType::none;
    std::uint32_t frames = 0;  // stored, a stored pregap included
    std::uint32_t padding = 0;
    std::uint32_t pregap = 0;
    bool pregapStored = false;
    const TrackType* pregapType = nullptr;
    SubType pregapSub = SubType::none;
    std::uint32_t postgap = 0;
};

const TrackType* trackTypeNamed(const std::string& name) {
    for (const TrackType& t : TRACK_TYPES) {
        if (name == t.name) {
            return &t;
        }
    }
    return nullptr;
}

bool subTypeNamed(const std::string& name, SubType& sub) {
    if (name == "RW") {
        sub = SubType::packed;
    } else if (name == "RW_RAW") {
        sub = SubType::raw;
    } else if (name == "NONE") {
        sub = SubType::none;
    } else {
        return false;
    }
    return true;
}

bool frameCount(const std::map<std::string, std::string>& fields, const char* key, std::uint32_t& out) {
    const auto found = fields.find(key);
    if (found == fields.end()) {
        out = 0;
        return true;
    }
    long long value = 0;
    if (!parseInteger(found->second, value) || value < 0 || value > MAX_FRAMES) {
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// One CHT2 or CHTR entry: "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:100" and,
// in CHT2, PREGAP, PGTYPE, PGSUB and POSTGAP.
std::string parseTrackText(const std::vector<std::uint8_t>& data, int number, ChdTrack& track) {
    std::string text(data.begin(), std::find(data.begin(), data.end(), std::uint8_t{0}));
    std::map<std::string, std::string> fields;
    for (const std::string& word : splitWords(text)) {
        const auto colon = word.find(':');
        if (colon != std::string::npos) {
            fields[word.substr(0, colon)] = word.substr(colon + 1);
        }
    }
    std::uint32_t trackNumber = 0;
    if (!frameCount(fields, "TRACK", trackNumber) || trackNumber != static_cast<std::uint32_t>(number)) {
        return "track " + std::to_string(number) + "'s metadata names track \"" + fields["TRACK"] + "\"";
    }
    const std::string where = "track " + std::to_string(number) + ": ";
    track.type = trackTypeNamed(fields["TYPE"]);
    if (track.type == nullptr) {
        return where + "type \"" + fields["TYPE"] + "\" is not a CD track type";
    }
    if (!subTypeNamed(fields["SUBTYPE"], track.sub)) {
        return where + "sub-channel type \"" + fields["SUBTYPE"] + "\" is not RW, RW_RAW or NONE";
    }
    if (!frameCount(fields, "FRAMES", track.frames) || !frameCount(fields, "PREGAP", track.pregap) ||
        !frameCount(fields, "POSTGAP", track.postgap)) {
        return where + "a frame count that is not a number up to " + std::to_string(MAX_FRAMES);
    }
    const std::string pregapType = fields["PGTYPE"];
    track.pregapStored = !pregapType.empty() && pregapType[0] == 'V';
    track.pregapType = track.type;
    track.pregapSub = track.sub;
    if (track.pregapStored) {
        track.pregapType = trackTypeNamed(pregapType.substr(1));
        if (track.pregapType == nullptr ||
            (fields.count("PGSUB") != 0 && !subTypeNamed(fields["PGSUB"], track.pregapSub))) {
            return where + "pregap type \"" + pregapType + "\" or sub-channel \"" + fields["PGSUB"] + "\" is unknown";
        }
        if (track.pregap > track.frames) {
            return where + "a stored pregap of " + std::to_string(track.pregap) + " frames in " +
                   std::to_string(track.frames);
        }
    }
    track.padding = (TRACK_PADDING - track.frames % TRACK_PADDING) % TRACK_PADDING;
    return {};
}

// CHCD: the track count, then 99 entries of six 32-bit numbers (type,
// sub-channel type, data size, sub-channel size, frames, padding frames),
// in the byte order of the machine that wrote it.
std::string parseBinaryTracks(const std::vector<std::uint8_t>& data, std::vector<ChdTrack>& tracks) {
    constexpr std::size_t ENTRY = 24;
    if (data.size() < 4 + 99 * ENTRY) {
        return "its CHCD track metadata is cut short";
    }
    const bool big = mmc::be32(data.data()) <= 99;
    auto number = [&](std::size_t at) { return big ? mmc::be32(data.data() + at) : mmc::le32(data.data() + at); };
    const std::uint32_t count = number(0);
    if (count == 0 || count > 99) {
        return "its CHCD track metadata counts " + std::to_string(count) + " tracks";
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + i * ENTRY;
        ChdTrack t;
        const std::uint32_t type = number(at);
        const std::uint32_t sub = number(at + 4);
        t.frames = number(at + 16);
        t.padding = number(at + 20);
        if (type >= std::size(CHCD_TYPES) || sub > 2 || t.frames > MAX_FRAMES || t.padding > MAX_FRAMES) {
            return "track " + std::to_string(i + 1) + ": CHCD type " + std::to_string(type) + ", sub-channel " +
                   std::to_string(sub) + " or frame counts out of range";
        }
        t.type = &TRACK_TYPES[CHCD_TYPES[type]];
        t.sub = static_cast<SubType>(sub);
        t.pregapType = t.type;
        t.pregapSub = t.sub;
        tracks.push_back(t);
    }
    return {};
}

std::string readTracks(const ChdFile& chd, std::vector<ChdTrack>& tracks) {
    for (const ChdMetadata& m : chd.metadata()) {
        if (m.tag == TAG_CHGD) {
            return "a GD-ROM CHD, not a CD";
        }
        if (m.tag == TAG_CHCD) {
            return parseBinaryTracks(m.data, tracks);
        }
        if (m.tag == TAG_CHT2 || m.tag == TAG_CHTR) {
            if (tracks.size() == 99) {
                return "more than 99 tracks";
            }
            ChdTrack t;
            if (std::string problem = parseTrackText(m.data, static_cast<int>(tracks.size()) + 1, t);
                !problem.empty()) {
                return problem;
            }
            tracks.push_back(t);
        }
    }
    if (tracks.empty()) {
        return "a CHD without CD tracks (of a hard disk or other medium), which the drive does not serve";
    }
    if (chd.unitBytes() != CHD_FRAME) {
        return "CD frames of " + std::to_string(chd.unitBytes()) + " bytes, not " + std::to_string(CHD_FRAME);
    }
    return {};
}

// The sectors of one stored run of frames as an extent reads them: the
// bytes of a type as they lie, Mode 2 Form 1 and Form 2 user data made
// whole Mode 2 sectors (2336 bytes), or the sub-channel de-interleaved.
enum class ViewKind : std::uint8_t { bytes, form1, form2, subChannels };

class FrameView : public DataSource {
public:
    FrameView(std::shared_ptr<ChdFile> chd, std::uint64_t firstFrame, std::uint32_t frames, ViewKind kind,
              std::uint32_t dataSize)
        : chd_(std::move(chd)),
          firstFrame_(firstFrame),
          frames_(frames),
          kind_(kind),
          dataSize_(dataSize),
          sectorSize_(kind == ViewKind::subChannels ? SUBCHANNEL
                      : kind == ViewKind::bytes     ? dataSize
                                                    : 2336) {}
    const std::string& path() const override { return chd_->path(); }
    std::uint64_t size() const override { return std::uint64_t{frames_} * sectorSize_; }
    std::uint32_t sectorSize() const { return sectorSize_; }

    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        if (offset > size() || count > size() - offset) {
            std::memset(out, 0, count);
            return false;
        }
        while (count > 0) {
            const std::uint64_t sector = offset / sectorSize_;
            const auto within = static_cast<std::size_t>(offset % sectorSize_);
            const std::size_t n = std::min<std::size_t>(count, sectorSize_ - within);
            if (!readSector(sector, within, out, n)) {
                std::memset(out, 0, count);
                return false;
            }
            out += n;
            offset += n;
            count -= n;
        }
        return true;
    }

private:
    bool readSector(std::uint64_t sector, std::size_t within, std::uint8_t* out, std::size_t n) {
        const std::uint64_t frame = (firstFrame_ + sector) * CHD_FRAME;
        if (kind_ == ViewKind::bytes) {
            return chd_->read(frame + within, out, n);
        }
        std::uint8_t whole[RAW_SECTOR] = {};
        if (kind_ == ViewKind::subChannels) {
            std::uint8_t raw[SUBCHANNEL];
            if (!chd_->read(frame + RAW_SECTOR, raw, SUBCHANNEL)) {
                return false;
            }
            deinterleave(raw, whole);
            std::memcpy(out, whole + within, n);
            return true;
        }
        // A Mode 2 sector from its user data: subheader (Form 1 or 2, data),
        // EDC and, for Form 1, parity; the header is left for the drive.
        const std::uint8_t submode = kind_ == ViewKind::form1 ? 0x08 : 0x28;
        whole[18] = whole[22] = submode;
        if (!chd_->read(frame, whole + 24, dataSize_)) {
            return false;
        }
        if (kind_ == ViewKind::form1) {
            encodeMode2Form1(whole);
        } else {
            encodeMode2Form2(whole);
        }
        std::memcpy(out, whole + 16 + within, n);
        return true;
    }

    std::shared_ptr<ChdFile> chd_;
    std::uint64_t firstFrame_;
    std::uint32_t frames_;
    ViewKind kind_;
    std::uint32_t dataSize_;
    std::uint32_t sectorSize_;
};

// Adds the extent of a run of stored frames: its sectors, and its
// sub-channel where the CHD stores it in the raw interleaved form; R-W
// packed beside raw sectors read as a CD+G sheet's do.
void addRun(Disc& disc, const std::shared_ptr<ChdFile>& chd, const TrackType& type, SubType sub,
            std::uint64_t firstFrame, std::uint32_t frames, std::int32_t lba) {
    if (frames == 0) {
        return;
    }
    const bool cdg = sub == SubType::packed && type.dataSize == RAW_SECTOR && type.stored == Stored::bytes;
    const ViewKind kind = type.stored == Stored::form1   ? ViewKind::form1
                          : type.stored == Stored::form2 ? ViewKind::form2
                                                         : ViewKind::bytes;
    auto view = std::make_shared<FrameView>(chd, firstFrame, frames, kind, cdg ? CDG_SECTOR : type.dataSize);
    Extent e;
    e.firstLba = lba;
    e.count = static_cast<std::int32_t>(frames);
    e.file = disc.files.size();
    e.sectorSize = view->sectorSize();
    e.swapAudioBytes = type.mode == TrackMode::audio;
    disc.files.push_back(view);
    if (sub == SubType::raw) {
        e.hasSub = true;
        e.subFile = disc.files.size();
        disc.files.push_back(std::make_shared<FrameView>(chd, firstFrame, frames, ViewKind::subChannels, SUBCHANNEL));
    }
    disc.extents.push_back(e);
}

std::string layTracks(const std::vector<ChdTrack>& tracks, const std::shared_ptr<ChdFile>& chd, Disc& disc) {
    std::int64_t lba = 0;
    std::uint64_t frame = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const ChdTrack& c = tracks[i];
        const std::uint32_t storedPregap = c.pregapStored ? c.pregap : 0;
        if (lba + c.pregap + c.frames + c.postgap > LAST_LEAD_OUT) {
            return "track " + std::to_string(i + 1) + ": the image is too large for a CD";
        }
        if ((frame + c.frames + c.padding) * CHD_FRAME > chd->size()) {
            return "track " + std::to_string(i + 1) + " needs frames up to " +
                   std::to_string(frame + c.frames + c.padding) + ", and the CHD holds " +
                   std::to_string(chd->size() / CHD_FRAME);
        }
        Track t;
        t.number = static_cast<int>(i + 1);
        t.mode = c.type->mode;
        t.control = c.type->mode == TrackMode::audio ? 0 : CONTROL_DATA;
        t.pregapStart = static_cast<std::int32_t>(lba);
        t.start = static_cast<std::int32_t>(lba + c.pregap);
        addRun(disc, chd, *c.pregapType, c.pregapSub, frame, storedPregap, t.pregapStart);
        addRun(disc, chd, *c.type, c.sub, frame + storedPregap, c.frames - storedPregap, t.start);
        disc.tracks.push_back(t);
        lba = t.start + (c.frames - storedPregap) + c.postgap;
        frame += c.frames + c.padding;
    }
    disc.sessions.push_back(Session{1, 1, 1, static_cast<std::int32_t>(lba)});
    return {};
}

}  // namespace

std::shared_ptr<const Disc> loadChd(const std::string& path, std::string& error) {
    auto chd = ChdFile::open(path, error);
    if (!chd) {
        return nullptr;
    }
    std::vector<ChdTrack> tracks;
    auto disc = std::make_shared<Disc>();
    disc->path = path;
    disc->files.push_back(chd);
    std::string problem = readTracks(*chd, tracks);
    if (problem.empty()) {
        problem = layTracks(tracks, chd, *disc);
    }
    if (problem.empty()) {
        problem = finishDisc(*disc);
    }
    if (!problem.empty()) {
        error = path + ": " + problem;
        return nullptr;
    }
    return disc;
}

std::string checkImageDigest(const Disc& disc) {
    auto* chd = disc.files.empty() ? nullptr : dynamic_cast<ChdFile*>(disc.files.front().get());
    if (chd == nullptr) {
        return "the image carries no SHA-1 to check (a CHD does)";
    }
    return chd->checkDigests();
}

}  // namespace virtual_drive
