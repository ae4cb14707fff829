// Builders of the commands several programs share: READ CD and READ TOC/PMA/ATIP.
#include <cstring>

#include "scsi_transport/scsi_transport.h"

namespace {
constexpr std::uint8_t READ_CD = 0xBE;
constexpr std::uint8_t READ_TOC_PMA_ATIP = 0x43;

void putBE32(std::uint8_t* field, std::uint32_t value) {
    field[0] = static_cast<std::uint8_t>(value >> 24);
    field[1] = static_cast<std::uint8_t>(value >> 16);
    field[2] = static_cast<std::uint8_t>(value >> 8);
    field[3] = static_cast<std::uint8_t>(value);
}
// A negative length moves no data.
std::uint32_t transferLength(int bufferLength) {
    return bufferLength > 0 ? static_cast<std::uint32_t>(bufferLength) : 0;
}
}  // namespace

int readCD(DeviceSpec device, void* buffer, int bufferLength, int lba, int sectors, int byte9) {
    Cdb cdb = {};
    cdb[0] = READ_CD;
    putBE32(&cdb[2], static_cast<std::uint32_t>(lba));
    const auto count = static_cast<std::uint32_t>(sectors);
    cdb[6] = static_cast<std::uint8_t>(count >> 16);
    cdb[7] = static_cast<std::uint8_t>(count >> 8);
    cdb[8] = static_cast<std::uint8_t>(count);
    cdb[9] = static_cast<std::uint8_t>(byte9);
    return scsiExec(device, cdb, CDB_SIZE, nullptr, buffer, transferLength(bufferLength), DIR_IN);
}

int readTOC(DeviceSpec device, void* buffer, int bufferLength, int selector) {
    if (buffer != nullptr) std::memset(buffer, 0, transferLength(bufferLength));
    Cdb cdb = {};
    cdb[0] = READ_TOC_PMA_ATIP;
    cdb[2] = static_cast<std::uint8_t>(selector);
    cdb[6] = static_cast<std::uint8_t>(selector >> 8);
    cdb[7] = static_cast<std::uint8_t>(bufferLength >> 8);
    cdb[8] = static_cast<std::uint8_t>(bufferLength);
    return scsiExec(device, cdb, CDB_SIZE, nullptr, buffer, transferLength(bufferLength), DIR_IN);
}
