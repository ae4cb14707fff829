#include <cstdio>

#include "drivetwin/writers.h"

namespace drivetwin {
namespace {

std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFFu);
    return text;
}

void line(std::string& out, const std::string& key, long long value) { out += key + std::to_string(value) + "\n"; }

void entrySection(std::string& out, std::size_t index, const TocEntry& t) {
    out += "[Entry " + std::to_string(index) + "]\n";
    line(out, "Session=", t[SESSION]);
    out += "Point=0x" + hex2(t[POINT]) + "\nADR=0x" + hex2(t[ADR_CONTROL] >> 4u) + "\nControl=0x" +
           hex2(t[ADR_CONTROL] & 0x0Fu) + "\n";
    line(out, "TrackNo=", t[TNO]);
    line(out, "AMin=", t[AMIN]);
    line(out, "ASec=", t[ASEC]);
    line(out, "AFrame=", t[AFRAME]);
    line(out, "ALBA=", mmc::lbaOfMsf(t[AMIN], t[ASEC], t[AFRAME]));
    line(out, "Zero=", t[ZERO]);
    line(out, "PMin=", t[PMIN]);
    line(out, "PSec=", t[PSEC]);
    line(out, "PFrame=", t[PFRAME]);
    line(out, "PLBA=", mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]));
}

// CD-TEXT holds at most 8 blocks of 256 packs; more is left to the drive
// file's answer of READ TOC format 5, which replays it as the drive gave it.
constexpr std::size_t MAX_CD_TEXT_PACKS = 8 * 256;

void cdTextSection(std::string& out, const DiscLayout& layout) {
    if (layout.cdText.empty() || layout.cdText.size() > MAX_CD_TEXT_PACKS) return;
    out += "[CDText]\n";
    line(out, "Entries=", static_cast<long long>(layout.cdText.size()));
    for (std::size_t i = 0; i < layout.cdText.size(); ++i) {
        out += "Entry " + std::to_string(i) + "=";
        for (std::size_t b = 0; b < layout.cdText[i].size(); ++b) {
            out += hex2(layout.cdText[i][b]) + (b + 1 < layout.cdText[i].size() ? " " : "\n");
        }
    }
}

}  // namespace

std::string cloneCdText(const DiscLayout& layout, const std::map<int, int>& modes, const TrackIndexes& indexes) {
    std::string out = "[CloneCD]\nVersion=3\n[Disc]\n";
    line(out, "TocEntries=", static_cast<long long>(layout.entries.size()));
    line(out, "Sessions=", static_cast<long long>(layout.sessions.size()));
    out += "DataTracksScrambled=0\n";
    line(out, "CDTextLength=",
         static_cast<long long>(layout.cdText.size() > MAX_CD_TEXT_PACKS ? 0 : layout.cdText.size() * CD_TEXT_PACK));
    if (!layout.mcn.empty()) out += "CATALOG=" + layout.mcn + "\n";
    for (const SessionRange& s : layout.sessions) {
        out += "[Session " + std::to_string(s.number) + "]\nPreGapMode=1\nPreGapSubC=0\n";
    }
    for (std::size_t i = 0; i < layout.entries.size(); ++i) entrySection(out, i, layout.entries[i]);
    cdTextSection(out, layout);
    for (const TocEntry& t : layout.entries) {
        if (t[POINT] < 1 || t[POINT] > 99 || (t[ADR_CONTROL] >> 4) != 1) continue;
        out += "[TRACK " + std::to_string(t[POINT]) + "]\n";
        const auto mode = modes.find(t[POINT]);
        line(out, "MODE=", mode == modes.end() ? ((t[ADR_CONTROL] & 0x04) != 0 ? 1 : 0) : mode->second);
        if (const auto isrc = layout.isrc.find(t[POINT]); isrc != layout.isrc.end()) out += "ISRC=" + isrc->second + "\n";
        const auto track = indexes.find(t[POINT]);
        const std::map<int, std::int32_t> none;
        const std::map<int, std::int32_t>& starts = track == indexes.end() ? none : track->second;
        if (const auto pregap = starts.find(0); pregap != starts.end()) line(out, "INDEX 0=", pregap->second);
        line(out, "INDEX 1=", mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]));
        for (const auto& [index, lba] : starts) {
            if (index >= 2) line(out, "INDEX " + std::to_string(index) + "=", lba);
        }
    }
    return out;
}

}  // namespace drivetwin
