#include "drivetwin/layout.h"

#include <algorithm>
#include <map>
#include <string>

#include "drivetwin/queries.h"
#include "mmc/byte_order.h"
#include "mmc/msf.h"

namespace drivetwin {
namespace {

// The pregap before a later session's first track, as before LBA 0.
constexpr std::int32_t PREGAP = mmc::LBA_OFFSET;
// A CD's addresses end before 100 minutes (the highest MSF a TOC holds).
constexpr std::int32_t LAST_LBA = mmc::lbaOfMsf(99, 59, 74);

// A full TOC answer: 11-byte descriptors after the header, with a lead-out.
bool isFullToc(const Exchange* e) {
    if (e == nullptr || e->data.size() < 4 || mmc::be16(e->data.data()) + 2 != e->data.size() ||
        (e->data.size() - 4) % 11 != 0) {
        return false;
    }
    for (std::size_t at = 4; at < e->data.size(); at += 11) {
        if (e->data[at + POINT] == 0xA2) {
            return true;
        }
    }
    return false;
}

std::vector<TocEntry> entriesOf(const Exchange& e) {
    std::vector<TocEntry> out;
    for (std::size_t at = 4; at + 11 <= e.data.size(); at += 11) {
        TocEntry t;
        std::copy_n(e.data.begin() + static_cast<std::ptrdiff_t>(at), 11, t.begin());
        out.push_back(t);
    }
    return out;
}

TocEntry entry(std::uint8_t adrControl, std::uint8_t point, const std::uint8_t* msf) {
    return TocEntry{1, adrControl, 0, point, 0, 0, 0, 0, msf[0], msf[1], msf[2]};
}

// Session 1's descriptors from READ TOC format 0 in MSF form.
std::vector<TocEntry> entriesFromToc(const Exchange& e) {
    std::vector<TocEntry> tracks;
    const std::uint8_t* leadOut = nullptr;
    std::uint8_t leadOutControl = 0;
    for (std::size_t at = 4; at + 8 <= e.data.size(); at += 8) {
        const std::uint8_t* d = &e.data[at];
        if (d[2] == 0xAA) {
            leadOut = d + 5;
            leadOutControl = d[1];
        } else if (d[2] >= 1 && d[2] <= 99) {
            tracks.push_back(entry(d[1], d[2], d + 5));
        }
    }
    if (tracks.empty() || leadOut == nullptr) {
        return {};
    }
    const std::uint8_t first[3] = {tracks.front()[POINT], 0, 0};
    const std::uint8_t last[3] = {tracks.back()[POINT], 0, 0};
    std::vector<TocEntry> out{entry(tracks.front()[ADR_CONTROL], 0xA0, first),
                              entry(tracks.back()[ADR_CONTROL], 0xA1, last), entry(leadOutControl, 0xA2, leadOut)};
    out.insert(out.end(), tracks.begin(), tracks.end());
    return out;
}

std::int32_t pointLba(const TocEntry& t) { return mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]); }

// Session 1 from LBA 0; a later one from its first track's pregap.
std::vector<SessionRange> sessionsOf(const std::vector<TocEntry>& entries) {
    std::vector<SessionRange> out;
    for (const TocEntry& t : entries) {
        if (t[POINT] == 0xA2) {
            out.push_back(SessionRange{t[SESSION], 0, std::clamp(pointLba(t), 0, LAST_LBA)});
        }
    }
    std::sort(out.begin(), out.end(), [](const SessionRange& a, const SessionRange& b) { return a.number < b.number; });
    out.erase(std::unique(out.begin(), out.end(), [](const SessionRange& a, const SessionRange& b) { return a.number == b.number; }),
              out.end());
    for (std::size_t i = 1; i < out.size(); ++i) {
        std::int32_t start = out[i].end;
        for (const TocEntry& t : entries) {
            if (t[SESSION] == out[i].number && t[POINT] >= 1 && t[POINT] <= 99 && (t[ADR_CONTROL] >> 4) == 1) {
                start = std::min(start, pointLba(t) - PREGAP);
            }
        }
        // Sessions that overlap or run backwards are cut to the sectors after the one before.
        out[i].first = std::max(start, out[i - 1].end);
        out[i].end = std::max(out[i].end, out[i].first);
    }
    return out;
}

