// The pass-through road: one request record per command, the data moving
// straight between the drive and the caller's buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/scsi_pass_through.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"

namespace {

constexpr UCHAR PATH_ID = 6;
constexpr UCHAR TARGET_ID = 6;
constexpr UCHAR LUN = 6;
constexpr ULONG TIMEOUT_SECONDS = 90000;
constexpr std::uint8_t REPLY_FILL = 0x55;
constexpr std::size_t RECORD_SIZE = sizeof(SCSI_PASS_THROUGH_DIRECT);
constexpr std::size_t REPLY_OUTPUT = 256;  // the record, then sense bytes
constexpr std::size_t REPLY_SIZE = RECORD_SIZE + 256;
// Sense is asked for so that a rejected command brings its reason back; it
// fills the output area behind the record.
constexpr UCHAR SENSE_WANTED = static_cast<UCHAR>(std::min<std::size_t>(255, REPLY_OUTPUT - RECORD_SIZE));

#if defined(_WIN32) && !defined(_WIN64)
static_assert(RECORD_SIZE == 44, "the published 32-bit layout of the pass-through record");
#endif

SCSI_PASS_THROUGH_DIRECT requestRecord(const std::uint8_t* cdb, int cdbLength, void* data,
                                       std::uint32_t dataLength, std::uint8_t direction) {
    SCSI_PASS_THROUGH_DIRECT record;
    std::memset(&record, 0, sizeof record);
    record.Length = static_cast<USHORT>(RECORD_SIZE);
    record.PathId = PATH_ID;
    record.TargetId = TARGET_ID;
    record.Lun = LUN;
    record.CdbLength = static_cast<UCHAR>(cdbLength);
    record.SenseInfoLength = SENSE_WANTED;
    record.DataIn = direction;
    record.DataTransferLength = dataLength;
    record.TimeOutValue = TIMEOUT_SECONDS;
    record.DataBuffer = data;
    record.SenseInfoOffset = static_cast<ULONG>(RECORD_SIZE);
    std::memcpy(record.Cdb, cdb, static_cast<std::size_t>(cdbLength));
    return record;
}

}  // namespace

int sptiExec(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, std::uint8_t direction) {
    std::uint8_t reply[REPLY_SIZE];
    std::memset(reply, REPLY_FILL, sizeof reply);
    if (cdbLength > CDB_MAX || cdbLength < 0) {
        std::fputs("-ERR: invalid SRB_sz\n", stderr);
        return -1;
    }
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s %s\n", "-ERR: open device", path);
        return -1;
    }
    SCSI_PASS_THROUGH_DIRECT record = requestRecord(cdb, cdbLength, data, dataLength, direction);
    DWORD returned = 0;
    const BOOL sent = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, reply,
                                      REPLY_OUTPUT, &returned, nullptr);
    CloseHandle(device);
    if (!sent) return -2;
    SCSI_PASS_THROUGH_DIRECT answered;
    std::memcpy(&answered, reply, sizeof answered);
    const bool senseCame = returned > RECORD_SIZE;
    // A drive that ends the command with CHECK CONDITION has failed it, with
    // or without a sense buffer to receive the reason.
    if ((senseCame || answered.ScsiStatus != 0) && sense != nullptr) {
        std::memcpy(sense, reply + RECORD_SIZE, SENSE_BUFFER_SIZE);
        return -2;
    }
    return answered.ScsiStatus != 0 ? -2 : 1;
}
