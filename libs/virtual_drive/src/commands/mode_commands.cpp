// MODE SENSE(6)/(10) and MODE SELECT(6)/(10): the drive's mode pages read,
// and changed where the changeable values allow. A parameter list is checked
// whole before any page changes, so a refused list changes nothing.
#include <algorithm>

#include "commands.h"
#include "disc/address.h"
#include "mmc/byte_order.h"
#include "mmc/sector.h"
#include "mode_pages.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t ALL_PAGES = 0x3F;
constexpr std::uint32_t BLOCK_DESCRIPTOR = 8;

PageSource pageSource(const DriveContext& ctx) {
    return {ctx.settings, ctx.state.pages, ctx.state.readSpeed, ctx.state.mechanism.tray.locked()};
}

std::uint8_t mediumType(const DriveContext& ctx) {
    const Disc* disc = ctx.disc;
    if (disc == nullptr) {
        return ctx.state.mechanism.tray.open ? 0x71 : 0x70;  // door open; closed, no disc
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
    const std::uint8_t code = cdb[2] & 0x3Fu;
    if (control == 3) {
        return SAVING_NOT_SUPPORTED;
    }
    if (cdb[3] != 0) {
        return INVALID_FIELD;  // no subpages
    }
    const std::size_t header = pages.size();
    for (const std::uint8_t c : PAGE_CODES) {
        if (code == c || code == ALL_PAGES) {
            const auto page = modePage(c, static_cast<PageControl>(control), pageSource(ctx));
            pages.insert(pages.end(), page.begin(), page.end());
        }
    }
    return pages.size() == header ? INVALID_FIELD : SENSE_GOOD;
}

// A block descriptor of MODE SELECT may name the block size the drive
// already reads (2048 bytes, density code 00h or 01h), nothing else.
Sense checkBlockDescriptors(const std::uint8_t* d, std::uint32_t length) {
    if (length % BLOCK_DESCRIPTOR != 0) {
        return INVALID_FIELD_IN_PARAMETER_LIST;
    }
    for (std::uint32_t at = 0; at < length; at += BLOCK_DESCRIPTOR) {
        if (d[at] > 0x01 || mmc::be24(d + at + 5) != mmc::USER_DATA) {
            return INVALID_FIELD_IN_PARAMETER_LIST;
        }
    }
    return SENSE_GOOD;
}

// One page of the list against the drive's: a page it has, of its length,
// differing from the current values only in changeable bits.
Sense checkPage(const DriveContext& ctx, const std::uint8_t* page, std::uint32_t room) {
    if (room < 2 || room < 2u + page[1]) {
        return PARAMETER_LIST_LENGTH_ERROR;
    }
    const std::uint8_t code = page[0] & 0x3Fu;
    if ((page[0] & 0x40) != 0) {
        return INVALID_FIELD_IN_PARAMETER_LIST;  // no subpages
    }
    const auto current = modePage(code, PageControl::current, pageSource(ctx));
    const auto mask = modePage(code, PageControl::changeable, pageSource(ctx));
    if (current.empty() || page[1] != current[1]) {
        return INVALID_FIELD_IN_PARAMETER_LIST;
    }
    for (std::size_t i = 2; i < current.size(); ++i) {
        if (((page[i] ^ current[i]) & ~mask[i]) != 0) {
            return INVALID_FIELD_IN_PARAMETER_LIST;
        }
    }
    return SENSE_GOOD;
}

// The parameter list after its header: block descriptors, then pages.
// The header is 4 bytes (MODE SELECT(6): block descriptor length in byte 3)
// or 8 (MODE SELECT(10): in bytes 6-7).
Sense modeSelect(DriveContext& ctx, const Cdb& cdb, std::uint32_t listLength, std::uint32_t headerLength) {
    if ((cdb[1] & 0x01) != 0) {
        return INVALID_FIELD;  // SP: the drive saves no pages
    }
    const std::uint32_t length = std::min(listLength, ctx.sentLength);
    ctx.taken = length;
    if (listLength == 0) {
        return SENSE_GOOD;
    }
    if ((cdb[1] & 0x10) == 0) {
        return INVALID_FIELD;  // PF: only the page format of the command set
    }
    const std::uint8_t* list = ctx.sent;
    if (length < headerLength) {
        return PARAMETER_LIST_LENGTH_ERROR;
    }
    const std::uint32_t descriptorLength = headerLength == 4 ? list[3] : mmc::be16(list + 6);
    if (length - headerLength < descriptorLength) {
        return PARAMETER_LIST_LENGTH_ERROR;
    }
    if (Sense s = checkBlockDescriptors(list + headerLength, descriptorLength); !s.good()) {
        return s;
    }
    const std::uint32_t first = headerLength + descriptorLength;
    for (std::uint32_t at = first; at < length; at += 2u + list[at + 1]) {
        if (Sense s = checkPage(ctx, list + at, length - at); !s.good()) {
            return s;
        }
    }
    for (std::uint32_t at = first; at < length; at += 2u + list[at + 1]) {
        if (std::uint8_t* page = changeablePage(list[at] & 0x3Fu, ctx.state.pages)) {
            std::copy(list + at + 2, list + at + 2 + list[at + 1], page + 2);
        }
    }
    return SENSE_GOOD;
}

}  // namespace

Sense modeSense6(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    std::vector<std::uint8_t> data(4, 0);
    if (Sense s = modePages(ctx, cdb, data); !s.good()) {
        return s;
    }
    data[0] = static_cast<std::uint8_t>(std::min<std::size_t>(data.size() - 1, 255));
    data[1] = mediumType(ctx);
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
    data[2] = mediumType(ctx);
    out.limit(cdb.be16(7));
    out.answer(data);
    return SENSE_GOOD;
}

Sense modeSelect6(DriveContext& ctx, const Cdb& cdb, DataArea&) { return modeSelect(ctx, cdb, cdb[4], 4); }

Sense modeSelect10(DriveContext& ctx, const Cdb& cdb, DataArea&) { return modeSelect(ctx, cdb, cdb.be16(7), 8); }

}  // namespace virtual_drive
