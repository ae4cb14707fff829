/*
 * Builds an MDS descriptor as one growing byte vector and returns it. The header and the session
 * blocks come first; each session then appends its data blocks, and each track its index block,
 * filename blocks and names. Blocks refer to each other by offset from the start of the vector,
 * and an offset is filled in once the block it points to has been appended. Positions are kept as
 * indexes, not pointers, because growth may move the bytes. Values are not checked, and a session
 * must have at least one track.
 */
#include "mds_writer.h"

namespace mds_writer {

namespace {

constexpr std::size_t HEADER = 0x58;
constexpr std::size_t SESSION = 0x18;
constexpr std::size_t BLOCK = 0x50;

// Overwrites bytes that already exist and never grows the vector, so the block must have been
// appended before. The low byte goes first: 0110h in two bytes is 10h, 01h.
void putLe(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A data block's first 12 bytes: mode, sub-channels, ADR/control, TNO 0,
// point, four zeros, then the point's MSF (LBA + 150, not BCD).
void putEntry(Bytes& out, std::size_t at, std::uint8_t mode, bool sub, std::uint8_t control, int point,
              std::int32_t lba) {
    // LBA 50 gives 200 frames, hence 0:2:50; the lead-out 11450 gives 11600 frames, hence 2:34:50.
    const std::int32_t frames = lba + 150;
    out[at] = mode;
    out[at + 1] = sub ? 8 : 0;
    out[at + 2] = static_cast<std::uint8_t>(0x10 | control);
    out[at + 4] = static_cast<std::uint8_t>(point);
    out[at + 9] = static_cast<std::uint8_t>(frames / 4500);
    out[at + 10] = static_cast<std::uint8_t>(frames / 75 % 60);
    out[at + 11] = static_cast<std::uint8_t>(frames % 75);
}

// Returns the offset at which the new block begins. The block is zero-filled, so callers set only
// the fields that differ from zero.
std::size_t append(Bytes& out, std::size_t bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes, 0);
    return at;
}

// The filename blocks of a track, then its names, each ending in a zero.
std::size_t appendNames(Bytes& out, const Track& t) {
    // The filename blocks are reserved together before the first name is written, which keeps them
    // contiguous; each name's offset is then the vector's size at that moment.
    const std::size_t blocks = append(out, 0x10 * t.names.size());
    for (std::size_t i = 0; i < t.names.size(); ++i) {
        putLe(out, blocks + 0x10 * i, out.size(), 4);
        out[blocks + 0x10 * i + 4] = t.wideNames ? 1 : 0;
        for (char c : t.names[i]) {
            out.push_back(static_cast<std::uint8_t>(c));
            // A zero high byte widens the character to UTF-16LE, which holds for ASCII names only.
            // The terminator below is as wide as a character.
            if (t.wideNames) {
                out.push_back(0);
            }
        }
        out.insert(out.end(), t.wideNames ? 2 : 1, 0);
    }
    return blocks;
}

}  // namespace

Bytes descriptor(const std::vector<Session>& sessions, std::uint16_t medium) {
    Bytes out(HEADER, 0);
    const std::string mark = "MEDIA DESCRIPTOR";
    std::copy(mark.begin(), mark.end(), out.begin());
    out[0x10] = 1;
    out[0x11] = 3;
    putLe(out, 0x12, medium, 2);
    putLe(out, 0x14, sessions.size(), 2);
    out[0x16] = 2;
    putLe(out, 0x50, HEADER, 4);
    const std::size_t sessionBlocks = append(out, SESSION * sessions.size());
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        const Session& session = sessions[s];
        const Track& first = session.tracks.front();
        const std::size_t at = sessionBlocks + SESSION * s;
        // A first track at LBA 0 with a pregap of 150 gives -150, stored as FFFFFF6Ah.
        putLe(out, at, static_cast<std::uint32_t>(first.start - static_cast<std::int32_t>(first.pregap)), 4);
        putLe(out, at + 4, static_cast<std::uint32_t>(session.leadOut), 4);
        putLe(out, at + 8, s + 1, 2);
        // The three more are the points A0, A1 and A2, which precede the tracks.
        out[at + 0x0A] = static_cast<std::uint8_t>(session.tracks.size() + 3);
        out[at + 0x0B] = 3;
        putLe(out, at + 0x0C, static_cast<std::uint32_t>(first.number), 2);
        putLe(out, at + 0x0E, static_cast<std::uint32_t>(session.tracks.back().number), 2);
        const std::size_t blocks = append(out, BLOCK * (session.tracks.size() + 3));
        putLe(out, at + 0x14, blocks, 4);
        putEntry(out, blocks, 0, false, first.control, 0xA0, 0);
        // A0 carries the first track number and the disc type, and A1 the last track number, where
        // other points have an MSF. These bytes must be set after putEntry, which has just written
        // 0:2:0 there for LBA 0.
        out[blocks + 9] = static_cast<std::uint8_t>(first.number);
        out[blocks + 10] = session.discType;
        out[blocks + 11] = 0;
        putEntry(out, blocks + BLOCK, 0, false, session.tracks.back().control, 0xA1, 0);
        out[blocks + BLOCK + 9] = static_cast<std::uint8_t>(session.tracks.back().number);
        out[blocks + BLOCK + 10] = 0;
        out[blocks + BLOCK + 11] = 0;
        putEntry(out, blocks + 2 * BLOCK, 0, false, first.control, 0xA2, session.leadOut);
        for (std::size_t i = 0; i < session.tracks.size(); ++i) {
            const Track& t = session.tracks[i];
            const std::size_t b = blocks + BLOCK * (i + 3);
            putEntry(out, b, t.mode, t.sub, t.control, t.number, t.start);
            const std::size_t index = append(out, 8);
            putLe(out, index, t.pregap, 4);
            putLe(out, index + 4, t.length, 4);
            putLe(out, b + 0x0C, index, 4);
            putLe(out, b + 0x10, t.sectorSize, 2);
            out[b + 0x12] = 2;
            putLe(out, b + 0x24, static_cast<std::uint32_t>(t.start), 4);
            putLe(out, b + 0x28, t.offset, 8);
            putLe(out, b + 0x30, t.names.size(), 4);
            // appendNames returns before putLe writes, so the offset lands in the vector as it is
            // after growing.
            putLe(out, b + 0x34, appendNames(out, t), 4);
        }
    }
    return out;
}

}  // namespace mds_writer
