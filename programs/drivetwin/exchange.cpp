#include "drivetwin/exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mmc/byte_order.h"
#include "mmc/sense.h"

namespace drivetwin {
namespace {

using mmc::be16;
using mmc::be32;

// The answer's own length, header included, read from its length field.
std::size_t claimedLength(const std::vector<std::uint8_t>& cdb, const std::uint8_t* data, std::size_t received) {
    if (received < 4) {
        return received;
    }
    switch (cdb[0]) {
    case 0x12:  // INQUIRY: standard data, or a vital product data page
        return (cdb[1] & 0x01) != 0 ? be16(data + 2) + 4 : static_cast<std::size_t>(data[4]) + 5;
    case 0x1A:  // MODE SENSE(6)
        return static_cast<std::size_t>(data[0]) + 1;
    case 0x5A:  // MODE SENSE(10)
    case 0x43:  // READ TOC/PMA/ATIP
    case 0x51:  // READ DISC INFORMATION
    case 0x52:  // READ TRACK INFORMATION
        return be16(data) + 2;
    case 0x46:  // GET CONFIGURATION
        return be32(data) + 4;
    case 0x42:  // READ SUB-CHANNEL
        return be16(data + 2) + 4;
    case 0x25:  // READ CAPACITY
        return 8;
    default:
        return received;
    }
}

}  // namespace

Exchange query(std::initializer_list<std::uint8_t> cdb, int at, int bytes) {
    Exchange e;
    e.cdb.assign(cdb);
    e.allocationAt = at;
    e.allocationBytes = bytes;
    if (bytes == 1) {
        e.cdb[static_cast<std::size_t>(at)] = 0xFF;
    } else if (bytes == 2) {
        mmc::putBe16(&e.cdb[static_cast<std::size_t>(at)], LONG_ALLOCATION);
    }
    return e;
}

Exchange probe(std::initializer_list<std::uint8_t> cdb, std::uint32_t transfer) {
    Exchange e;
    e.cdb.assign(cdb);
    e.replay = Exchange::Replay::probe;
    e.transfer = transfer;
    return e;
}

bool refusesCommand(const std::vector<std::uint8_t>& sense) {
    return sense.size() >= 14 && (sense[2] & 0x0F) == mmc::ILLEGAL_REQUEST && sense[12] == 0x20 && sense[13] == 0x00;
}

std::size_t answerLength(const std::vector<std::uint8_t>& cdb, const std::uint8_t* data, std::size_t received) {
    return std::min(claimedLength(cdb, data, received), received);
}

std::vector<std::uint8_t> senseOf(const CommandResult& result) {
    const std::size_t length = std::min<std::size_t>(result.senseLength, mmc::SENSE_MAX);
    const std::uint8_t code = result.sense[0] & 0x7F;
    if (length < 14 || (code != 0x70 && code != 0x71)) {
        return {};
    }
    return std::vector<std::uint8_t>(result.sense, result.sense + length);
}

bool sameSense(const std::vector<std::uint8_t>& drive, const std::uint8_t* twin, std::size_t length) {
    // The sense's own length: 8 bytes and its additional sense length.
    const bool cut = drive.size() >= 8 && drive.size() < std::size_t{drive[7]} + 8;
    if (length < drive.size() || (length != drive.size() && !cut)) return false;
    return std::equal(drive.begin(), drive.end(), twin);
}

std::string senseValue(const std::vector<std::uint8_t>& sense, bool infoValid, std::uint32_t info) {
    const std::uint8_t fields[3] = {static_cast<std::uint8_t>(sense[2] & 0x0F), sense[12], sense[13]};
    std::uint8_t made[mmc::FIXED_SENSE_LENGTH];
    mmc::putFixedSense(made, fields[0], fields[1], fields[2], infoValid, info);
    const bool short3 = sameSense(sense, made, sizeof made);
    return short3 ? hexText(fields, 3, true) : hexText(sense.data(), sense.size(), true);
}

std::size_t allocationOf(const Exchange& e) {
    std::size_t allocation = e.allocationAt < 0 ? e.transfer : 0;
    for (int i = 0; i < e.allocationBytes; ++i) {
        allocation = allocation << 8 | e.cdb[static_cast<std::size_t>(e.allocationAt + i)];
    }
    return std::min(allocation, ANSWER_AREA);
}

void send(DeviceSpec device, Exchange& e) {
    std::vector<std::uint8_t> area(ANSWER_AREA, 0);
    std::uint8_t cdb[CDB_MAX] = {};
    std::copy(e.cdb.begin(), e.cdb.end(), cdb);
    const std::size_t allocation = allocationOf(e);
    const int cdbLength = std::max<int>(CDB_SIZE, static_cast<int>(e.cdb.size()));
    CommandResult result{};
    e.status = scsiExecResult(device, cdb, cdbLength, allocation == 0 ? nullptr : area.data(),
                              static_cast<std::uint32_t>(allocation), DIR_IN, &result);
    e.data.clear();
    e.sense.clear();
    e.scsiStatus = result.scsiStatus;
    if (e.good()) {
        // What the drive moved, never more than its own length field claims.
        const std::size_t moved = std::min<std::size_t>(result.bytesMoved, allocation);
        e.data.assign(area.begin(),
                      area.begin() + static_cast<std::ptrdiff_t>(answerLength(e.cdb, area.data(), moved)));
    } else if (result.senseLength != 0) {
        e.sense = senseOf(result);
    }
}

std::string hexText(const std::uint8_t* bytes, std::size_t count, bool spaced) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out(count == 0 ? 0 : count * (spaced ? 3 : 2) - (spaced ? 1 : 0), ' ');
    char* at = out.data();
    for (std::size_t i = 0; i < count; ++i) {
        if (spaced && i != 0) ++at;
        *at++ = DIGITS[bytes[i] >> 4];
        *at++ = DIGITS[bytes[i] & 0x0F];
    }
    return out;
}

std::string failureText(const Exchange& e) {
    char text[32];
    if (e.hasSense()) {
        std::snprintf(text, sizeof text, "%02X/%02X/%02X", e.senseKey(), e.asc(), e.ascq());
    } else {
        std::snprintf(text, sizeof text, "status %d", e.status);
    }
    return text;
}

}  // namespace drivetwin
