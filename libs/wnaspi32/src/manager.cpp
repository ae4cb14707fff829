// The manager's entry points: SendASPI32Command and GetASPI32SupportInfo.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "bus.h"
#include "completion.h"
#include "platform/aspi.h"
#include "platform/services.h"

namespace wnaspi32 {
namespace {

constexpr BYTE HOST_SCSI_ID = 7;
constexpr BYTE CDB_LIMIT = 16;

void putText(BYTE (&field)[16], const std::string& text) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

DWORD hostAdapterInquiry(SRB_HAInquiry& srb) {
    const Bus& b = bus();
    if (srb.SRB_HaId >= b.adapterCount) return srb.SRB_Status = SS_INVALID_HA;
    srb.HA_Count = static_cast<BYTE>(b.adapterCount);
    srb.HA_SCSI_ID = HOST_SCSI_ID;
    putText(srb.HA_ManagerId, "WNASPI32 POSIX");
    putText(srb.HA_Identifier, "SCSI BUS " + std::to_string(srb.SRB_HaId));
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
    srb.HA_Unique[3] = 8;  // targets per adapter
    // The largest transfer, little-endian at 4: 1 MiB, what SG_IO carries
    // from a buffer of the caller's (256 pages); a drive in the process
    // takes any length.
    srb.HA_Unique[6] = 0x10;
    return srb.SRB_Status = SS_COMP;
}

DWORD deviceType(SRB_GDEVBlock& srb) {
    const Bus& b = bus();
    if (srb.SRB_HaId >= b.adapterCount) return srb.SRB_Status = SS_INVALID_HA;
    Device* device = srb.SRB_Lun == 0 ? b.find(srb.SRB_HaId, srb.SRB_Target) : nullptr;
    if (device == nullptr) return srb.SRB_Status = SS_NO_DEVICE;
    srb.SRB_DeviceType = static_cast<BYTE>(device->deviceType());
    return srb.SRB_Status = SS_COMP;
}

DWORD executeCommand(SRB_ExecSCSICmd& srb) {
    const Bus& b = bus();
    if (srb.SRB_HaId >= b.adapterCount) return srb.SRB_Status = SS_INVALID_HA;
    if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > CDB_LIMIT) return srb.SRB_Status = SS_INVALID_SRB;
    Device* device = srb.SRB_Lun == 0 ? b.find(srb.SRB_HaId, srb.SRB_Target) : nullptr;
    if (device == nullptr) return srb.SRB_Status = SS_NO_DEVICE;

    const bool dataIn = (srb.SRB_Flags & SRB_DIR_OUT) == 0;
    std::uint8_t* buffer = srb.SRB_BufLen > 0 ? srb.SRB_BufPointer : nullptr;
    std::vector<std::uint8_t> held;
    Command command{srb.CDBByte, srb.SRB_CDBLen, buffer, buffer != nullptr ? srb.SRB_BufLen : 0, dataIn};
    // A late drive answers into a buffer of our own, so that a request that is
    // aborted never writes into the caller's.
    Ending ending;
    if (buffer != nullptr && dataIn) {
        held.assign(srb.SRB_BufLen, 0);
        command.data = held.data();
    }
    ending = device->execute(command);
    if (ending.delayMs > 0 || completesEveryRequestLater()) {
        srb.SRB_Status = SS_PENDING;
        completeLater(srb, ending, std::move(held));
        return SS_PENDING;
    }
    // Only the bytes the drive moved: the rest of the caller's buffer stays
    // as it was, as after a real drive's short transfer.
    if (!held.empty()) std::memcpy(buffer, held.data(), std::min<std::size_t>(ending.transferred, held.size()));
    complete(srb, ending);
    return ending.status;
}

// A request to an adapter of the host's own manager goes to that manager
// with the adapter number translated; it completes the request in the
// caller's block. The number is put back once the request has ended (a
// pending one keeps the host's number until then; the caller never reads it).
bool forwardToHost(SRB_Header& srb, DWORD& result) {
    const Bus& b = bus();
    auto it = b.hostAdapters.find(srb.SRB_HaId);
    if (it == b.hostAdapters.end() || b.hostSend == nullptr) return false;
    const BYTE ours = srb.SRB_HaId;
    srb.SRB_HaId = it->second;
    result = b.hostSend(&srb);
    if (srb.SRB_Cmd == SC_HA_INQUIRY) reinterpret_cast<SRB_HAInquiry&>(srb).HA_Count = static_cast<BYTE>(b.adapterCount);
    if (std::atomic_ref<BYTE>(srb.SRB_Status).load() != SS_PENDING) srb.SRB_HaId = ours;
    return true;
}

BYTE abort(SRB_Abort& srb) {
    const BYTE status = abortRequest(srb.SRB_ToAbort);
    DWORD forwarded = 0;
    if (status == SS_ABORT_FAIL && forwardToHost(reinterpret_cast<SRB_Header&>(srb), forwarded)) return srb.SRB_Status;
    return srb.SRB_Status = status;
}

}  // namespace
}  // namespace wnaspi32

extern "C" {

ASPI_EXPORT DWORD ASPI_API SendASPI32Command(void* request) {
    using namespace wnaspi32;
    if (request == nullptr) return SS_INVALID_SRB;
    auto* header = static_cast<SRB_Header*>(request);
    DWORD forwarded = 0;
    if (header->SRB_Cmd != SC_ABORT_SRB && forwardToHost(*header, forwarded)) return forwarded;
    switch (header->SRB_Cmd) {
        case SC_HA_INQUIRY:
            return hostAdapterInquiry(*static_cast<SRB_HAInquiry*>(request));
        case SC_GET_DEV_TYPE:
            return deviceType(*static_cast<SRB_GDEVBlock*>(request));
        case SC_EXEC_SCSI_CMD:
            return executeCommand(*static_cast<SRB_ExecSCSICmd*>(request));
        case SC_ABORT_SRB:
            return abort(*static_cast<SRB_Abort*>(request));
        default:
            return header->SRB_Status = SS_INVALID_CMD;
    }
}

ASPI_EXPORT DWORD ASPI_API GetASPI32SupportInfo() {
    return static_cast<DWORD>(SS_COMP) << 8 | static_cast<DWORD>(std::min(wnaspi32::bus().adapterCount, 255));
}

ASPI_EXPORT void PlatformBind(const PlatformServices* services) {
    wnaspi32::bindServices(services);
}
}
