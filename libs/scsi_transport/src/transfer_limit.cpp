// maxTransfer: the longest transfer one command may carry on the road to a
// drive, as the road itself tells it.
#include <cstddef>

#include "mmc/byte_order.h"
#include "platform/aspi.h"
#include "platform/scsi_pass_through.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

namespace {

constexpr std::uint32_t PAGE = 4096;

// The port driver's capabilities: its longest transfer, and the pages it
// maps, one of which a buffer that does not start on a page loses.
std::uint32_t passThroughLimit(const char* path) {
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return 0;
    IO_SCSI_CAPABILITIES caps{};
    DWORD returned = 0;
    const BOOL told =
        DeviceIoControl(device, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &caps, sizeof caps, &returned, nullptr);
    CloseHandle(device);
    if (!told || returned < offsetof(IO_SCSI_CAPABILITIES, SupportedAsynchronousEvents)) return 0;
    std::uint32_t limit = caps.MaximumTransferLength;
    if (caps.MaximumPhysicalPages > 1 && caps.MaximumPhysicalPages - 1 < UINT32_MAX / PAGE) {
        const std::uint32_t mapped = (caps.MaximumPhysicalPages - 1) * PAGE;
        if (mapped < limit) limit = mapped;
    }
    return limit;
}

// The host adapter's inquiry: its longest transfer, little-endian at byte 4
// of the adapter's unique parameters.
std::uint32_t aspiLimit(int adapter) {
    aspiLoad();
    SRB_HAInquiry srb{};
    srb.SRB_Cmd = SC_HA_INQUIRY;
    srb.SRB_HaId = static_cast<BYTE>(adapter);
    transport::manager().send(&srb);
    if (srb.SRB_Status != SS_COMP) return 0;
    return mmc::le32(&srb.HA_Unique[4]);
}

}  // namespace

std::uint32_t maxTransfer(DeviceSpec device) {
    switch (transport::formOf(device)) {
    case transport::Form::passThrough:
        return passThroughLimit(device);
    case transport::Form::aspi:
        return aspiLimit(transport::addressOf(device).adapter);
    default:
        return 0;
    }
}
