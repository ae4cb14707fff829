// Builders of the commands several programs share: READ CD and READ TOC/PMA/ATIP.
#include <cstring>

#include "mmc/byte_order.h"
#include "scsi_transport/scsi_transport.h"

namespace {
constexpr std::uint8_t READ_CD = 0xBE;
constexpr std::uint8_t READ_TOC_PMA_ATIP = 0x43;

// A negative length moves no data.
std::uint32_t transferLength(int bufferLength) {
    return bufferLength > 0 ? static_cast<std::uint32_t>(bufferLength) : 0;
}
}  // namespace

int readCD(DeviceSpec device, void* buffer, int bufferLength, int lba, int sectors, int byte9) {
    Cdb cdb = {};
    cdb[0] = READ_CD;
    // A negative address goes out in two's complement: lba -150 is sent as FF FF FF 6A.
    mmc::putBe32(&cdb[2], static_cast<std::uint32_t>(lba));
    mmc::putBe24(&cdb[6], static_cast<std::uint32_t>(sectors));
    // Bytes 1 and 10 stay zero, so the drive takes any sector type and adds no sub-channel data.
    cdb[9] = static_cast<std::uint8_t>(byte9);
    return scsiExec(device, cdb, CDB_SIZE, nullptr, buffer, transferLength(bufferLength), DIR_IN);
}

int readTOC(DeviceSpec device, void* buffer, int bufferLength, int selector) {
    // Cleared first, so the part that a short or failed answer leaves unfilled reads as zeros.
    if (buffer != nullptr) std::memset(buffer, 0, transferLength(bufferLength));
    Cdb cdb = {};
    cdb[0] = READ_TOC_PMA_ATIP;
    // selector packs two CDB bytes, the low one for byte 2 and the next for byte 6: 0x0102 gives
    // 02h and 01h.
    cdb[2] = static_cast<std::uint8_t>(selector);
    cdb[6] = static_cast<std::uint8_t>(selector >> 8);
    mmc::putBe16(&cdb[7], static_cast<std::uint32_t>(bufferLength));
    return scsiExec(device, cdb, CDB_SIZE, nullptr, buffer, transferLength(bufferLength), DIR_IN);
}
