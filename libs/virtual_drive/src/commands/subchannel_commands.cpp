// READ SUB-CHANNEL: the current position (format 01h), the media catalog
// number (02h) and a track's ISRC (03h).
#include <cstring>

#include "commands.h"
#include "disc/address.h"
#include "disc/sector.h"
#include "sector_faults.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t AUDIO_STATUS_NOT_SUPPORTED = 0x00;
constexpr std::size_t HEADER_LENGTH = 4;

// The header and the data page of each format: position 16 bytes, MCN and ISRC 24.
std::size_t pageLength(unsigned format) { return format == 1 ? 16 : 24; }

// The position the drive reports at the head: the Q recorded there when it
// is a sound position frame, else the position of the disc layout.
QFrame headPosition(const Disc& disc, std::int32_t lba) {
    QFrame q{};
    if (readQ(disc, lba, q) && (q[0] & 0x0F) == 1 && qCrcValid(q)) {
        return q;
    }
    return positionQ(disc, lba);
}

std::int32_t framesOf(const std::uint8_t* bcdMsf) {
    return mmc::framesOfMsf(fromBcd(bcdMsf[0]), fromBcd(bcdMsf[1]), fromBcd(bcdMsf[2]));
}

void putRelative(std::uint8_t* out, std::int32_t frames, bool msf) {
    if (msf) {
        putMsf(out, msfOfFrames(frames < 0 ? -frames : frames));
    } else {
        putBe32(out, static_cast<std::uint32_t>(frames));
    }
}

void currentPosition(const DriveContext& ctx, bool msf, std::vector<std::uint8_t>& data) {
    const QFrame q = headPosition(*ctx.disc, subchannelSource(ctx.settings, *ctx.disc, ctx.state.head));
    data[4] = 0x01;
    data[5] = static_cast<std::uint8_t>((q[0] & 0x0F) << 4 | q[0] >> 4);  // ADR, control
    data[6] = q[1] == 0xAA ? 0xAA : fromBcd(q[1]);  // track, AAh in the lead-out
    data[7] = fromBcd(q[2]);
    const std::int32_t absolute = framesOf(&q[7]) - LBA_OFFSET;
    putAddress(&data[8], absolute, msf);
    const std::int32_t relative = framesOf(&q[3]);
    putRelative(&data[12], data[7] == 0 ? -relative : relative, msf);
}

void catalogNumber(const Disc& disc, std::vector<std::uint8_t>& data) {
    data[4] = 0x02;
    if (!disc.mcn.empty()) {
        data[8] = 0x80;  // MCVal
        std::memcpy(&data[9], disc.mcn.data(), 13);
    }
}

void isrcOf(const Track& track, std::vector<std::uint8_t>& data) {
    data[4] = 0x03;
    data[5] = static_cast<std::uint8_t>(0x30 | track.control);  // ADR 3
    data[6] = static_cast<std::uint8_t>(track.number);
    if (!track.isrc.empty()) {
        data[8] = 0x80;  // TCVal
        std::memcpy(&data[9], track.isrc.data(), 12);
    }
}

// The play's status; a completed or failed play is reported once, then
// there is no current status. A drive without audio play has none to give.
std::uint8_t audioStatus(DriveContext& ctx) {
    if (!ctx.settings.audioPlay) {
        return AUDIO_STATUS_NOT_SUPPORTED;
    }
    AudioStatus& status = ctx.state.mechanism.play.status;
    const auto reported = static_cast<std::uint8_t>(status);
    if (status == AudioStatus::completed || status == AudioStatus::error) {
        status = AudioStatus::none;
    }
    return reported;
}

}  // namespace

Sense readSubchannel(DriveContext& ctx, const Cdb& cdb, DataArea& out) {
    const bool msf = (cdb[1] & 0x02) != 0;
    const bool subQ = (cdb[2] & 0x40) != 0;
    const unsigned format = cdb[3];
    if (format < 1 || format > 3) {
        return INVALID_FIELD;
    }
    // The answer is sized once: a vector grown in place past its header trips
    // some compilers' array-bounds analysis.
    std::vector<std::uint8_t> data(subQ ? pageLength(format) : HEADER_LENGTH, 0);
    const Track* track = format == 3 ? ctx.disc->trackNumbered(cdb[6]) : nullptr;
    if (format == 3 && track == nullptr) {
        return INVALID_FIELD;
    }
    data[1] = audioStatus(ctx);
    if (subQ && format == 1) {
        currentPosition(ctx, msf, data);
    } else if (subQ && format == 2) {
        catalogNumber(*ctx.disc, data);
    } else if (subQ && track != nullptr) {
        isrcOf(*track, data);
    }
    putBe16(&data[2], static_cast<std::uint32_t>(data.size() - 4));
    out.limit(cdb.be16(7));
    out.answer(data);
    return SENSE_GOOD;
}

}  // namespace virtual_drive
