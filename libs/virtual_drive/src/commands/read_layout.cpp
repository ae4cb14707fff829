#include "read_layout.h"

#include <cstring>

namespace virtual_drive {

namespace {

struct Range {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct Layout {
    Range sync{0, 12};
    Range header{12, 4};
    Range subheader{16, 0};
    Range user{16, USER_DATA};
    Range edcEcc{2064, 288};
};

Layout layoutOf(SectorKind kind) {
    switch (kind) {
    case SectorKind::mode1:
        return Layout{};
    case SectorKind::mode2Formless:
        return Layout{{0, 12}, {12, 4}, {16, 0}, {16, 2336}, {RAW_SECTOR, 0}};
    case SectorKind::mode2Form1:
        return Layout{{0, 12}, {12, 4}, {16, 8}, {24, USER_DATA}, {2072, 280}};
    case SectorKind::mode2Form2:
        return Layout{{0, 12}, {12, 4}, {16, 8}, {24, 2324}, {2348, 4}};
    case SectorKind::audio:
        break;
    }
    return Layout{{0, 0}, {0, 0}, {0, 0}, {0, RAW_SECTOR}, {0, 0}};
}

}  // namespace

bool decodeSelection(std::uint8_t byte9, std::uint8_t byte10, ReadSelection& out) {
    const unsigned headerCodes = (byte9 >> 5) & 3u;
    out.sync = (byte9 & 0x80) != 0;
    out.header = headerCodes == 1 || headerCodes == 3;
    out.subheader = headerCodes == 2 || headerCodes == 3;
    out.userData = (byte9 & 0x10) != 0;
    out.edcEcc = (byte9 & 0x08) != 0;
    const unsigned c2 = (byte9 >> 1) & 3u;
    out.c2Bytes = c2 == 1 ? 294 : c2 == 2 ? 296 : 0;
    out.subchannel = static_cast<std::uint8_t>(byte10 & 7u);
    if (c2 == 3 || (out.sync && headerCodes == 0) || (out.subchannel != 0 && out.subchannel != 1 && out.subchannel != 2 && out.subchannel != 4)) {
        return false;
    }
    const bool fields[4] = {out.sync, headerCodes != 0, out.userData, out.edcEcc};
    int first = -1;
    int last = -1;
    for (int i = 0; i < 4; ++i) {
        if (fields[i]) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    for (int i = first + 1; i < last; ++i) {
        if (!fields[i]) {
            return false;
        }
    }
    return true;
}

bool matchesExpectedType(SectorKind kind, unsigned expectedType) {
    switch (expectedType) {
    case 0:
        return true;
    case 1:
        return kind == SectorKind::audio;
    case 2:
        return kind == SectorKind::mode1;
    case 3:
        return kind == SectorKind::mode2Form1 || kind == SectorKind::mode2Form2 || kind == SectorKind::mode2Formless;
    case 4:
        return kind == SectorKind::mode2Form1;
    case 5:
        return kind == SectorKind::mode2Form2;
    default:
        return false;
    }
}

std::uint32_t selectFields(const std::uint8_t* raw, SectorKind kind, const ReadSelection& sel, std::uint8_t* out) {
    std::uint32_t n = 0;
    if (kind == SectorKind::audio) {
        if (sel.sync || sel.header || sel.subheader || sel.userData || sel.edcEcc) {
            std::memcpy(out, raw, RAW_SECTOR);
            n = RAW_SECTOR;
        }
    } else {
        const Layout l = layoutOf(kind);
        auto copy = [&](bool selected, const Range& r) {
            if (selected && r.length != 0) {
                std::memcpy(out + n, raw + r.offset, r.length);
                n += r.length;
            }
        };
        copy(sel.sync, l.sync);
        copy(sel.header, l.header);
        copy(sel.subheader, l.subheader);
        copy(sel.userData, l.user);
        copy(sel.edcEcc, l.edcEcc);
    }
    std::memset(out + n, 0, sel.c2Bytes);
    return n + sel.c2Bytes;
}

}  // namespace virtual_drive
