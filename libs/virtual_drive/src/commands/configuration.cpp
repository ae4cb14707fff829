// GET CONFIGURATION: the profile and feature descriptors of a read-only
// CD-ROM drive. A host asks it on attach and on every open (the current
// profile, and whether the drive writes at random or in MRW format: it
// does neither, so those features are absent).
#include <algorithm>

#include "commands.h"
#include "disc/address.h"

namespace virtual_drive {

namespace {

constexpr std::uint16_t PROFILE_CD_ROM = 0x0008;

// Byte 2 of a feature descriptor: version in bits 5-2, persistent, current.
std::uint8_t versionFlags(unsigned version, bool persistent, bool current) {
    return static_cast<std::uint8_t>(version << 2 | (persistent ? 0x02 : 0) | (current ? 0x01 : 0));
}

struct Feature {
    std::uint16_t code;
    bool current;
    std::vector<std::uint8_t> bytes;  // the whole descriptor
};

std::vector<std::uint8_t> descriptor(std::uint16_t code, std::uint8_t flags, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> out(4 + body.size());
    putBe16(&out[0], code);
    out[2] = flags;
    out[3] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

// Every feature of the drive, in ascending order of feature code. Those
// that concern the medium are current only with a disc in the drive.
std::vector<Feature> features(bool medium, const DriveSettings& settings) {
    const std::uint8_t c2Flags = settings.c2Pointers != C2Support::none ? 0x02 : 0x00;
    std::vector<Feature> list = {
        // Profile List: CD-ROM, current with a disc
        {0x0000, true,
         descriptor(0x0000, versionFlags(0, true, true),
                    {0x00, 0x08, static_cast<std::uint8_t>(medium ? 1 : 0), 0x00})},
        // Core: ATAPI (00000002h), device busy events (DBE)
        {0x0001, true, descriptor(0x0001, versionFlags(1, true, true), {0, 0, 0, 0x02, 0x01, 0, 0, 0})},
        // Morphing: operational change events (OCEvent), polled only
        {0x0002, true, descriptor(0x0002, versionFlags(1, true, true), {0x02, 0, 0, 0})},
        // Removable Medium: tray, eject, lock (as mode page 2Ah byte 6)
        {0x0003, true, descriptor(0x0003, versionFlags(0, true, true), {0x29, 0, 0, 0})},
        // Random Readable: 2048-byte blocks, blocking 1, no page present
        {0x0010, medium, descriptor(0x0010, versionFlags(0, false, medium), {0, 0, 0x08, 0, 0, 1, 0, 0})},
        // Multi-Read
        {0x001D, medium, descriptor(0x001D, versionFlags(0, false, medium), {})},
        // CD Read: C2 error pointers (unless the drive has none) and CD-TEXT, no digital audio play
        {0x001E, medium,
         descriptor(0x001E, versionFlags(2, false, medium), {static_cast<std::uint8_t>(c2Flags | 0x01), 0, 0, 0})},
        // Power Management
        {0x0100, true, descriptor(0x0100, versionFlags(0, true, true), {})},
    };
    if (settings.audioPlay) {
        // CD Audio External Play: separate channel mute and volume, 256 levels, no SCAN
        list.push_back({0x0103, medium, descriptor(0x0103, versionFlags(0, false, medium), {0x03, 0, 0x01, 0x00})});
    }
    return list;
}

}  // namespace

// CDB byte 1 bits 1-0: RT (0 all features from the starting one, 1 the
// current ones, 2 the starting one alone); bytes 2-3 the starting feature;
// bytes 7-8 the allocation length.
Sense getConfiguration(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    const unsigned rt = cdb[1] & 0x03u;
    if (rt == 3) {
        return INVALID_FIELD;
    }
    const std::uint32_t start = cdb.be16(2);
    const bool medium = ctx.disc != nullptr;
    std::vector<std::uint8_t> data(8, 0);
    putBe16(&data[6], medium ? PROFILE_CD_ROM : 0);
    for (const Feature& f : features(medium, ctx.settings)) {
        const bool wanted = rt == 2 ? f.code == start : f.code >= start && (rt == 0 || f.current);
        if (wanted) {
            data.insert(data.end(), f.bytes.begin(), f.bytes.end());
        }
    }
    putBe32(&data[0], static_cast<std::uint32_t>(data.size() - 4));
    out.limit(cdb.be16(7));
    out.answer(data);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
