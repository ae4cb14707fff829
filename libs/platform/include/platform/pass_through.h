// One SCSI_PASS_THROUGH_DIRECT request on an open device: the record the kit
// fills, the reply area it hands the platform, and what came back. Shared by
// the kit's pass-through road and the manager's drive letters on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/scsi_pass_through.h"
#include "platform/win32.h"

namespace platform {

constexpr std::size_t PASS_THROUGH_RECORD_SIZE = sizeof(SCSI_PASS_THROUGH_DIRECT);
// The platform's output: the record, then the sense bytes it asks for.
constexpr std::size_t PASS_THROUGH_OUTPUT = 256;
constexpr std::uint8_t PASS_THROUGH_FILL = 0x55;

// The reply area: PASS_THROUGH_OUTPUT bytes for the platform, then the rest
// of a record's length that keeps the fill. Filled with 0x55 when made.
struct PassThroughReply {
    PassThroughReply();
    std::uint8_t area[PASS_THROUGH_RECORD_SIZE + 256];
    // Where the sense bytes land: right after the record.
    const std::uint8_t* sense() const { return area + PASS_THROUGH_RECORD_SIZE; }
};

struct PassThroughCommand {
    const std::uint8_t* cdb;
    int cdbLength;  // 0 to 16
    void* data;
    std::uint32_t dataLength;
    std::uint8_t direction;  // SCSI_IOCTL_DATA_IN or SCSI_IOCTL_DATA_OUT
    bool timed = true;       // the call timed on the kit's clock when the device gives no time of its own
};

struct PassThroughOutcome {
    bool sent = false;        // the platform call succeeded
    DWORD returned = 0;       // its count of bytes returned
    UCHAR scsiStatus = 0;     // the record's ScsiStatus as it came back
    UCHAR senseLength = 0;    // the record's SenseInfoLength as it came back, at most what was asked
    std::uint32_t transferred = 0;   // the record's DataTransferLength as it came back, at most what was asked
    std::uint32_t microseconds = 0;  // the device's own time for the command, else the call's on the kit's clock
                                     // (0 for a command not timed)
};

// Sends command on device with IOCTL_SCSI_PASS_THROUGH_DIRECT and reads the
// record back from the start of reply.
PassThroughOutcome passThroughDirect(HANDLE device, const PassThroughCommand& command, PassThroughReply& reply);

}  // namespace platform
