#include "nrg_writer.h"

namespace nrg_writer {

namespace {

std::uint8_t bcd(int value) { return static_cast<std::uint8_t>(value / 10 << 4 | value % 10); }

}  // namespace

void putBe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void appendChunk(Bytes& out, const char* id, const Bytes& data) {
    out.insert(out.end(), id, id + 4);
    putBe(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
}

void appendCue(Bytes& out, bool cuex, std::uint8_t controlAdr, int track, int index, std::int32_t lba) {
    out.push_back(controlAdr);
    out.push_back(track == 0xAA ? 0xAA : bcd(track));
    out.push_back(bcd(index));
    out.push_back(0);
    if (cuex) {
        putBe(out, static_cast<std::uint32_t>(lba), 4);
        return;
    }
    const int frames = lba + 150;
    out.push_back(0);
    out.push_back(bcd(frames / 4500));
    out.push_back(bcd(frames / 75 % 60));
    out.push_back(bcd(frames % 75));
}

Bytes daoChunk(bool wide, const std::string& mcn, int first, const std::vector<DaoTrack>& tracks) {
    Bytes body(mcn.begin(), mcn.end());
    body.resize(14, 0);  // 13 characters and a zero
    putBe(body, 0, 2);   // the TOC type
    body.push_back(static_cast<std::uint8_t>(first));
    body.push_back(static_cast<std::uint8_t>(first + static_cast<int>(tracks.size()) - 1));
    for (const DaoTrack& t : tracks) {
        std::string isrc = t.isrc;
        isrc.resize(12, '\0');
        body.insert(body.end(), isrc.begin(), isrc.end());
        putBe(body, t.sectorSize, 2);
        body.push_back(t.mode);
        body.insert(body.end(), 3, 0);
        for (std::uint64_t offset : {t.index0, t.index1, t.end}) {
            putBe(body, offset, wide ? 8 : 4);
        }
    }
    Bytes out;
    putBe(out, body.size() + 4, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes number(std::uint32_t value) {
    Bytes out;
    putBe(out, value, 4);
    return out;
}

void appendEnd(Bytes& out, bool v2, std::uint64_t chain) {
    appendChunk(out, "END!", {});
    const char* mark = v2 ? "NER5" : "NERO";
    out.insert(out.end(), mark, mark + 4);
    putBe(out, chain, v2 ? 8 : 4);
}

}  // namespace nrg_writer
