// TEST UNIT READY and INQUIRY: what the drive says about itself.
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

}  // namespace virtual_drive
