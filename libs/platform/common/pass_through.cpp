// The pass-through request: the record goes in as the input and also sits
// at the start of the output before the call.
//
// Windows copies the input record over the output and writes ScsiStatus and
// the sense bytes there. Wine takes the record from the output alone: with
// only the input filled it would read the fill bytes as the record, and every
// command would fail. Wine also always counts just the record as the bytes
// returned, sense or not, so the outcome carries the record's ScsiStatus,
// which both set, for the caller to judge the command by.
#include "platform/pass_through.h"

#include <algorithm>
#include <cstring>

#include "clock_internal.h"
#include "platform/clock.h"

namespace platform {
namespace {

// The request goes to the device whose handle it is sent on: the port
// driver fills in the path, target and LUN itself, and the POSIX layer has
// no such fields (SG_IO addresses the node). So these three address nothing;
// 6 is the fixed value the record carries in every field.
constexpr UCHAR PATH_ID = 6;
constexpr UCHAR TARGET_ID = 6;
constexpr UCHAR LUN = 6;
// 90,000 s (25 hours): no limit in practice, on purpose. The road never cuts
// off a command while a drive spins up, retries a damaged sector or plays
// out a virtual drive's timing; a drive that never answers holds the program
// (the ASPI road's 900 ms wait is the one limit the kit sets). The POSIX
// layer hands the value to SG_IO in milliseconds.
constexpr ULONG TIMEOUT_SECONDS = 90000;
// Sense is asked for so that a rejected command brings its reason back; it
// fills the output behind the record.
constexpr UCHAR SENSE_WANTED =
    static_cast<UCHAR>(std::min<std::size_t>(255, PASS_THROUGH_OUTPUT - PASS_THROUGH_RECORD_SIZE));

#if defined(_WIN32) && !defined(_WIN64)
static_assert(PASS_THROUGH_RECORD_SIZE == 44, "the published 32-bit layout of the pass-through record");
#endif

SCSI_PASS_THROUGH_DIRECT requestRecord(const PassThroughCommand& command) {
    SCSI_PASS_THROUGH_DIRECT record;
    std::memset(&record, 0, sizeof record);
    record.Length = static_cast<USHORT>(PASS_THROUGH_RECORD_SIZE);
    record.PathId = PATH_ID;
    record.TargetId = TARGET_ID;
    record.Lun = LUN;
    record.CdbLength = static_cast<UCHAR>(command.cdbLength);
    record.SenseInfoLength = SENSE_WANTED;
    record.DataIn = command.direction;
    record.DataTransferLength = command.dataLength;
    record.TimeOutValue = TIMEOUT_SECONDS;
    record.DataBuffer = command.data;
    record.SenseInfoOffset = static_cast<ULONG>(PASS_THROUGH_RECORD_SIZE);
    std::memcpy(record.Cdb, command.cdb, static_cast<std::size_t>(command.cdbLength));
    return record;
}

}  // namespace

PassThroughReply::PassThroughReply() { std::memset(area, PASS_THROUGH_FILL, sizeof area); }

PassThroughOutcome passThroughDirect(HANDLE device, const PassThroughCommand& command, PassThroughReply& reply) {
    SCSI_PASS_THROUGH_DIRECT record = requestRecord(command);
    std::memcpy(reply.area, &record, sizeof record);
    PassThroughOutcome outcome;
    std::uint32_t deviceTime = 0;
    detail::takeDeviceTime(deviceTime);  // none left over from an earlier call
    const std::uint64_t start = command.timed ? nowUs() : 0;
    outcome.sent = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, reply.area,
                                   PASS_THROUGH_OUTPUT, &outcome.returned, nullptr) != FALSE;
    const std::uint64_t elapsed = command.timed ? nowUs() - start : 0;
    outcome.microseconds = detail::takeDeviceTime(deviceTime)
                               ? deviceTime
                               : static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsed, UINT32_MAX));
    if (!outcome.sent) return outcome;
    SCSI_PASS_THROUGH_DIRECT answered;
    std::memcpy(&answered, reply.area, sizeof answered);
    outcome.scsiStatus = answered.ScsiStatus;
    outcome.senseLength = std::min(answered.SenseInfoLength, SENSE_WANTED);
    outcome.transferred = std::min<std::uint32_t>(answered.DataTransferLength, command.dataLength);
    return outcome;
}

}  // namespace platform
