#include "full_toc.h"

#include "address.h"

namespace virtual_drive {

namespace {

TocEntry entry(int session, std::uint8_t adr, std::uint8_t control, std::uint8_t point) {
    TocEntry e;
    e.session = static_cast<std::uint8_t>(session);
    e.adrControl = static_cast<std::uint8_t>(adr << 4 | control);
    e.point = point;
    return e;
}

void setP(TocEntry& e, const Msf& t) {
    e.pmin = t.minute;
    e.psec = t.second;
    e.pframe = t.frame;
}

void addSession(const Disc& disc, const Session& s, std::vector<TocEntry>& out) {
    const Track& first = *disc.trackNumbered(s.firstTrack);
    const Track& last = *disc.trackNumbered(s.lastTrack);
    TocEntry a0 = entry(s.number, 1, first.control, 0xA0);
    a0.pmin = static_cast<std::uint8_t>(s.firstTrack);
    a0.psec = disc.discType;
    out.push_back(a0);
    TocEntry a1 = entry(s.number, 1, last.control, 0xA1);
    a1.pmin = static_cast<std::uint8_t>(s.lastTrack);
    out.push_back(a1);
    TocEntry a2 = entry(s.number, 1, last.control, 0xA2);
    setP(a2, msfOfLba(s.leadOut));
    out.push_back(a2);
    for (const Track& t : disc.tracks) {
        if (t.session == s.number) {
            TocEntry e = entry(s.number, 1, t.control, static_cast<std::uint8_t>(t.number));
            setP(e, msfOfLba(t.start));
            out.push_back(e);
        }
    }
}

// B0: where the next session's program area may start (FF:FF:FF after the
// last session of a closed disc); Zero counts the mode 5 pointers of the
// session (B0 and, in the first session, C0).
void addMultisessionPointers(const Disc& disc, std::size_t index, std::vector<TocEntry>& out) {
    const Session& s = disc.sessions[index];
    const std::uint8_t control = disc.trackNumbered(s.lastTrack)->control;
    TocEntry b0 = entry(s.number, 5, control, 0xB0);
    if (index + 1 < disc.sessions.size()) {
        const Track& next = *disc.trackNumbered(disc.sessions[index + 1].firstTrack);
        const Msf t = msfOfLba(next.pregapStart);
        b0.min = t.minute;
        b0.sec = t.second;
        b0.frame = t.frame;
    } else {
        b0.min = b0.sec = b0.frame = 0xFF;
    }
    b0.zero = index == 0 ? 2 : 1;
    b0.pmin = B0_MAX_LEAD_OUT[0];
    b0.psec = B0_MAX_LEAD_OUT[1];
    b0.pframe = B0_MAX_LEAD_OUT[2];
    out.push_back(b0);
    if (index == 0) {
        TocEntry c0 = entry(s.number, 5, control, 0xC0);
        c0.pmin = C0_FIRST_LEAD_IN[0];
        c0.psec = C0_FIRST_LEAD_IN[1];
        c0.pframe = C0_FIRST_LEAD_IN[2];
        out.push_back(c0);
    }
}

}  // namespace

std::vector<TocEntry> fullToc(const Disc& disc) {
    if (!disc.recordedToc.empty()) {
        return disc.recordedToc;
    }
    std::vector<TocEntry> out;
    for (std::size_t i = 0; i < disc.sessions.size(); ++i) {
        addSession(disc, disc.sessions[i], out);
        if (disc.isMultisession()) {
            addMultisessionPointers(disc, i, out);
        }
    }
    return out;
}

}  // namespace virtual_drive
