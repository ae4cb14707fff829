#include "subchannel.h"

#include <cstring>

#include "address.h"
#include "crc16.h"
#include "mmc/sector.h"

namespace virtual_drive {

namespace {

void putBcdMsf(std::uint8_t* out, const Msf& t) {
    out[0] = toBcd(t.minute);
    out[1] = toBcd(t.second);
    out[2] = toBcd(t.frame);
}

std::uint8_t digit(char c) { return static_cast<std::uint8_t>(c >= '0' && c <= '9' ? c - '0' : 0); }

// The track whose Q a sector carries: the one trackAt finds, and track 1
// for the sectors before it from LBA -150 on, its pregap, which an image
// need not hold.
const Track* qTrackAt(const Disc& disc, std::int32_t lba) {
    if (const Track* track = disc.trackAt(lba)) {
        return track;
    }
    const Track& first = disc.tracks.front();
    return lba >= -LBA_OFFSET && lba < first.pregapStart ? &first : nullptr;
}

// The session whose lead-out holds lba (outside every track): the last that
// ends at or before it, or the last session.
const Session& leadOutSession(const Disc& disc, std::int32_t lba) {
    for (const Session& s : disc.sessions) {
        if (lba < s.leadOut) {
            return &s == &disc.sessions.front() ? s : *(&s - 1);
        }
    }
    return disc.sessions.back();
}

// The control of the track, or in a lead-out that of its session's last track.
std::uint8_t controlAt(const Disc& disc, const Track* track, std::int32_t lba) {
    if (track != nullptr) {
        return track->control;
    }
    const Track* last = disc.trackNumbered(leadOutSession(disc, lba).lastTrack);
    return last != nullptr ? last->control : disc.tracks.back().control;
}

QFrame mcnQ(const Disc& disc, std::int32_t lba) {
    QFrame q{};
    q[0] = static_cast<std::uint8_t>(controlAt(disc, qTrackAt(disc, lba), lba) << 4 | 2);
    for (std::size_t i = 0; i < 13; ++i) {
        const std::uint8_t d = digit(disc.mcn[i]);
        q[1 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
    }
    q[9] = toBcd(msfOfLba(lba).frame);
    setQCrc(q);
    return q;
}

QFrame isrcQ(const Track& track, std::int32_t lba) {
    QFrame q{};
    q[0] = static_cast<std::uint8_t>(track.control << 4 | 3);
    std::uint64_t bits = 0;  // 5 x 6 bits, 2 zero bits, 7 x 4 bits, 4 zero bits
    for (std::size_t i = 0; i < 5; ++i) {
        bits = bits << 6 | isrcCode(track.isrc[i]);
    }
    bits <<= 2;
    for (std::size_t i = 5; i < 12; ++i) {
        bits = bits << 4 | digit(track.isrc[i]);
    }
    bits <<= 4;
    for (std::size_t i = 0; i < 8; ++i) {
        q[1 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    q[9] = toBcd(msfOfLba(lba).frame);
    setQCrc(q);
    return q;
}

}  // namespace

std::uint16_t qCrc(const std::uint8_t* data, std::size_t length) {
    return static_cast<std::uint16_t>(~crc16Ccitt(0, data, length));
}

void setQCrc(QFrame& q) {
    const std::uint16_t crc = qCrc(q.data(), 10);
    q[10] = static_cast<std::uint8_t>(crc >> 8);
    q[11] = static_cast<std::uint8_t>(crc);
}

bool qCrcValid(const QFrame& q) {
    const std::uint16_t crc = qCrc(q.data(), 10);
    return q[10] == static_cast<std::uint8_t>(crc >> 8) && q[11] == static_cast<std::uint8_t>(crc);
}

QFrame positionQ(const Disc& disc, std::int32_t lba) {
    QFrame q{};
    const Track* track = qTrackAt(disc, lba);
    if (track == nullptr) {  // a lead-out
        q[0] = static_cast<std::uint8_t>(controlAt(disc, nullptr, lba) << 4 | 1);
        q[1] = 0xAA;
        q[2] = 0x01;
        const std::int32_t into = lba - leadOutSession(disc, lba).leadOut;
        putBcdMsf(q.data() + 3, msfOfFrames(into < 0 ? 0 : into));
    } else {
        q[0] = static_cast<std::uint8_t>(track->control << 4 | 1);
        q[1] = toBcd(static_cast<std::uint8_t>(track->number));
        q[2] = toBcd(static_cast<std::uint8_t>(disc.indexAt(*track, lba)));
        const std::int32_t relative = lba < track->start ? track->start - lba : lba - track->start;
        putBcdMsf(q.data() + 3, msfOfFrames(relative));
    }
    putBcdMsf(q.data() + 7, msfOfLba(lba));
    setQCrc(q);
    return q;
}

QFrame synthesizedQ(const Disc& disc, std::int32_t lba) {
    const std::int32_t phase = (lba + LBA_OFFSET) % 100;
    if (phase == MCN_FRAME_PHASE && !disc.mcn.empty()) {
        return mcnQ(disc, lba);
    }
    if (phase == ISRC_FRAME_PHASE) {
        const Track* track = disc.trackAt(lba);
        if (track != nullptr && track->mode == TrackMode::audio && !track->isrc.empty() && lba >= track->start) {
            return isrcQ(*track, lba);
        }
    }
    return positionQ(disc, lba);
}

std::uint8_t pFlag(const Disc& disc, std::int32_t lba) {
    const Track* track = qTrackAt(disc, lba);
    return track != nullptr && lba < track->start ? 0xFF : 0x00;
}

std::uint8_t isrcCode(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<std::uint8_t>(c - 'A' + 0x11);
    }
    return 0;
}

}  // namespace virtual_drive
