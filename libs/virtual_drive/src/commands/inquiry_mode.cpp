// TEST UNIT READY, INQUIRY and MODE SENSE: what the drive says about itself.
#include <algorithm>

#include "commands.h"
#include "disc/address.h"

namespace virtual_drive {

namespace {

// Standard inquiry data of 96 bytes, additional length 5Bh, as ATAPI drives
// give it: vendor, product and revision padded with blanks, 20 bytes of
// vendor-specific text (blanks unless the drive file sets them), then zeros.
constexpr std::size_t INQUIRY_LENGTH = 96;

void putPadded(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
}

// Page 2Ah, CD capabilities and mechanical status, 22 bytes (page length 14h).
std::vector<std::uint8_t> capabilitiesPage(const DriveSettings& s, bool changeable) {
    std::vector<std::uint8_t> p(22, 0);
    p[0] = 0x2A;
    p[1] = 0x14;
    if (changeable) {
        return p;
    }
    p[2] = 0x07;  // reads CD-R, CD-RW, method 2
    p[4] = 0x71;  // audio play, Mode 2 Form 1 and Form 2, multisession
    p[5] = 0x1F;  // CD-DA commands, accurate stream, R-W, R-W de-interleaved, C2 pointers
    p[5] = static_cast<std::uint8_t>(p[5] | (s.readIsrc ? 0x20 : 0) | (s.readUpc ? 0x40 : 0) |
                                     (s.readBarCode ? 0x80 : 0));
    p[6] = 0x29;  // tray, eject, lock
    p[7] = 0x03;  // separate volume and mute
    putBe16(&p[8], 7056);    // maximum read speed, kB/s (40x)
    putBe16(&p[10], 256);    // volume levels
    putBe16(&p[12], 128);    // buffer size, kB
    putBe16(&p[14], 7056);   // current read speed
    return p;
}

// Page 01h, read error recovery, 12 bytes.
std::vector<std::uint8_t> errorRecoveryPage(bool changeable) {
    std::vector<std::uint8_t> p(12, 0);
    p[0] = 0x01;
    p[1] = 0x0A;
    if (!changeable) {
        p[3] = 0x10;  // read retry count
    }
    return p;
}

// Page 0Eh, CD audio control, 16 bytes.
std::vector<std::uint8_t> audioControlPage(bool changeable) {
    std::vector<std::uint8_t> p(16, 0);
    p[0] = 0x0E;
    p[1] = 0x0E;
    if (!changeable) {
        p[2] = 0x04;  // SOTC clear, IMMED set
        p[8] = 0x01;  // port 0: channel 0
        p[9] = 0xFF;
        p[10] = 0x02;  // port 1: channel 1
        p[11] = 0xFF;
    }
    return p;
}

std::uint8_t mediumType(const Disc* disc) {
    if (disc == nullptr) {
        return 0x70;  // no disc
    }
    const bool anyAudio = std::any_of(disc->tracks.begin(), disc->tracks.end(),
                                      [](const Track& t) { return t.mode == TrackMode::audio; });
    const bool anyData = std::any_of(disc->tracks.begin(), disc->tracks.end(),
                                     [](const Track& t) { return t.mode != TrackMode::audio; });
    return anyAudio && anyData ? 0x03 : anyAudio ? 0x02 : 0x01;
}

// The pages asked for by the page control and code of CDB byte 2, or a sense.
Sense modePages(const DriveContext& ctx, const Cdb& cdb, std::vector<std::uint8_t>& pages) {
    const unsigned control = cdb[2] >> 6;
    const unsigned code = cdb[2] & 0x3Fu;
    if (control == 3) {
        return SAVING_NOT_SUPPORTED;
    }
    if (cdb[3] != 0) {
        return INVALID_FIELD;  // no subpages
    }
    const bool changeable = control == 1;
    const std::size_t header = pages.size();
    auto add = [&pages](const std::vector<std::uint8_t>& page) { pages.insert(pages.end(), page.begin(), page.end()); };
    if (code == 0x01 || code == 0x3F) {
        add(errorRecoveryPage(changeable));
    }
    if (code == 0x0E || code == 0x3F) {
        add(audioControlPage(changeable));
    }
    if (code == 0x2A || code == 0x3F) {
        add(capabilitiesPage(ctx.settings, changeable));
    }
    return pages.size() == header ? INVALID_FIELD : SENSE_GOOD;
}

}  // namespace

Sense testUnitReady(DriveContext&, const Cdb&, DataArea&) { return SENSE_GOOD; }

Sense inquiry(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    const bool evpd = (cdb[1] & 0x01) != 0;
    if ((cdb[1] & 0x02) != 0 || (!evpd && cdb[2] != 0)) {
        return INVALID_FIELD;  // no command support data; a page code needs EVPD
    }
    out.limit(cdb.be16(3));
    std::vector<std::uint8_t> data;
    if (evpd) {
        const Sense s = vitalProductData(ctx.settings, cdb[2], data);
        if (s.good()) {
            out.answer(data);
        }
        return s;
    }
    data.assign(INQUIRY_LENGTH, 0);
    data[0] = 0x05;  // CD/DVD device
    data[1] = 0x80;  // removable medium
    data[2] = 0x00;
    data[3] = 0x32;  // ATAPI version 3, response data format 2
    data[4] = INQUIRY_LENGTH - 5;
    putPadded(data, 8, ctx.settings.vendor, 8);
    putPadded(data, 16, ctx.settings.product, 16);
    putPadded(data, 32, ctx.settings.revision, 4);
    putPadded(data, 36, ctx.settings.vendorSpecific, 20);
    out.answer(data);
    return SENSE_GOOD;
}

Sense modeSense6(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    std::vector<std::uint8_t> data(4, 0);
    if (Sense s = modePages(ctx, cdb, data); !s.good()) {
        return s;
    }
    data[0] = static_cast<std::uint8_t>(std::min<std::size_t>(data.size() - 1, 255));
    data[1] = mediumType(ctx.disc);
    out.limit(cdb[4]);
    out.answer(data);
    return SENSE_GOOD;
}

Sense modeSense10(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    std::vector<std::uint8_t> data(8, 0);
    if (Sense s = modePages(ctx, cdb, data); !s.good()) {
        return s;
    }
    putBe16(&data[0], static_cast<std::uint32_t>(data.size() - 2));
    data[2] = mediumType(ctx.disc);
    out.limit(cdb.be16(7));
    out.answer(data);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
