#include "disc.h"

#include <algorithm>

namespace virtual_drive {

const Track* Disc::trackAt(std::int32_t lba) const {
    for (const Track& track : tracks) {
        if (lba >= track.pregapStart && lba < track.end) {
            return &track;
        }
    }
    return nullptr;
}

const Track* Disc::trackNumbered(int number) const {
    for (const Track& track : tracks) {
        if (track.number == number) {
            return &track;
        }
    }
    return nullptr;
}

const Extent* Disc::extentAt(std::int32_t lba) const {
    auto after = std::upper_bound(extents.begin(), extents.end(), lba,
                                  [](std::int32_t value, const Extent& e) { return value < e.firstLba; });
    if (after == extents.begin()) {
        return nullptr;
    }
    const Extent& e = *(after - 1);
    return lba - e.firstLba < e.count ? &e : nullptr;
}

const Session* Disc::sessionOf(const Track& track) const {
    for (const Session& session : sessions) {
        if (session.number == track.session) {
            return &session;
        }
    }
    return nullptr;
}

int Disc::indexAt(const Track& track, std::int32_t lba) const {
    if (lba < track.start) {
        return 0;
    }
    int index = 1;
    for (std::int32_t start : track.indexStarts) {
        if (lba >= start) {
            ++index;
        }
    }
    return index;
}

namespace {

std::string checkTracks(const Disc& disc) {
    if (disc.tracks.empty()) {
        return "the image holds no track";
    }
    if (disc.tracks.size() > 99) {
        return "more than 99 tracks";
    }
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        const Track& t = disc.tracks[i];
        if (i > 0 && t.number != disc.tracks[i - 1].number + 1) {
            return "track " + std::to_string(t.number) + " does not follow track " +
                   std::to_string(disc.tracks[i - 1].number);
        }
        if (t.pregapStart > t.start || t.start >= t.end) {
            return "track " + std::to_string(t.number) + " holds no sector";
        }
        if (i > 0 && t.pregapStart < disc.tracks[i - 1].end) {
            return "track " + std::to_string(t.number) + " overlaps the track before it";
        }
    }
    return {};
}

std::uint8_t discTypeOf(const Disc& disc) {
    for (const Track& t : disc.tracks) {
        if (t.mode == TrackMode::mode2) {
            return DISC_TYPE_CD_ROM_XA;
        }
    }
    return DISC_TYPE_CD_ROM;
}

void setTrackEnds(Disc& disc) {
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        Track& t = disc.tracks[i];
        const bool lastOfSession = i + 1 == disc.tracks.size() || disc.tracks[i + 1].session != t.session;
        if (!lastOfSession) {
            t.end = disc.tracks[i + 1].pregapStart;
        } else if (const Session* s = disc.sessionOf(t)) {
            t.end = s->leadOut;
        }
    }
}

}  // namespace

std::string finishDisc(Disc& disc) {
    setTrackEnds(disc);
    if (std::string problem = checkTracks(disc); !problem.empty()) {
        return problem;
    }
    for (Session& s : disc.sessions) {
        s.firstTrack = 0;
        for (const Track& t : disc.tracks) {
            if (t.session == s.number) {
                s.firstTrack = s.firstTrack == 0 ? t.number : s.firstTrack;
                s.lastTrack = t.number;
            }
        }
        if (s.firstTrack == 0) {
            return "session " + std::to_string(s.number) + " holds no track";
        }
    }
    disc.discType = discTypeOf(disc);
    return {};
}

}  // namespace virtual_drive
