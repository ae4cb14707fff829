// The pass-through road: one request record per command, the data moving
// straight between the drive and the caller's buffer.
//
// The names are the Windows road's (sptiExec: SCSI Pass-Through Interface,
// CreateFileA, DeviceIoControl with IOCTL_SCSI_PASS_THROUGH_DIRECT) on every
// system: on Linux platform's POSIX layer answers them, and the request is
// an SG_IO ioctl on the device node (platform/posix/device_file.cpp), or a
// virtual drive's answer for an image path.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pass_through.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

// What the drive answered: its status, the sense it gave, the bytes moved and
// the time taken, as the platform handed them back.
void transport::fillPassThroughResult(CommandResult& result, const platform::PassThroughOutcome& outcome,
                                      const platform::PassThroughReply& reply) {
    result.microseconds = outcome.microseconds;
    if (!outcome.sent) return;
    result.scsiStatus = outcome.scsiStatus;
    result.bytesMoved = outcome.transferred;
    result.senseLength = static_cast<std::uint16_t>(std::min<std::size_t>(outcome.senseLength, SENSE_BUFFER_SIZE));
    std::memcpy(result.sense, reply.sense(), result.senseLength);
}

namespace {
// One request: open, send, close, and what it did into result.
int send(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
         std::uint32_t dataLength, std::uint8_t direction, bool timed, CommandResult& result, bool& answered);
}  // namespace

int sptiExec(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, std::uint8_t direction) {
    return transport::sptiRun(path, cdb, cdbLength, sense, data, dataLength, direction, nullptr, false);
}

int transport::sptiRun(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
                       std::uint32_t dataLength, std::uint8_t direction, CommandResult* result, bool timed) {
    CommandResult own{};
    CommandResult& outcome = result != nullptr ? *result : own;
    bool answered = false;
    const int status = send(path, cdb, cdbLength, sense, data, dataLength, direction, timed, outcome, answered);
    outcome.status = status;
    transport::traceCommand(path, cdb, cdbLength, dataLength, direction == SCSI_IOCTL_DATA_OUT ? "out" : "in", answered,
                            outcome);
    return status;
}

namespace {

int send(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
         std::uint32_t dataLength, std::uint8_t direction, bool timed, CommandResult& result, bool& answered) {
    platform::PassThroughReply reply;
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
    const platform::PassThroughOutcome outcome =
        platform::passThroughDirect(device, {cdb, cdbLength, data, dataLength, direction, timed}, reply);
    CloseHandle(device);
    transport::fillPassThroughResult(result, outcome, reply);
    answered = outcome.sent;
    if (!outcome.sent) return -2;
    // A drive that ends the command with a status other than GOOD (CHECK
    // CONDITION) has failed it, whether or not more than the record came
    // back, and with or without a sense buffer to receive the reason.
    const bool senseCame = outcome.returned > platform::PASS_THROUGH_RECORD_SIZE;
    if ((senseCame || outcome.scsiStatus != 0) && sense != nullptr) {
        std::memcpy(sense, reply.sense(), SENSE_BUFFER_SIZE);
        return -2;
    }
    return outcome.scsiStatus != 0 ? -2 : 1;
}

}  // namespace