void readTexts(const std::vector<Exchange>& answers, DiscLayout& layout) {
    if (const Exchange* text = find(answers, {0x43, 0x00, 0x05}); text != nullptr && text->data.size() >= 4) {
        for (std::size_t at = 4; at + CD_TEXT_PACK <= text->data.size(); at += CD_TEXT_PACK) {
            std::array<std::uint8_t, CD_TEXT_PACK> pack;
            std::copy_n(text->data.begin() + static_cast<std::ptrdiff_t>(at), CD_TEXT_PACK, pack.begin());
            layout.cdText.push_back(pack);
        }
    }
    if (const Exchange* mcn = find(answers, {0x42, 0x00, 0x40, 0x02}); mcn != nullptr && mcn->data.size() >= 22 &&
                                                                         (mcn->data[8] & 0x80) != 0) {
        layout.mcn.assign(mcn->data.begin() + 9, mcn->data.begin() + 22);
    }
    for (const Exchange& e : answers) {
        if (e.good() && e.cdb[0] == 0x42 && e.cdb[3] == 0x03 && e.data.size() >= 21 && (e.data[8] & 0x80) != 0) {
            layout.isrc[e.cdb[6]] = std::string(e.data.begin() + 9, e.data.begin() + 21);
        }
    }
}

bool printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= 'Z' && (c <= '9' || c >= 'A'); });
}

}  // namespace

std::int64_t DiscLayout::sectorCount() const {
    std::int64_t n = 0;
    for (const SessionRange& s : sessions) n += s.end - s.first;
    return n;
}

std::int64_t DiscLayout::recordOf(std::int32_t lba) const {
    std::int64_t before = 0;
    for (const SessionRange& s : sessions) {
        if (lba >= s.first && lba < s.end) return before + (lba - s.first);
        before += s.end - s.first;
    }
    return -1;
}

std::int64_t DiscLayout::sectorsLeftInSession(std::int32_t lba) const {
    for (const SessionRange& s : sessions) {
        if (lba >= s.first && lba < s.end) return s.end - lba;
    }
    return 0;
}

std::int32_t DiscLayout::lbaOfRecord(std::int64_t n) const {
    for (const SessionRange& s : sessions) {
        if (n < s.end - s.first) return s.first + static_cast<std::int32_t>(n);
        n -= s.end - s.first;
    }
    return sessions.empty() ? 0 : sessions.back().end;
}

std::string contradiction(const DiscLayout& layout) {
    std::map<int, std::vector<std::int32_t>> leadOuts;                // by session
    std::map<int, std::vector<std::pair<int, std::int32_t>>> tracks;  // by session: number, start
    for (const TocEntry& t : layout.entries) {
        if (t[POINT] == 0xA2) leadOuts[t[SESSION]].push_back(pointLba(t));
        if (t[POINT] >= 1 && t[POINT] <= 99 && (t[ADR_CONTROL] >> 4) == 1)
            tracks[t[SESSION]].emplace_back(t[POINT], pointLba(t));
    }
    std::int32_t lastEnd = -1;
    int lastTrack = 0;
    for (const auto& [session, ends] : leadOuts) {
        const std::string name = "session " + std::to_string(session);
        if (ends.size() > 1) return name + " has " + std::to_string(ends.size()) + " lead-outs";
        auto& list = tracks[session];
        if (list.empty()) return name + " has a lead-out and no track";
        std::sort(list.begin(), list.end());
        for (const auto& [number, start] : list) {
            const std::string track = "track " + std::to_string(number);
            if (number == lastTrack) return track + " is given twice";
            if (start <= lastEnd)
                return track + " starts at LBA " + std::to_string(start) + ", before the one before it ends";
            if (start >= ends.front()) {
                return track + " starts at LBA " + std::to_string(start) +
                       ", at or after its session's lead-out at LBA " + std::to_string(ends.front());
            }
            lastEnd = start;
            lastTrack = number;
        }
        lastEnd = ends.front() - 1;
    }
    for (const auto& [session, list] : tracks) {
        if (!list.empty() && leadOuts.count(session) == 0)
            return "session " + std::to_string(session) + " has no lead-out";
    }
    return {};
}

DiscLayout layoutOf(const std::vector<Exchange>& answers) {
    DiscLayout layout;
    const Exchange* full = find(answers, {0x43, 0x02, 0x02});
    if (!isFullToc(full)) full = find(answers, {0x43, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x80});
    if (isFullToc(full)) {
        layout.entries = entriesOf(*full);
        layout.tocFromDrive = true;
    } else if (const Exchange* toc = find(answers, {0x43, 0x02, 0x00}); toc != nullptr) {
        layout.entries = entriesFromToc(*toc);
    }
    layout.sessions = sessionsOf(layout.entries);
    readTexts(answers, layout);
    if (!printable(layout.mcn)) layout.mcn.clear();
    for (auto it = layout.isrc.begin(); it != layout.isrc.end();) {
        it = printable(it->second) ? std::next(it) : layout.isrc.erase(it);
    }
    return layout;
}

}  // namespace drivetwin
